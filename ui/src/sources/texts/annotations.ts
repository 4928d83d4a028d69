// Texts of the highlights in a text file's pane, added to the desktop namespace ("desktop.sources.…").
const en = {
  sources: {
    fileNotes: 'Highlights and notes ({{count}})',
    lineLabel: 'Line {{line}}',
  },
};

type Texts = typeof en;

const de: Texts = {
  sources: {
    fileNotes: 'Hervorhebungen und Notizen ({{count}})',
    lineLabel: 'Zeile {{line}}',
  },
};

const zh: Texts = {
  sources: {
    fileNotes: '高亮与笔记（{{count}}）',
    lineLabel: '第 {{line}} 行',
  },
};

export const annotationTexts = { en, de, zh };
