import type { TextTable } from './en';

type DeepPartial<T> = { [K in keyof T]?: T[K] extends object ? DeepPartial<T[K]> : T[K] };

export const zh: DeepPartial<TextTable> = {
  app: {
    name: 'Varzo',
    loadFailedTitle: 'Varzo 无法打开你的知识库',
    loadFailedBody: '请重新启动 Varzo（网页版请刷新页面）。如果问题反复出现，下面的详细信息能帮助我们找到原因。',
    loadFailedDetails: '详细信息',
  },
  nav: { home: '首页', toc: '知识库', internalize: '内化', ingest: '收录', settings: '设置', memoryState: '记忆状态', memoryReport: '记忆报告' },
  account: { title: '账户' },
  mcp: { connectionsTitle: 'MCP 连接' },
  settings: {
    general: '通用',
    backupTitle: '备份',
    internalization: '内化',
    about: '关于',
    feedback: '反馈',
    devOnly: '开发者',
    version: '版本',
    language: '语言',
    theme: '主题',
    themeLight: '浅色',
    themeDark: '深色',
    themeGlass: '玻璃',
  },
  tour: {
    skip: '跳过',
    start: '开始',
    next: '下一步',
    done: '完成',
    welcomeTitle: '欢迎使用 Varzo',
    actionHint: '或者自己动手',
    do: { addToWiki: '加入知识库', openPage: '打开一个页面', startRound: '开始', openMessage: '打开' },
    replayRowLabel: '新手引导',
    replay: '重新观看引导',
  },
};
