import type { DeepPartial, DesktopTable } from './en';

export const zh: DeepPartial<DesktopTable> = {
  agent: {
    confirm: {
      decline: '暂不',
      activateNote_other: '你的编程助手请求恢复卷“{{name}}”（{{count}} 页）。在你确认之前不会有任何更改。',
      shelveNote_other: '你的编程助手请求将当前卷（{{count}} 页）以“{{name}}”之名归档。在你确认之前不会有任何更改。',
    },
  },
  settingsPopup: { account: '账户', licenses: '许可', close: '关闭设置' },
  display: { label: '显示大小', descCapped: '此窗口最多允许 {{max}}%；把窗口拉宽可以更大。', reset: '重置' },
  tour: {
    welcome: '阅读、写作、画图和查资料，都在一个地方。你学到的东西会长成你的知识库。',
    sources: '从一个工作区开始：一个装着你的笔记、文档和绘图的文件夹。在这里打开一个或新建一个。',
    messages: '你想保留的内容会到这里。把这第一条消息收进你的知识库。',
    messagesHave: '你想保留的内容会到这里，随时可以收进你的知识库。',
    wiki: '你的知识库：收录的每一页，按章节排列。',
    home: '地球展示你的知识如何彼此关联。从这里打开任意一页。',
    internalize: '每天简短的复习帮你记住学过的内容。开始今天的一轮。',
    signin: '登录后可在各设备间同步你的知识库。也可以稍后再登录。',
  },
  shell: { nav: '应用', sources: '资料' },
  window: {
    openInNewWindow: '在新窗口中打开',
    closeUnsaved: '你编辑的文件未能保存，所以这个窗口没有关闭。请先把文字复制出来，或再次关闭窗口以强制关闭。',
    dismiss: '知道了',
    minimize: '最小化',
    maximize: '最大化',
    restore: '还原',
    close: '关闭',
  },
  workspace: { problem: { unsaved: '你编辑的文件未能保存，所以没有切换工作区。请重试，或先把文字复制出来。' } },
  sources: { searchPartial: '这个工作区非常大：只搜索了其中一部分。', hideFiles: '隐藏文件', showFiles: '显示文件', reveal: { macos: '在访达中显示', linux: '在文件管理器中显示', windows: '在资源管理器中显示' } },
  update: {
    ready: 'Varzo {{version}} 已就绪。重启即可更新。',
    restartNow: '重启以更新',
    check: '检查更新',
    checking: '正在检查…',
    downloading: '正在下载 {{version}}…',
    upToDate: 'Varzo 已是最新版本',
    failed: '无法检查更新，请稍后再试。',
    unavailable: '无法在此处更新。请把 Varzo 发布包解压到你有写入权限的文件夹，并从那里启动。',
    readyTitle: 'Varzo 有新版本',
    readyBody: '新版本已在后台下载完成。重启后即可使用。',
    restartNowCard: '立即重启',
    notNow: '暂不',
    later: '稍后',
  },
  pageWrite: {
    failedOne: 'Varzo 无法将页面“{{title}}”保存到其文件（磁盘可能已满）。你的修改仍显示在屏幕上，但退出后会丢失。请释放空间，然后再次编辑该页面以保存。',
    failedMany: 'Varzo 无法将 {{count}} 个页面（例如“{{title}}”）保存到其文件（磁盘可能已满）。你的修改仍显示在屏幕上，但退出后会丢失。请释放空间，然后再次编辑这些页面以保存。',
  },
  restore: {
    pendingOne: '恢复已保存，但页面文件 {{file}} 正在另一个程序中打开，暂时无法更新。Varzo 会显示恢复后的内容，并在文件释放后立即完成。',
    pendingMany: '恢复已保存，但有 {{count}} 个页面文件（例如 {{file}}）正在另一个程序中打开，暂时无法更新。Varzo 会显示恢复后的内容，并在文件释放后立即完成。',
  },
};
