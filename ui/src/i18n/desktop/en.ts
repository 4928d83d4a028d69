// The desktop namespace, added to each language's table by the desktop install.
export const en = {
  agent: {
    confirm: {
      decline: 'Not now',
      activateNote_one: 'Your coding agent asks to bring back the volume "{{name}}" (1 page). Nothing changes unless you confirm.',
      activateNote_other: 'Your coding agent asks to bring back the volume "{{name}}" ({{count}} pages). Nothing changes unless you confirm.',
      shelveNote_one: 'Your coding agent asks to shelve the current volume (1 page) as "{{name}}". Nothing changes unless you confirm.',
      shelveNote_other: 'Your coding agent asks to shelve the current volume ({{count}} pages) as "{{name}}". Nothing changes unless you confirm.',
    },
  },
  settingsPopup: { account: 'Account', licenses: 'Licenses', close: 'Close settings' },
  display: {
    label: 'Display size',
    descCapped: 'This window allows up to {{max}}%; make it wider for more.',
    reset: 'Reset',
  },
  tour: {
    welcome: 'Read, write, sketch and look things up, all in one place. What you learn grows into your wiki.',
    sources: 'Start with a workspace: a folder of your notes, documents and drawings. Open one or make a new one here.',
    messages: 'Things you want to keep arrive here. File this first message into your wiki.',
    messagesHave: 'Things you want to keep arrive here, ready to be filed into your wiki.',
    wiki: 'Your wiki: every page you filed, sorted into chapters.',
    home: 'The globe shows how your knowledge hangs together. Open any page from it.',
    internalize: 'Short daily rounds help you keep what you learned. Start today’s round.',
    signin: 'Sign in to keep your wiki in sync across your devices. You can also do this later.',
  },
  shell: { nav: 'App', sources: 'Sources' },
  window: {
    openInNewWindow: 'Open in new window',
    closeUnsaved:
      'A file you edited could not be saved, so this window stayed open. Copy your text out of it, or close the window again to close it anyway.',
    dismiss: 'Dismiss',
    minimize: 'Minimize',
    maximize: 'Maximize',
    restore: 'Restore',
    close: 'Close',
  },
  workspace: {
    problem: {
      unsaved: 'A file you edited could not be saved, so the workspace was not switched. Try again, or copy your text out of it first.',
    },
  },
  sources: { searchPartial: 'This workspace is very large: only part of it was searched.', hideFiles: 'Hide files', showFiles: 'Show files', reveal: { macos: 'Show in Finder', linux: 'Show in file manager', windows: 'Show in Explorer' } },
  update: {
    ready: 'Varzo {{version}} is ready. Restart to update.',
    restartNow: 'Restart to update',
    check: 'Check for updates',
    checking: 'Checking…',
    downloading: 'Downloading {{version}}…',
    upToDate: 'Varzo is up to date',
    failed: 'Couldn’t check for updates. Try again later.',
    unavailable: 'Can’t update here. Unpack a Varzo release into a folder you can write to and start it from there.',
    readyTitle: 'A new version of Varzo',
    readyBody: 'It has downloaded in the background. Restart to start using it.',
    restartNowCard: 'Restart now',
    notNow: 'Not now',
    later: 'Later',
  },
  pageWrite: {
    failedOne:
      'Varzo couldn’t save the page “{{title}}” to its file (the disk may be full). Your edit is still on screen but will be lost if you quit. Free up space, then edit the page again to save it.',
    failedMany:
      'Varzo couldn’t save {{count}} pages, such as “{{title}}”, to their files (the disk may be full). Your edits are still on screen but will be lost if you quit. Free up space, then edit the pages again to save them.',
  },
  restore: {
    pendingOne:
      'Your restore is saved, but the page file {{file}} is open in another program, so it can’t be updated yet. Varzo shows the restored text and finishes as soon as the file is free.',
    pendingMany:
      'Your restore is saved, but {{count}} page files (such as {{file}}) are open in another program, so they can’t be updated yet. Varzo shows the restored text and finishes as soon as the files are free.',
  },
};

export type DesktopTable = typeof en;
export type DeepPartial<T> = { [K in keyof T]?: T[K] extends object ? DeepPartial<T[K]> : T[K] };
