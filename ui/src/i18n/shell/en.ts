// Texts of the shell shared with the web build.
export const en = {
  app: {
    name: 'Varzo',
    loadFailedTitle: 'Varzo could not open your wiki',
    loadFailedBody: 'Restart Varzo (on the web, reload the page). If this keeps happening, the details below help us find the cause.',
    loadFailedDetails: 'Details',
  },
  nav: {
    home: 'Home',
    toc: 'Wiki',
    internalize: 'Internalize',
    ingest: 'Ingest',
    settings: 'Settings',
    memoryState: 'Memory State',
    memoryReport: 'Memory report',
  },
  account: { title: 'Account' },
  mcp: { connectionsTitle: 'MCP connections' },
  settings: {
    general: 'General',
    backupTitle: 'Backup',
    internalization: 'Internalization',
    about: 'About',
    feedback: 'Feedback',
    devOnly: 'Developer',
    version: 'Version',
    language: 'Language',
    theme: 'Theme',
    themeLight: 'Light',
    themeDark: 'Dark',
    themeGlass: 'Glass',
  },
  tour: {
    skip: 'Skip',
    start: 'Start',
    next: 'Next',
    done: 'Done',
    welcomeTitle: 'Welcome to Varzo',
    actionHint: 'or do it yourself',
    do: { addToWiki: 'Add to wiki', openPage: 'Open a page', startRound: 'Start', openMessage: 'Open it' },
    replayRowLabel: 'Guided tour',
    replay: 'Replay tour',
  },
};

export type TextTable = typeof en;
