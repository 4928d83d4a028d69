import type { TextTable } from './en';

type DeepPartial<T> = { [K in keyof T]?: T[K] extends object ? DeepPartial<T[K]> : T[K] };

export const de: DeepPartial<TextTable> = {
  app: {
    name: 'Varzo',
    loadFailedTitle: 'Varzo konnte dein Wiki nicht öffnen',
    loadFailedBody: 'Starte Varzo neu (im Web: lade die Seite neu). Wenn das wieder passiert, helfen uns die Details unten, die Ursache zu finden.',
    loadFailedDetails: 'Details',
  },
  nav: {
    home: 'Start',
    toc: 'Wiki',
    internalize: 'Verinnerlichen',
    ingest: 'Aufnehmen',
    settings: 'Einstellungen',
    memoryState: 'Gedächtnisstand',
    memoryReport: 'Gedächtnisbericht',
  },
  account: { title: 'Konto' },
  mcp: { connectionsTitle: 'MCP-Verbindungen' },
  settings: {
    general: 'Allgemein',
    backupTitle: 'Sicherung',
    internalization: 'Verinnerlichung',
    about: 'Über',
    feedback: 'Feedback',
    devOnly: 'Entwicklung',
    version: 'Version',
    language: 'Sprache',
    theme: 'Erscheinungsbild',
    themeLight: 'Hell',
    themeDark: 'Dunkel',
    themeGlass: 'Glas',
  },
  tour: {
    skip: 'Überspringen',
    start: 'Los geht’s',
    next: 'Weiter',
    done: 'Fertig',
    welcomeTitle: 'Willkommen bei Varzo',
    actionHint: 'oder mach es selbst',
    do: { addToWiki: 'Ins Wiki aufnehmen', openPage: 'Eine Seite öffnen', startRound: 'Starten', openMessage: 'Öffnen' },
    replayRowLabel: 'Geführte Tour',
    replay: 'Tour wiederholen',
  },
};
