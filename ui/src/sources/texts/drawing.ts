// Texts of the drawing pane, added to the desktop namespace ("desktop.sources.drawing.…").
const en = {
  sources: {
    drawing: {
      notDrawing: 'This file is not a drawing Varzo can open.',
      notSaved: 'The drawing could not be saved. Your changes are still here.',
      retry: 'Try again',
      crashed: 'The drawing stopped working. Close the tab and open the file again.',
      tooLargeTitle: 'This drawing is very large',
      tooLargeBody: 'It was saved, but it is too large to keep earlier versions in its history. Images in it take the most room.',
      gotIt: 'Got it',
      ask: 'Chat',
      menu: {
        arrange: 'Arrange',
        group: 'Group',
        style: 'Style',
        copyAs: 'Copy as',
        link: 'Link',
        view: 'View',
        png: 'PNG',
        svg: 'SVG',
        text: 'Text',
      },
    },
  },
};

const de: typeof en = {
  sources: {
    drawing: {
      notDrawing: 'Diese Datei ist keine Zeichnung, die Varzo öffnen kann.',
      notSaved: 'Die Zeichnung konnte nicht gespeichert werden. Deine Änderungen sind noch hier.',
      retry: 'Noch einmal',
      crashed: 'Die Zeichnung funktioniert nicht mehr. Schließe den Tab und öffne die Datei erneut.',
      tooLargeTitle: 'Diese Zeichnung ist sehr groß',
      tooLargeBody: 'Sie wurde gespeichert, ist aber zu groß, um frühere Fassungen im Verlauf zu behalten. Bilder darin brauchen den meisten Platz.',
      gotIt: 'Verstanden',
      ask: 'Chat',
      menu: {
        arrange: 'Anordnen',
        group: 'Gruppe',
        style: 'Stil',
        copyAs: 'Kopieren als',
        link: 'Link',
        view: 'Ansicht',
        png: 'PNG',
        svg: 'SVG',
        text: 'Text',
      },
    },
  },
};

const zh: typeof en = {
  sources: {
    drawing: {
      notDrawing: '这个文件不是 Varzo 能打开的绘图。',
      notSaved: '绘图无法保存。你的修改仍在这里。',
      retry: '重试',
      crashed: '绘图已停止工作。请关闭标签页后重新打开文件。',
      tooLargeTitle: '这个绘图非常大',
      tooLargeBody: '它已保存，但太大，无法在历史中保留早期版本。其中的图片占用最多空间。',
      gotIt: '知道了',
      ask: '聊天',
      menu: {
        arrange: '排列',
        group: '分组',
        style: '样式',
        copyAs: '复制为',
        link: '链接',
        view: '视图',
        png: 'PNG',
        svg: 'SVG',
        text: '文本',
      },
    },
  },
};

export const drawingTexts = { en, de, zh };
