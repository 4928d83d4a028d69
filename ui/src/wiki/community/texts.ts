// Texts of the community volumes: the import review and the publish dialog.
const en = {
  import: {
    import: 'Import', importing: 'Importing...', discard: 'Discard', discarding: 'Discarding...',
    signin: 'Sign in to import this volume.', tooLarge: 'This volume has too many pages to import (over the {{cap}} active-page limit).',
    failed: 'Could not download this volume. Please try again.',
  },
  community: {
    shelf: {
      publish: 'Publish', publishHint: 'Publish to the community', published: 'Published', menu: 'Publishing options',
      updateVersion: 'Update version', unpublish: 'Unpublish', manageVolumes: 'Manage published volumes',
      unpublishTitle: 'Unpublish this volume?',
      unpublishBody: 'The volume and its ratings and reviews are removed from the community site for good. Its pages stay in your wiki, and you can publish it again as a new volume.',
      unpublishFailed: 'Could not unpublish this volume.',
    },
    publish: {
      open: 'Publish…', title: 'Publish to community', titleUpdate: 'Update published version',
      labels: { title: 'Title', description: 'Description', tags: 'Tags', category: 'Category', language: 'Language', author: 'Publish as' },
      placeholders: { title: 'Name this volume', description: 'What is this volume about?', tags: 'Comma-separated, e.g. biology, memory' },
      steps: { details: 'Details', preview: 'Preview' }, previewTitle: 'Preview before publishing', site: 'Varzo Community',
      preview: 'Preview', back: '← Back to edit', confirm: 'Confirm and publish', update: 'Update version', publishing: 'Publishing…', close: 'Close',
      stats: { pages_one: '{{count}} page', pages_other: '{{count}} pages', quizzes_one: '{{count}} quiz', quizzes_other: '{{count}} quizzes', chapters_one: '{{count}} chapter', chapters_other: '{{count}} chapters' },
      chapterPages_one: '{{count}} page', chapterPages_other: '{{count}} pages', noChapter: 'No chapter', moreChapters: '{{count}} more chapters',
      public: 'Public', publicList: 'Page text, chapters, quizzes, language versions', private: 'Stays private', privateList: 'Review history, private sources',
      consent: 'Publishing puts a public, read-only copy of this volume\'s pages and quizzes on the community site. Your review history and private sources stay on this device.',
      starterOnly: 'This volume only has the Getting Started with Varzo guide. Add some knowledge of your own before publishing.',
      tooLarge: 'This volume is too large to publish.', failed: 'Could not publish. Please try again.',
      done: 'Published to the community', manage: 'Manage published volumes',
      disciplines: { aiml: 'AI & ML', law: 'Law', medicine: 'Medicine', science: 'Science', engineering: 'Engineering', humanities: 'Humanities', historyCulture: 'History & Culture', others: 'Others' },
    },
  },
};

type Texts = typeof en;

