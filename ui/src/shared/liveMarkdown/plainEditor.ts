// The plain text editor of text and code files: the same handle, find bar, context menu and
// change reports as the live editor, without the Markdown preview; code is coloured by the
// language of its file name (up to 300,000 characters) and shown in a monospace font.
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { LanguageDescription, syntaxHighlighting, defaultHighlightStyle } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { EditorView, drawSelection, keymap } from '@codemirror/view';
import { askSelection, changeReporter, documentOf, editorHandle, lineSeparator, wrapLines, type LiveEditorHandle, type MenuContext, type Merge3 } from './editorView';
import type { AskSelection } from './tableWidget';
import { findBar } from './findBar';
import { showMenu, type MenuItem } from './menu';

export const COLOUR_LIMIT = 300_000;

export type PlainEditorOptions = {
  parent: HTMLElement;
  text: string;
  /** The file name, to colour code by its language; null for plain text. */
  codeName: string | null;
  onChange: (text: string) => void;
  merge: Merge3;
  extensions?: Extension[];
  menuItems?: (ctx: MenuContext) => MenuItem[];
  /** Told of a selection made by pointer or keys (and of its end), for the host's ask button. */
  onSelection?: (s: AskSelection) => void;
};

export function createPlainEditor(o: PlainEditorOptions): LiveEditorHandle {
  const sep = lineSeparator(o.text);
  const historySlot = new Compartment();
  const languageSlot = new Compartment();
  const view = new EditorView({
    parent: o.parent,
    state: EditorState.create({
      doc: documentOf(o.text, sep),
      extensions: [
        historySlot.of(history()),
        drawSelection(),
        wrapLines,
        languageSlot.of([]),
        syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
        findBar(),
        keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
        EditorView.contentAttributes.of({ spellcheck: 'false', class: o.codeName ? 'cm-plain-code' : 'cm-plain-text' }),
        EditorView.domEventHandlers({
          contextmenu(event, v) {
            const items = o.menuItems?.({ view: v, pos: v.posAtCoords({ x: event.clientX, y: event.clientY }) ?? v.state.selection.main.head }) ?? [];
            if (!items.length) return false;
            event.preventDefault();
            showMenu(event.clientX, event.clientY, items);
            return true;
          },
        }),
        o.onSelection ? askSelection(o.onSelection) : [],
        changeReporter(o.onChange, sep),
        ...(o.extensions ?? []),
      ],
    }),
  });
  if (o.codeName && o.text.length <= COLOUR_LIMIT) {
    const description = LanguageDescription.matchFilename(languages, o.codeName);
    void description?.load().then(
      (support) => {
        if (view.state.doc.length <= COLOUR_LIMIT) view.dispatch({ effects: languageSlot.reconfigure(support) });
      },
      () => {},
    );
  }
  return editorHandle(view, o.merge, historySlot, sep);
}
