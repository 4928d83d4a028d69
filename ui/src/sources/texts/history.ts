// Texts of the history view of workspace files and of note proposals ("desktop.sources.…").
const en = {
  sources: {
    historyTooLarge: 'This file is larger than {{size}} MiB, so its versions cannot be compared.',
    historyKeeps: 'The last {{count}} versions of each file are kept on this computer.',
    historyLoading: 'Loading versions…',
    office: { imageNotShown: 'Image not shown' },
  },
};

type Shape<T> = { [K in keyof T]: T[K] extends string ? string : Shape<T[K]> };

const de: Shape<typeof en> = {
  sources: {
    historyTooLarge: 'Diese Datei ist größer als {{size}} MiB, ihre Versionen können nicht verglichen werden.',
    historyKeeps: 'Die letzten {{count}} Versionen jeder Datei werden auf diesem Computer aufbewahrt.',
    historyLoading: 'Versionen werden geladen …',
    office: { imageNotShown: 'Bild nicht angezeigt' },
  },
};

const zh: Shape<typeof en> = {
  sources: {
    historyTooLarge: '此文件大于 {{size}} MiB，无法比较其版本。',
    historyKeeps: '每个文件最近的 {{count}} 个版本保存在这台电脑上。',
    historyLoading: '正在载入版本…',
    office: { imageNotShown: '图片未显示' },
  },
};

export const historyTexts = { en, de, zh };
