import { welcomeDiagram } from '../diagram';
import type { StarterTexts } from '../structure';

export const de: StarterTexts = {
  chapter: 'Erste Schritte mit Varzo',
  pages: {
    n_ob_01_welcome: {
      title: 'Willkommen bei Varzo',
      summary: 'Was Varzo ist, wo du es nutzt und wie diese kurze Anleitung aufgebaut ist.',
      body: `Varzo bewahrt, was du lernst. Gespräche mit Chatbots und deinem Coding-Agenten werden zu Wiki-Seiten auf deinem eigenen Computer, und kurze Quizfragen holen sie zurück, kurz bevor du sie vergessen würdest.

${welcomeDiagram(['Chat', 'Posteingang', 'Wiki', 'Wiederholung'], 'Von einem Gespräch zu etwas, das du behältst.')}

## Wofür Varzo da ist

- Erklärungen einer KI sammeln, damit sie nicht im Chatverlauf verschwinden.
- Ein persönliches Wiki aus Seiten, Kapiteln und Verweisen aufbauen, das beim Wachsen ordentlich bleibt.
- Behalten: Jede Seite hat einen Gedächtniszustand, und tägliche Wiederholungsrunden halten ihn frisch.

## Wo du Varzo nutzt

Varzo ist ein Desktop-Programm. Dein Wiki liegt in einem Ordner mit einfachen Markdown-Dateien neben einer kleinen Datenbank; es funktioniert offline und gehört dir. Mit einem Konto kannst du es zwischen Geräten abgleichen und Chatbots verbinden, die Seiten in deinem Posteingang ablegen.

## Was in dieser Anleitung steht

1. Mit deinem KI-Agenten an Dateien arbeiten.
2. Was du lernst, im Wiki behalten.
3. Wie dein Wiki sich selbst ordnet.
4. Erinnerungsfarben und Wiederholung.

## Häufige Fragen

**Brauche ich ein Konto?** Nein. Alles funktioniert lokal; ein Konto bringt Abgleich und verbundene Chatbots.

**Kann ich Seiten bearbeiten?** Ja. Jede Seite lässt sich bearbeiten, sperren, verschieben oder löschen, auch diese Anleitung.`,
      quizzes: [
        { prompt: 'Wo bewahrt Varzo deine Wiki-Seiten auf?', options: ['Als Markdown-Dateien auf deinem Computer', 'Nur in einem Chatverlauf', 'In einem gedruckten Notizbuch'], answer: 'Als Markdown-Dateien auf deinem Computer', explanation: 'Jede Seite ist eine Markdown-Datei im Wiki-Ordner, neben einer kleinen Datenbank.' },
        { prompt: 'Für Varzo brauchst du ein Konto.', answer: 'false', explanation: 'Varzo funktioniert ganz offline; ein Konto bringt nur Abgleich und verbundene Chatbots.' },
        { prompt: 'Was holt eine Seite zurück, bevor du sie vergisst?', options: ['Kurze Quizfragen in Wiederholungsrunden', 'Eine tägliche E-Mail', 'Nichts, Seiten werden nur archiviert'], answer: 'Kurze Quizfragen in Wiederholungsrunden', explanation: 'Wiederholungsrunden fragen die Quizfragen von Seiten ab, deren Erinnerung verblasst.' },
      ],
    },
    n_ob_02_files: {
      title: 'Mit deinem KI-Agenten an Dateien arbeiten',
      summary: 'Öffne einen Arbeitsbereich, lass deinen Coding-Agenten Dateien lesen und ändern, und behalte, was er erklärt.',
      body: `Die Quellenansicht zeigt die Dateien eines Arbeitsbereichs: Notizen, Code, PDFs, Bilder und Office-Dokumente. Das Agentenfeld daneben lässt deinen Coding-Agenten in diesem Ordner arbeiten.

## Nach einer Datei fragen

Markiere eine Stelle und wähle **Chat**, um sie dem Agenten als Zitat zu geben. Der Agent kann die Dateien des Arbeitsbereichs lesen und Änderungen vorschlagen, die du annimmst oder ablehnst.

## Von einer Antwort zur Seite

Ist eine Antwort es wert, behalten zu werden, bitte den Agenten, sie in deinem Wiki zu speichern. Er legt die Seiten in deinem Posteingang ab, wo du sie prüfst, bevor sie eingeordnet werden.

Siehe auch: Willkommen bei Varzo, Was du lernst, im Wiki behalten.`,
      quizzes: [
        { prompt: 'Der Agent kann Änderungen an Dateien des offenen Arbeitsbereichs vorschlagen.', answer: 'true', explanation: 'Vorgeschlagene Änderungen warten, bis du sie annimmst oder ablehnst.' },
        { prompt: 'Seiten, die der Agent speichert, landen ohne Prüfung direkt im Wiki.', answer: 'false', explanation: 'Sie kommen zuerst in den Posteingang, wo du sie prüfst.' },
        { prompt: 'Wie gibst du dem Agenten eine Stelle einer Datei?', options: ['Markieren und Chat wählen', 'Ausdrucken', 'Die Datei umbenennen'], answer: 'Markieren und Chat wählen', explanation: 'Chat fügt die Auswahl der Nachricht an den Agenten als Zitat hinzu.' },
      ],
    },
    n_ob_03_capture: {
      title: 'Was du lernst, im Wiki behalten',
      summary: 'Alles Neue kommt in den Posteingang; mit einem Klick fügst du es deinem Wiki hinzu.',
      body: `Neue Seiten, Änderungen an Seiten und Sprachfassungen kommen alle als Nachrichten in den **Posteingang** (die Ablageansicht).

## Eine Nachricht prüfen

Öffne eine Nachricht, um ihre Seiten zu sehen. Du kannst das Kapitel einer Seite ändern, eine Seite weglassen oder die ganze Nachricht verwerfen. **Zum Wiki hinzufügen** legt den Rest ab: Neue Seiten entstehen, bekannte Titel aktualisieren die vorhandene Seite, und jede Seite bringt ihre Quizfragen mit.

## Rückgängig

Letzte Nachrichten zeigt, was du abgelegt hast; eine Ablage lässt sich rückgängig machen, solange die Seiten seitdem nicht geändert wurden.

Siehe auch: Mit deinem KI-Agenten an Dateien arbeiten, Dein Wiki hält sich selbst ordentlich.`,
      quizzes: [
        { prompt: 'Auch Änderungen an vorhandenen Seiten kommen in den Posteingang.', answer: 'true', explanation: 'Der Posteingang enthält neue Seiten, Änderungen und Sprachfassungen gleichermaßen.' },
        { prompt: 'Welche Schaltfläche legt die Seiten einer Nachricht ab?', options: ['Zum Wiki hinzufügen', 'Exportieren', 'Veröffentlichen'], answer: 'Zum Wiki hinzufügen', explanation: 'Zum Wiki hinzufügen erstellt oder aktualisiert die Seiten der Nachricht.' },
        { prompt: 'Was geschieht, wenn eine Seite einer Nachricht den Titel einer vorhandenen Seite trägt?', options: ['Sie aktualisiert diese Seite', 'Sie wird immer verworfen', 'Sie ersetzt das ganze Wiki'], answer: 'Sie aktualisiert diese Seite', explanation: 'Die Ablage ordnet Entwürfe vorhandenen Seiten über den Titel zu.' },
      ],
    },
    n_ob_04_wiki: {
      title: 'Dein Wiki hält sich selbst ordentlich',
      summary: 'Kapitel, Verweise zwischen Seiten und Bände halten ein wachsendes Wiki in Ordnung.',
      body: `Jede Seite gehört zu einem Kapitel, und Kapitel können Kapitel enthalten. Die Inhaltsansicht listet sie der Reihe nach; ziehe Seiten, um sie zu verschieben.

## Verweise

Seiten nennen verwandte Seiten, und Titel, die im Text einer Seite vorkommen, werden von selbst zu Verweisen. Der Wissensglobus auf der Startseite zeichnet diese Verweise.

## Bände

Ein Band ist ein Wiki. Es ist immer ein Band aktiv; die anderen warten im Bücherregal, und du kannst zwischen ihnen wechseln.

Siehe auch: Was du lernst, im Wiki behalten, Erinnerungsfarben und Wiederholung.`,
      quizzes: [
        { prompt: 'Es ist immer nur ein Band aktiv.', answer: 'true', explanation: 'Die anderen Bände warten im Bücherregal.' },
        { prompt: 'Was macht aus einem Titel im Text einer Seite einen Verweis?', options: ['Das Wiki macht es von selbst', 'Du musst die Adresse eintippen', 'Es entstehen nie Verweise'], answer: 'Das Wiki macht es von selbst', explanation: 'Titel anderer Seiten im Text werden automatisch verlinkt.' },
      ],
    },
    n_ob_06_recall: {
      title: 'Erinnerungsfarben und Wiederholung',
      summary: 'Farben zeigen, wie gut du jede Seite kennst; Wiederholungsrunden halten sie hell.',
      body: `Jede Seite hat einen Gedächtniszustand, der mit der Zeit verblasst und mit jeder richtigen Antwort wächst.

## Die Farben

- **Neu**: noch nicht gelernt.
- **Im Lernen**: du kennst sie, aber sie verblasst.
- **Verinnerlicht**: du kennst sie gut.

## Wiederholungsrunden

Jeden Tag plant die Wiederholungsansicht eine kurze Runde mit den Seiten, deren Erinnerung am stärksten verblasst. Beantworte die Quizfragen; eine richtige Antwort lässt die Seite länger halten, bevor sie wieder verblasst.

Siehe auch: Dein Wiki hält sich selbst ordentlich.`,
      quizzes: [
        { prompt: 'Welche Farbstufe bedeutet, dass du eine Seite gut kennst?', options: ['Verinnerlicht', 'Neu', 'Im Lernen'], answer: 'Verinnerlicht', explanation: 'Verinnerlichte Seiten sind die, die du gut kennst.' },
        { prompt: 'Eine richtige Antwort lässt eine Seite länger halten, bevor sie verblasst.', answer: 'true', explanation: 'Jede richtige Antwort stärkt den Gedächtniszustand der Seite.' },
        { prompt: 'Welche Seiten wählt eine Wiederholungsrunde?', options: ['Die, deren Erinnerung am stärksten verblasst', 'Nur die neuesten Seiten', 'Seiten in alphabetischer Reihenfolge'], answer: 'Die, deren Erinnerung am stärksten verblasst', explanation: 'Runden konzentrieren sich auf das, was du bald vergessen würdest.' },
      ],
    },
  },
};