const de: Texts = {
  import: {
    import: 'Importieren', importing: 'Wird importiert...', discard: 'Verwerfen', discarding: 'Wird verworfen...',
    signin: 'Melde dich an, um diesen Band zu importieren.', tooLarge: 'Dieser Band hat zu viele Seiten für den Import (über der Grenze von {{cap}} aktiven Seiten).',
    failed: 'Dieser Band konnte nicht heruntergeladen werden. Bitte versuche es erneut.',
  },
  community: {
    shelf: {
      publish: 'Veröffentlichen', publishHint: 'In der Community veröffentlichen', published: 'Veröffentlicht', menu: 'Optionen zur Veröffentlichung',
      updateVersion: 'Fassung aktualisieren', unpublish: 'Veröffentlichung zurückziehen', manageVolumes: 'Veröffentlichte Bände verwalten',
      unpublishTitle: 'Veröffentlichung dieses Bands zurückziehen?',
      unpublishBody: 'Der Band wird mit seinen Bewertungen und Rezensionen endgültig von der Community-Seite entfernt. Seine Seiten bleiben in deinem Wiki, und du kannst ihn später als neuen Band wieder veröffentlichen.',
      unpublishFailed: 'Die Veröffentlichung konnte nicht zurückgezogen werden.',
    },
    publish: {
      open: 'Veröffentlichen…', title: 'In der Community veröffentlichen', titleUpdate: 'Veröffentlichte Fassung aktualisieren',
      labels: { title: 'Titel', description: 'Beschreibung', tags: 'Schlagwörter', category: 'Kategorie', language: 'Sprache', author: 'Veröffentlichen als' },
      placeholders: { title: 'Gib diesem Band einen Namen', description: 'Worum geht es in diesem Band?', tags: 'Durch Kommas getrennt, z. B. Biologie, Gedächtnis' },
      steps: { details: 'Angaben', preview: 'Vorschau' }, previewTitle: 'Vorschau vor dem Veröffentlichen', site: 'Varzo Community',
      preview: 'Vorschau', back: '← Zurück zum Bearbeiten', confirm: 'Bestätigen und veröffentlichen', update: 'Fassung aktualisieren', publishing: 'Wird veröffentlicht…', close: 'Schließen',
      stats: { pages_one: '{{count}} Seite', pages_other: '{{count}} Seiten', quizzes_one: '{{count}} Quizfrage', quizzes_other: '{{count}} Quizfragen', chapters_one: '{{count}} Kapitel', chapters_other: '{{count}} Kapitel' },
      chapterPages_one: '{{count}} Seite', chapterPages_other: '{{count}} Seiten', noChapter: 'Kein Kapitel', moreChapters: '{{count}} weitere Kapitel',
      public: 'Öffentlich', publicList: 'Seitentext, Kapitel, Quizfragen, Sprachfassungen', private: 'Bleibt privat', privateList: 'Wiederholungsverlauf, private Quellen',
      consent: 'Beim Veröffentlichen kommt eine öffentliche, schreibgeschützte Kopie der Seiten und Quizfragen dieses Bands auf die Community-Seite. Dein Wiederholungsverlauf und private Quellen bleiben auf diesem Gerät.',
      starterOnly: 'Dieser Band enthält nur die Anleitung „Erste Schritte mit Varzo“. Füge eigenes Wissen hinzu, bevor du veröffentlichst.',
      tooLarge: 'Dieser Band ist zu groß zum Veröffentlichen.', failed: 'Veröffentlichen fehlgeschlagen. Bitte versuche es erneut.',
      done: 'In der Community veröffentlicht', manage: 'Veröffentlichte Bände verwalten',
      disciplines: { aiml: 'KI & ML', law: 'Recht', medicine: 'Medizin', science: 'Naturwissenschaften', engineering: 'Technik', humanities: 'Geisteswissenschaften', historyCulture: 'Geschichte & Kultur', others: 'Sonstiges' },
    },
  },
};

const zh: Texts = {
  import: {
    import: '导入', importing: '正在导入...', discard: '丢弃', discarding: '正在丢弃...',
    signin: '登录后才能导入这个分卷。', tooLarge: '这个分卷的页面太多，无法导入（超过 {{cap}} 个活动页面的上限）。',
    failed: '无法下载这个分卷，请重试。',
  },
  community: {
    shelf: {
      publish: '发布', publishHint: '发布到社区', published: '已发布', menu: '发布选项',
      updateVersion: '更新版本', unpublish: '取消发布', manageVolumes: '管理已发布的分卷',
      unpublishTitle: '取消发布这个分卷？',
      unpublishBody: '这个分卷会连同它的评分和评论从社区网站上永久移除。它的页面仍留在你的 wiki 中，之后你也可以把它作为新分卷重新发布。',
      unpublishFailed: '无法取消发布这个分卷。',
    },
    publish: {
      open: '发布…', title: '发布到社区', titleUpdate: '更新已发布的版本',
      labels: { title: '标题', description: '简介', tags: '标签', category: '类别', language: '语言', author: '发布者' },
      placeholders: { title: '为这个分卷命名', description: '这个分卷讲什么？', tags: '用逗号分隔，例如 生物, 记忆' },
      steps: { details: '详情', preview: '预览' }, previewTitle: '发布前预览', site: 'Varzo 社区',
      preview: '预览', back: '← 返回编辑', confirm: '确认并发布', update: '更新版本', publishing: '正在发布…', close: '关闭',
      stats: { pages_one: '{{count}} 个页面', pages_other: '{{count}} 个页面', quizzes_one: '{{count}} 道小测验', quizzes_other: '{{count}} 道小测验', chapters_one: '{{count}} 个章节', chapters_other: '{{count}} 个章节' },
      chapterPages_one: '{{count}} 页', chapterPages_other: '{{count}} 页', noChapter: '无章节', moreChapters: '另有 {{count}} 个章节',
      public: '公开', publicList: '页面正文、章节、小测验、语言版本', private: '保持私密', privateList: '复习记录、私人来源',
      consent: '发布会在社区网站上放一份这个分卷页面和小测验的公开只读副本。你的复习记录和私人来源会留在这台设备上。',
      starterOnly: '这个分卷只有“Varzo 新手入门”指南。请先加入你自己的知识再发布。',
      tooLarge: '这个分卷太大，无法发布。', failed: '发布失败，请重试。',
      done: '已发布到社区', manage: '管理已发布的分卷',
      disciplines: { aiml: 'AI 与机器学习', law: '法律', medicine: '医学', science: '科学', engineering: '工程', humanities: '人文', historyCulture: '历史与文化', others: '其他' },
    },
  },
};

export const communityTexts = { en, de, zh };
