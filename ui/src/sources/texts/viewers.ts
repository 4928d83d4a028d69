// Texts of the image, media and CSV views, added to the desktop namespace ("desktop.sources.…").
const en = {
  sources: {
    zoom: {
      in: 'Zoom in',
      out: 'Zoom out',
      fitImage: 'Whole image in view, follows the window',
      fitPage: 'Fits the width, follows the window',
      percent: '{{percent}} %',
    },
    image: {
      tooLarge: 'This image is {{size}} MB. Varzo shows images up to {{limit}} MB.',
      tooLargeNoSize: 'This image is larger than {{limit}} MB. Varzo shows images up to {{limit}} MB.',
      tooLargeNoLimit: 'This file is too large to show.',
    },
    player: {
      noSubtitles:
        'No subtitles yet. Put a subtitle file named {{name}}.vtt or {{name}}.srt in the same folder and the transcript shows here. The agent reads a video through its subtitles.',
      noCues: '{{name}} has no lines Varzo can read.',
      cannotPlay:
        'This file cannot be played here. It may be damaged, or its video may not be H.264. Varzo plays MP4 and MOV with H.264 video, WebM, MP3, M4A, AAC, WAV, OGG, Opus and FLAC.',
      track: 'Subtitles',
      transcript: 'Transcript',
    },
    csv: {
      readOnly: 'Files over 2 MB open read-only here. Edit this one in Excel or a text editor.',
      columns: 'First {{shown}} of {{total}} columns',
      rows: 'Showing the first {{shown}} of {{total}} rows',
      more: 'Show {{count}} more',
      addRow: 'Add row',
      addColumn: 'Add column',
      deleteRow: 'Delete row {{row}}',
      rowDeleted: 'Row {{row}} deleted.',
      undo: 'Undo',
      unsaved: 'Not saved yet',
      cell: 'Cell {{cell}}',
      outside: 'This file changed outside Varzo. Your version was kept in its history, and the grid now shows the file.',
      notKept:
        'This file changed outside Varzo, and your version could not be kept in its history, so nothing was written. Your edits are still here.',
      chat: 'Chat',
    },
  },
};

const de: typeof en = {
  sources: {
    zoom: {
      in: 'Vergrößern',
      out: 'Verkleinern',
      fitImage: 'Ganzes Bild sichtbar, folgt dem Fenster',
      fitPage: 'Passt in die Breite, folgt dem Fenster',
      percent: '{{percent}} %',
    },
    image: {
      tooLarge: 'Dieses Bild ist {{size}} MB groß. Varzo zeigt Bilder bis {{limit}} MB.',
      tooLargeNoSize: 'Dieses Bild ist größer als {{limit}} MB. Varzo zeigt Bilder bis {{limit}} MB.',
      tooLargeNoLimit: 'Diese Datei ist zu groß zum Anzeigen.',
    },
    player: {
      noSubtitles:
        'Noch keine Untertitel. Lege eine Untertiteldatei namens {{name}}.vtt oder {{name}}.srt in denselben Ordner, dann erscheint hier das Transkript. Der Agent liest ein Video über seine Untertitel.',
      noCues: '{{name}} enthält keine Zeilen, die Varzo lesen kann.',
      cannotPlay:
        'Diese Datei kann hier nicht abgespielt werden. Sie ist vielleicht beschädigt, oder ihr Video ist nicht H.264. Varzo spielt MP4 und MOV mit H.264-Video, WebM, MP3, M4A, AAC, WAV, OGG, Opus und FLAC.',
      track: 'Untertitel',
      transcript: 'Transkript',
    },
    csv: {
      readOnly: 'Dateien über 2 MB öffnen sich hier schreibgeschützt. Bearbeite diese in Excel oder einem Texteditor.',
      columns: 'Erste {{shown}} von {{total}} Spalten',
      rows: 'Die ersten {{shown}} von {{total}} Zeilen',
      more: '{{count}} weitere zeigen',
      addRow: 'Zeile hinzufügen',
      addColumn: 'Spalte hinzufügen',
      deleteRow: 'Zeile {{row}} löschen',
      rowDeleted: 'Zeile {{row}} gelöscht.',
      undo: 'Rückgängig',
      unsaved: 'Noch nicht gespeichert',
      cell: 'Zelle {{cell}}',
      outside: 'Diese Datei wurde außerhalb von Varzo geändert. Deine Fassung liegt in ihrem Verlauf, und die Tabelle zeigt jetzt die Datei.',
      notKept:
        'Diese Datei wurde außerhalb von Varzo geändert, und deine Fassung konnte nicht im Verlauf abgelegt werden, darum wurde nichts geschrieben. Deine Änderungen sind noch hier.',
      chat: 'Chat',
    },
  },
};

const zh: typeof en = {
  sources: {
    zoom: {
      in: '放大',
      out: '缩小',
      fitImage: '显示整张图片，随窗口调整',
      fitPage: '适应宽度，随窗口调整',
      percent: '{{percent}}%',
    },
    image: {
      tooLarge: '这张图片有 {{size}} MB。Varzo 最多显示 {{limit}} MB 的图片。',
      tooLargeNoSize: '这张图片超过 {{limit}} MB。Varzo 最多显示 {{limit}} MB 的图片。',
      tooLargeNoLimit: '这个文件太大，无法显示。',
    },
    player: {
      noSubtitles:
        '还没有字幕。把名为 {{name}}.vtt 或 {{name}}.srt 的字幕文件放进同一文件夹，这里就会显示文字稿。智能体通过字幕来读视频。',
      noCues: '{{name}} 里没有 Varzo 能读取的字幕行。',
      cannotPlay:
        '这个文件无法在这里播放。它可能已损坏，或者视频不是 H.264 编码。Varzo 可播放 H.264 视频的 MP4 和 MOV，以及 WebM、MP3、M4A、AAC、WAV、OGG、Opus 和 FLAC。',
      track: '字幕',
      transcript: '文字稿',
    },
    csv: {
      readOnly: '超过 2 MB 的文件在这里以只读方式打开。请在 Excel 或文本编辑器中编辑。',
      columns: '前 {{shown}} 列，共 {{total}} 列',
      rows: '显示前 {{shown}} 行，共 {{total}} 行',
      more: '再显示 {{count}} 行',
      addRow: '添加行',
      addColumn: '添加列',
      deleteRow: '删除第 {{row}} 行',
      rowDeleted: '第 {{row}} 行已删除。',
      undo: '撤销',
      unsaved: '尚未保存',
      cell: '单元格 {{cell}}',
      outside: '这个文件在 Varzo 之外被修改了。你的版本已保存在它的历史中，表格现在显示文件的内容。',
      notKept: '这个文件在 Varzo 之外被修改了，而你的版本无法保存到历史中，所以没有写入任何内容。你的修改仍在这里。',
      chat: '聊天',
    },
  },
};

export const viewerTexts = { en, de, zh };
