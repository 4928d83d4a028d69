// Texts of the history view of workspace files and of note proposals ("desktop.sources.…").
const en = {
  sources: {
    historyTooLarge: 'This file is larger than {{size}} MiB, so its versions cannot be compared.',
    historyKeeps: 'The last {{count}} versions of each file are kept on this computer.',
    historyLoading: 'Loading versions…',
    office: { imageNotShown: 'Image not shown' },
    proposal: {
      title: '{{agent}} proposes changes',
      count_one: '{{count}} change to decide',
      count_other: '{{count}} changes to decide',
      dropped_one: '{{count}} proposed change was dropped because you edited the same place.',
      dropped_other: '{{count}} proposed changes were dropped because you edited the same places.',
      later: 'Later',
      rejectAll: 'Reject all',
      acceptAll: 'Accept all',
      accept: 'Accept',
      reject: 'Reject',
      waiting: '{{agent}} proposed changes to this note.',
      open: 'Review',
      removed: 'Removed',
      added: 'Added',
      changed: 'Changed',
      moved: 'Moved',
    },
  },
};

type Shape<T> = { [K in keyof T]: T[K] extends string ? string : Shape<T[K]> };

const de: Shape<typeof en> = {
  sources: {
    historyTooLarge: 'Diese Datei ist größer als {{size}} MiB, ihre Versionen können nicht verglichen werden.',
    historyKeeps: 'Die letzten {{count}} Versionen jeder Datei werden auf diesem Computer aufbewahrt.',
    historyLoading: 'Versionen werden geladen …',
    office: { imageNotShown: 'Bild nicht angezeigt' },
    proposal: {
      title: '{{agent}} schlägt Änderungen vor',
      count_one: '{{count}} Änderung zu entscheiden',
      count_other: '{{count}} Änderungen zu entscheiden',
      dropped_one: '{{count}} vorgeschlagene Änderung entfiel, weil du dieselbe Stelle bearbeitet hast.',
      dropped_other: '{{count}} vorgeschlagene Änderungen entfielen, weil du dieselben Stellen bearbeitet hast.',
      later: 'Später',
      rejectAll: 'Alle ablehnen',
      acceptAll: 'Alle übernehmen',
      accept: 'Übernehmen',
      reject: 'Ablehnen',
      waiting: '{{agent}} hat Änderungen an dieser Notiz vorgeschlagen.',
      open: 'Prüfen',
      removed: 'Entfernt',
      added: 'Hinzugefügt',
      changed: 'Geändert',
      moved: 'Verschoben',
    },
  },
};

const zh: Shape<typeof en> = {
  sources: {
    historyTooLarge: '此文件大于 {{size}} MiB，无法比较其版本。',
    historyKeeps: '每个文件最近的 {{count}} 个版本保存在这台电脑上。',
    historyLoading: '正在载入版本…',
    office: { imageNotShown: '图片未显示' },
    proposal: {
      title: '{{agent}} 建议了修改',
      count_one: '{{count}} 处修改待决定',
      count_other: '{{count}} 处修改待决定',
      dropped_one: '{{count}} 处建议的修改已放弃，因为你编辑了同一位置。',
      dropped_other: '{{count}} 处建议的修改已放弃，因为你编辑了相同的位置。',
      later: '稍后',
      rejectAll: '全部拒绝',
      acceptAll: '全部接受',
      accept: '接受',
      reject: '拒绝',
      waiting: '{{agent}} 建议修改这篇笔记。',
      open: '查看',
      removed: '删除',
      added: '新增',
      changed: '修改',
      moved: '移动',
    },
  },
};

export const historyTexts = { en, de, zh };
