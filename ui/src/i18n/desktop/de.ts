import type { DeepPartial, DesktopTable } from './en';

export const de: DeepPartial<DesktopTable> = {
  agent: {
    confirm: {
      decline: 'Jetzt nicht',
      activateNote_one: 'Dein Coding-Agent möchte den Band „{{name}}“ (1 Seite) zurückholen. Es ändert sich nichts, solange du nicht bestätigst.',
      activateNote_other: 'Dein Coding-Agent möchte den Band „{{name}}“ ({{count}} Seiten) zurückholen. Es ändert sich nichts, solange du nicht bestätigst.',
      shelveNote_one: 'Dein Coding-Agent möchte den aktuellen Band (1 Seite) als „{{name}}“ ins Regal stellen. Es ändert sich nichts, solange du nicht bestätigst.',
      shelveNote_other: 'Dein Coding-Agent möchte den aktuellen Band ({{count}} Seiten) als „{{name}}“ ins Regal stellen. Es ändert sich nichts, solange du nicht bestätigst.',
    },
  },
  settingsPopup: { account: 'Konto', licenses: 'Lizenzen', close: 'Einstellungen schließen' },
  display: {
    label: 'Anzeigegröße',
    descCapped: 'Dieses Fenster erlaubt bis zu {{max}}\u00a0%; mach es breiter für mehr.',
    reset: 'Zurücksetzen',
  },
  tour: {
    welcome: 'Lesen, schreiben, skizzieren und nachschlagen, alles an einem Ort. Was du lernst, wächst in dein Wiki.',
    sources: 'Beginne mit einem Arbeitsbereich: einem Ordner mit deinen Notizen, Dokumenten und Zeichnungen. Öffne hier einen oder lege einen neuen an.',
    messages: 'Was du behalten willst, kommt hier an. Nimm diese erste Nachricht in dein Wiki auf.',
    messagesHave: 'Was du behalten willst, kommt hier an, bereit für dein Wiki.',
    wiki: 'Dein Wiki: jede aufgenommene Seite, nach Kapiteln geordnet.',
    home: 'Der Globus zeigt, wie dein Wissen zusammenhängt. Öffne von hier aus eine beliebige Seite.',
    internalize: 'Kurze tägliche Runden helfen dir, Gelerntes zu behalten. Starte die heutige Runde.',
    signin: 'Melde dich an, um dein Wiki auf allen Geräten abzugleichen. Das geht auch später.',
  },
  shell: { nav: 'App', sources: 'Quellen' },
  window: {
    openInNewWindow: 'In neuem Fenster öffnen',
    closeUnsaved:
      'Eine bearbeitete Datei konnte nicht gespeichert werden, daher blieb dieses Fenster offen. Kopiere deinen Text heraus oder schließe das Fenster erneut, um es trotzdem zu schließen.',
    dismiss: 'Ausblenden',
    minimize: 'Minimieren',
    maximize: 'Maximieren',
    restore: 'Wiederherstellen',
    close: 'Schließen',
  },
  workspace: {
    problem: {
      unsaved:
        'Eine bearbeitete Datei konnte nicht gespeichert werden, daher wurde der Arbeitsbereich nicht gewechselt. Versuche es erneut oder kopiere deinen Text vorher heraus.',
    },
  },
  sources: { searchPartial: 'Dieser Arbeitsbereich ist sehr groß: Nur ein Teil davon wurde durchsucht.', hideFiles: 'Dateien ausblenden', showFiles: 'Dateien einblenden', reveal: { macos: 'Im Finder zeigen', linux: 'Im Dateimanager zeigen', windows: 'Im Explorer zeigen' } },
  update: {
    ready: 'Varzo {{version}} ist bereit. Starte neu, um zu aktualisieren.',
    restartNow: 'Neu starten und aktualisieren',
    check: 'Nach Updates suchen',
    checking: 'Suche…',
    downloading: 'Lade {{version}}…',
    upToDate: 'Varzo ist aktuell',
    failed: 'Die Suche nach Updates ist fehlgeschlagen. Versuche es später erneut.',
    unavailable: 'Hier kann nicht aktualisiert werden. Entpacke eine Varzo-Version in einen Ordner, in den du schreiben kannst, und starte sie von dort.',
    readyTitle: 'Eine neue Version von Varzo',
    readyBody: 'Sie wurde im Hintergrund geladen. Starte neu, um sie zu verwenden.',
    restartNowCard: 'Jetzt neu starten',
    notNow: 'Nicht jetzt',
    later: 'Später',
  },
  pageWrite: {
    failedOne:
      'Varzo konnte die Seite „{{title}}“ nicht in ihre Datei speichern (vielleicht ist die Festplatte voll). Deine Änderung ist noch zu sehen, geht aber beim Beenden verloren. Schaffe Platz und bearbeite die Seite dann noch einmal, um sie zu speichern.',
    failedMany:
      'Varzo konnte {{count}} Seiten, etwa „{{title}}“, nicht in ihre Dateien speichern (vielleicht ist die Festplatte voll). Deine Änderungen sind noch zu sehen, gehen aber beim Beenden verloren. Schaffe Platz und bearbeite die Seiten dann noch einmal, um sie zu speichern.',
  },
  restore: {
    pendingOne:
      'Deine Wiederherstellung ist gespeichert, aber die Seitendatei {{file}} ist in einem anderen Programm geöffnet und kann noch nicht aktualisiert werden. Varzo zeigt den wiederhergestellten Text und schließt ab, sobald die Datei frei ist.',
    pendingMany:
      'Deine Wiederherstellung ist gespeichert, aber {{count}} Seitendateien (etwa {{file}}) sind in einem anderen Programm geöffnet und können noch nicht aktualisiert werden. Varzo zeigt den wiederhergestellten Text und schließt ab, sobald die Dateien frei sind.',
  },
};
