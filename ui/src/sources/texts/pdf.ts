// Texts of the PDF view, added to the desktop namespace ("desktop.sources.pdf.…").
const en = {
  sources: {
    pdf: {
      tooLarge: 'This PDF is too large to open (over 300 MB).',
      failed: 'This PDF could not be opened.',
      page: 'Page',
      of: '/ {{count}}',
      pageN: 'Page {{page}}',
      showPanel: 'Show panel',
      hidePanel: 'Hide panel',
      contents: 'Contents',
      thumbnails: 'Thumbnails',
      highlights: 'Highlights',
      showSub: 'Show subheadings',
      hideSub: 'Hide subheadings',
      notes_one: '{{count}} note',
      notes_other: '{{count}} notes',
      noHighlights: 'Select text in the PDF to highlight it or write a note. They are all listed here.',
      scanned: 'This PDF is a scanned image, so its text cannot be selected, highlighted or added to the conversation.',
      present: 'Present',
      leave: 'Leave presentation',
      highlight: 'Highlight',
      note: 'Note',
      chat: 'Chat',
      resizePanel: 'Panel width',
    },
  },
};

const de: typeof en = {
  sources: {
    pdf: {
      tooLarge: 'Dieses PDF ist zu groß zum Öffnen (über 300 MB).',
      failed: 'Dieses PDF konnte nicht geöffnet werden.',
      page: 'Seite',
      of: '/ {{count}}',
      pageN: 'Seite {{page}}',
      showPanel: 'Seitenleiste zeigen',
      hidePanel: 'Seitenleiste ausblenden',
      contents: 'Inhalt',
      thumbnails: 'Miniaturen',
      highlights: 'Markierungen',
      showSub: 'Unterüberschriften zeigen',
      hideSub: 'Unterüberschriften ausblenden',
      notes_one: '{{count}} Notiz',
      notes_other: '{{count}} Notizen',
      noHighlights: 'Markiere Text im PDF, um ihn hervorzuheben oder eine Notiz zu schreiben. Hier stehen dann alle.',
      scanned: 'Dieses PDF ist ein gescanntes Bild, darum lässt sich sein Text nicht auswählen, markieren oder ins Gespräch geben.',
      present: 'Präsentieren',
      leave: 'Präsentation beenden',
      highlight: 'Markieren',
      note: 'Notiz',
      chat: 'Chat',
      resizePanel: 'Breite der Seitenleiste',
    },
  },
};

const zh: typeof en = {
  sources: {
    pdf: {
      tooLarge: '这个 PDF 太大，无法打开（超过 300 MB）。',
      failed: '无法打开这个 PDF。',
      page: '页',
      of: '/ {{count}}',
      pageN: '第 {{page}} 页',
      showPanel: '显示侧栏',
      hidePanel: '隐藏侧栏',
      contents: '目录',
      thumbnails: '缩略图',
      highlights: '高亮',
      showSub: '显示子标题',
      hideSub: '隐藏子标题',
      notes_one: '{{count}} 条笔记',
      notes_other: '{{count}} 条笔记',
      noHighlights: '在 PDF 中选中文字即可高亮或写笔记，它们都会列在这里。',
      scanned: '这个 PDF 是扫描图像，因此其中的文字无法选中、高亮或加入对话。',
      present: '演示',
      leave: '退出演示',
      highlight: '高亮',
      note: '笔记',
      chat: '聊天',
      resizePanel: '侧栏宽度',
    },
  },
};

export const pdfTexts = { en, de, zh };
