// Texts of the HTML page frames, added to the desktop namespace ("desktop.sources.html.…").
const en = {
  sources: {
    html: {
      frame: 'Page {{name}}',
      saving: 'Saving…',
      saved: 'Saved',
      saveFailed: 'Could not save the change',
      changedElsewhere: 'The file changed elsewhere. It has been reloaded.',
      pageText: "This text is written by the page itself and can't be changed here.",
      edit: 'Edit text (layout and images stay)',
      done: 'Done editing',
      undo: 'Undo',
      redo: 'Redo',
      present: 'Present',
      exit: 'Exit (Esc)',
      hint: 'Click any text to change it.',
      play: 'Play',
      pause: 'Pause',
    },
  },
};

const de: typeof en = {
  sources: {
    html: {
      frame: 'Seite {{name}}',
      saving: 'Wird gespeichert…',
      saved: 'Gespeichert',
      saveFailed: 'Die Änderung konnte nicht gespeichert werden',
      changedElsewhere: 'Die Datei wurde anderswo geändert. Sie wurde neu geladen.',
      pageText: 'Diesen Text schreibt die Seite selbst, er lässt sich hier nicht ändern.',
      edit: 'Text bearbeiten (Layout und Bilder bleiben)',
      done: 'Bearbeiten beenden',
      undo: 'Rückgängig',
      redo: 'Wiederholen',
      present: 'Präsentieren',
      exit: 'Beenden (Esc)',
      hint: 'Klicke auf einen Text, um ihn zu ändern.',
      play: 'Abspielen',
      pause: 'Pause',
    },
  },
};

const zh: typeof en = {
  sources: {
    html: {
      frame: '页面 {{name}}',
      saving: '正在保存…',
      saved: '已保存',
      saveFailed: '无法保存这次修改',
      changedElsewhere: '文件已在别处被修改，现已重新载入。',
      pageText: '这段文字由页面自身生成，无法在这里修改。',
      edit: '编辑文字（版式和图片保持不变）',
      done: '完成编辑',
      undo: '撤销',
      redo: '重做',
      present: '演示',
      exit: '退出（Esc）',
      hint: '点击任意文字即可修改。',
      play: '播放',
      pause: '暂停',
    },
  },
};

export const htmlTexts = { en, de, zh };
