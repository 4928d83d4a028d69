// Builds the live Markdown editor on CodeMirror: the grammar, the preview, the block state, the
// keys, menus, find bar, touch format bar and selection callback, and the handle for the host.
import { closeBrackets } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab, redo, undo } from '@codemirror/commands';
import { insertNewlineContinueMarkup, deleteMarkupBackward, markdownLanguage } from '@codemirror/lang-markdown';
import { syntaxHighlighting, HighlightStyle, syntaxTree } from '@codemirror/language';
import { Compartment, EditorSelection, EditorState, Prec, Text, type Extension, type TransactionSpec } from '@codemirror/state';
import { EditorView, drawSelection, keymap, showPanel, type Panel, type ViewUpdate } from '@codemirror/view';
import { tags } from '@lezer/highlight';
import i18next from 'i18next';
import { blockState } from './blockState';
import { findBar } from './findBar';
import { formatCommand, type FormatCommand } from './format';
import { liveMarkdownLanguage } from './grammar';
import { inlinePreview, referenceLabels } from './inlinePreview';
import { internal, liveKeys, enterOnFence } from './keys';
import { endListOrQuote, indentListItem, renumberAfterEdits } from './lists';
import { closeMenu, showMenu, type MenuItem } from './menu';
import { slashMenu } from './slashMenu';
import { askCallback, writeOpenCell, type AskSelection } from './tableWidget';
import { liveHost, type LiveHost } from './widgets';

export type Merge3Result = { text: string; conflicts: readonly unknown[] };
export type Merge3 = (base: string, mine: string, theirs: string) => Merge3Result;

export type LiveEditorHandle = {
  /** Merges an outside change three-way into the text; the undo history is cleared afterwards. */
  mergeExternal(base: string, theirs: string): Merge3Result;
  /** Writes an open table cell's text into the document; the cell stays open. */
  flushPending(): void;
  view: EditorView;
};

export type MenuContext = { view: EditorView; pos: number };

export type LiveEditorOptions = LiveHost & {
  text: string;
  parent: HTMLElement;
  onChange: (text: string) => void;
  merge: Merge3;
  extensions?: Extension[];
  onSelection?: (s: AskSelection) => void;
  focusEmpty?: boolean;
  menuItems?: (ctx: MenuContext) => MenuItem[];
  lateMenuItems?: (ctx: MenuContext) => MenuItem[];
};

/**
 * The editor's document of a text, its "\r\n" made "\n": a text without any carriage return is
 * split at "\n" alone, quicker on a long note than CodeMirror's split at every
 * kind of line break.
 */
export function documentOf(text: string, sep: '\n' | '\r\n'): Text | string {
  const doc = sep === '\r\n' ? text.replace(/\r\n/g, '\n') : text;
  return doc.includes('\r') ? doc : Text.of(doc.split('\n'));
}

/** The line separator of a text: "\r\n" when it has any, else "\n". */
export function lineSeparator(text: string): '\n' | '\r\n' {
  return text.includes('\r\n') ? '\r\n' : '\n';
}

const highlightStyle = HighlightStyle.define([
  { tag: tags.processingInstruction, color: 'var(--text-subtle)' },
  { tag: tags.monospace, fontFamily: 'var(--mono, ui-monospace, monospace)' },
  { tag: [tags.keyword, tags.operatorKeyword], color: 'var(--hl-keyword)' },
  { tag: [tags.string, tags.regexp], color: 'var(--hl-string)' },
  { tag: [tags.number, tags.bool, tags.atom], color: 'var(--hl-number)' },
  { tag: tags.comment, color: 'var(--hl-comment)', fontStyle: 'italic' },
  { tag: [tags.function(tags.variableName), tags.definition(tags.variableName)], color: 'var(--hl-title)' },
  { tag: [tags.typeName, tags.className], color: 'var(--hl-type)' },
  { tag: [tags.propertyName, tags.attributeName], color: 'var(--hl-attr)' },
]);

/**
 * Wraps long lines, as `EditorView.lineWrapping` does, with the first guess of line heights at
 * one row a line: CodeMirror guesses wrapped rows of about 30 characters when it recognises its
 * own extension, which takes a note's first screen for a handful of lines and has the first
 * measure draw it all again; it learns the wrapping from the content's style at that measure.
 */
export const wrapLines = EditorView.contentAttributes.of({ class: 'cm-lineWrapping cm-live-wrapped' });

/** Runs a formatting command and gives the editor the focus; a table opens its first cell. */
export function runFormat(view: EditorView, command: FormatCommand): boolean {
  const change = formatCommand(view.state, command);
  if (!change) {
    view.focus();
    return false;
  }
  view.dispatch({ ...change, userEvent: 'input', scrollIntoView: true });
  if (command === 'table') {
    const line = view.state.doc.lineAt(view.state.selection.main.head);
    const start = view.state.doc.line(Math.max(1, line.number - 2)).from;
    // The caret leaves the table so that it shows as the widget, whose first cell opens.
    if (line.number === view.state.doc.lines) view.dispatch({ changes: { from: line.to, insert: '\n' }, selection: EditorSelection.cursor(line.to + 1), userEvent: 'input' });
    else view.dispatch({ selection: EditorSelection.cursor(view.state.doc.line(line.number + 1).from) });
    requestAnimationFrame(() => {
      const dom = [...view.dom.querySelectorAll<HTMLElement & { openCell?: (r: number, c: number, select?: boolean) => void }>('.cm-live-table')].find(
        (d) => Math.abs(view.posAtDOM(d) - start) < 4,
      );
      dom?.openCell?.(0, 0, true);
    });
    return true;
  }
  view.focus();
  return true;
}

const FORMAT_KEYS: [string, FormatCommand][] = [
  ['Mod-b', '**'],
  ['Mod-i', '*'],
  ['Mod-k', 'link'],
  ['Mod-0', 'paragraph'],
  ['Mod-1', 'h1'],
  ['Mod-2', 'h2'],
  ['Mod-3', 'h3'],
  ['Mod-4', 'h4'],
  ['Mod-5', 'h5'],
  ['Mod-6', 'h6'],
];

const WRAPPING = new Set(['*', '_', '`', '~', '=']);

/** Typing "*", "_", "`", "~" or "=" over a non-empty selection on one line wraps it. */
const wrapSelection = EditorView.inputHandler.of((view, from, to, text) => {
  if (!WRAPPING.has(text) || from === to || view.state.selection.ranges.length > 1) return false;
  if (view.state.doc.lineAt(from).number !== view.state.doc.lineAt(to).number) return false;
  view.dispatch({
    changes: [
      { from, insert: text },
      { from: to, insert: text },
    ],
    selection: EditorSelection.range(from + 1, to + 1),
    userEvent: 'input.type',
  });
  return true;
});

function enter(view: EditorView): boolean {
  const change = endListOrQuote(view.state) ?? enterOnFence(view.state);
  if (change) {
    view.dispatch({ ...change, userEvent: 'input', scrollIntoView: true });
    return true;
  }
  return insertNewlineContinueMarkup(view);
}

function dispatchSpec(view: EditorView, change: TransactionSpec | null): boolean {
  if (!change) return false;
  view.dispatch({ ...change, userEvent: 'input', scrollIntoView: true });
  return true;
}

/** The address of the link at a position: inline links, autolinks and bare addresses. */
export function linkAt(state: EditorState, pos: number): string | null {
  for (let node: ReturnType<typeof syntaxTree>['topNode'] | null = syntaxTree(state).resolveInner(pos, 1); node; node = node.parent) {
    if (node.name === 'URL') return state.sliceDoc(node.from, node.to).replace(/^<|>$/g, '');
    if (node.name === 'Link' || node.name === 'Autolink') {
      const url = node.getChild('URL');
      if (url) return state.sliceDoc(url.from, url.to).replace(/^<|>$/g, '');
      return null;
    }
  }
  return null;
}

const isMac = () => typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);

function notice(view: EditorView, text: string): void {
  view.dom.querySelector('.cm-live-notice')?.remove();
  const el = document.createElement('div');
  el.className = 'cm-live-notice';
  el.setAttribute('role', 'status');
  el.textContent = text;
  view.dom.append(el);
  setTimeout(() => el.remove(), 4000);
}

function clipboardItems(view: EditorView): MenuItem[] {
  const t = (k: string) => i18next.t(`editor.menu.${k}`);
  const sel = view.state.selection.main;
  const refused = () => notice(view, t('clipboardRefused'));
  const copy = (cut: boolean) => () => {
    const text = view.state.sliceDoc(sel.from, sel.to);
    void Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(() => {
        if (cut) view.dispatch({ changes: { from: sel.from, to: sel.to }, userEvent: 'delete.cut' });
        view.focus();
      }, refused);
  };
  const items: MenuItem[] = [];
  if (!sel.empty) items.push({ label: t('cut'), run: copy(true) }, { label: t('copy'), run: copy(false) });
  items.push({
    label: t('paste'),
    run: () => {
      void Promise.resolve()
        .then(() => navigator.clipboard.readText())
        .then((text) => {
          view.dispatch(view.state.replaceSelection(text), { userEvent: 'input.paste', scrollIntoView: true });
          view.focus();
        }, refused);
    },
  });
  items.push({ label: t('selectAll'), run: () => view.dispatch({ selection: EditorSelection.single(0, view.state.doc.length) }) });
  return items;
}

/** The editor's context menu: text styles, the host's items, clipboard, then headings, lists and inserts. */
export function contextMenuItems(view: EditorView, options: Pick<LiveEditorOptions, 'menuItems' | 'lateMenuItems'>, pos: number): MenuItem[] {
  const t = (k: string) => i18next.t(`editor.menu.${k}`);
  const run = (c: FormatCommand) => () => runFormat(view, c);
  const ctx = { view, pos };
  const item = (c: FormatCommand, key: string): MenuItem => ({ label: t(key), run: run(c) });
  return [
    {
      kind: 'strip',
      items: [
        { label: t('bold'), icon: 'B', run: run('**') },
        { label: t('italic'), icon: 'I', run: run('*') },
        { label: t('strike'), icon: 'S', run: run('~~') },
        { label: t('highlight'), icon: '▮', run: run('==') },
        { label: t('code'), icon: '<>', run: run('`') },
        { label: t('link'), icon: '🔗', run: run('link') },
      ],
    },
    ...(options.menuItems?.(ctx) ?? []),
    { kind: 'separator' },
    ...clipboardItems(view),
    { kind: 'separator' },
    {
      kind: 'submenu',
      label: t('heading'),
      items: [item('paragraph', 'paragraph'), ...(['h1', 'h2', 'h3', 'h4', 'h5', 'h6'] as const).map((h) => item(h, h))],
    },
    { kind: 'submenu', label: t('list'), items: [item('ul', 'ul'), item('task', 'task'), item('ol', 'ol'), item('toggle', 'toggle')] },
    {
      kind: 'submenu',
      label: t('insert'),
      items: [
        item('table', 'table'),
        item('divider', 'divider'),
        item('quote', 'quote'),
        item('callout', 'callout'),
        item('codeblock', 'codeblock'),
        item('$', 'math'),
        item('mathblock', 'mathblock'),
      ],
    },
    ...(options.lateMenuItems?.(ctx) ?? []),
  ];
}

function contextMenu(options: LiveEditorOptions): Extension {
  return EditorView.domEventHandlers({
    contextmenu(event, view) {
      if ((event.target as Element).closest?.('.cm-live-table')) return false;
      event.preventDefault();
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      const sel = view.state.selection.main;
      if (pos !== null && (pos < sel.from || pos > sel.to || sel.empty)) {
        // A right click outside the selection moves the caret there (on touch devices: the word).
        const touch = !matchMedia('(pointer: fine)').matches;
        const word = touch ? view.state.wordAt(pos) : null;
        view.dispatch({ selection: word ? EditorSelection.range(word.from, word.to) : EditorSelection.cursor(pos) });
      }
      showMenu(event.clientX, event.clientY, contextMenuItems(view, options, pos ?? sel.head));
      return true;
    },
  });
}

/** Cmd-click (Ctrl elsewhere) on a link or address opens it through the host, Shift for a new tab. */
function linkClicks(): Extension {
  return EditorView.domEventHandlers({
    mousedown(event, view) {
      if (event.button !== 0 || !(isMac() ? event.metaKey : event.ctrlKey)) return false;
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (pos === null) return false;
      const url = linkAt(view.state, pos);
      const open = view.state.facet(liveHost).openLink;
      if (!url || !open) return false;
      event.preventDefault();
      open(url, event.shiftKey);
      return true;
    },
  });
}

/** Reports a non-empty selection that a pointer or key made, for the host's ask popover. */
export function askSelection(report: (s: AskSelection) => void): Extension {
  let shown = false;
  const measure = (view: EditorView) => {
    const sel = view.state.selection.main;
    if (sel.empty) return;
    const start = view.coordsAtPos(sel.from);
    const end = view.coordsAtPos(sel.to);
    const box = view.scrollDOM.getBoundingClientRect();
    const line = view.state.doc.lineAt(sel.from).number;
    const text = view.state.sliceDoc(sel.from, sel.to);
    if (!start || start.top < box.top) {
      shown = true;
      report({ text, line, x: box.left + box.width / 2, y: box.top + 40 });
      return;
    }
    const oneLine = end && Math.abs(end.top - start.top) < 2;
    shown = true;
    report({ text, line, x: oneLine ? (start.left + end!.right) / 2 : start.left, y: start.top });
  };
  return [
    EditorView.domEventHandlers({
      mouseup: (_e, view) => {
        setTimeout(() => measure(view), 0);
        return false;
      },
      keyup: (e, view) => {
        if (e.shiftKey || e.key === 'Shift' || (e.key === 'a' && (e.metaKey || e.ctrlKey))) measure(view);
        return false;
      },
    }),
    EditorView.updateListener.of((u) => {
      if (shown && (u.docChanged || (u.selectionSet && u.state.selection.main.empty))) {
        shown = false;
        report(null);
      } else if (shown && u.selectionSet) {
        shown = false;
        report(null);
      }
    }),
  ];
}

/** Devices without a fine pointer get a format bar above the on-screen keyboard. */
function touchBar(): Extension {
  if (typeof matchMedia === 'undefined' || matchMedia('(pointer: fine)').matches) return [];
  const t = (k: string) => i18next.t(`editor.menu.${k}`);
  return showPanel.of((view): Panel => {
    const dom = document.createElement('div');
    dom.className = 'cm-live-touchbar';
    const add = (label: string, text: string, run: () => void) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = text;
      b.setAttribute('aria-label', label);
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', run);
      dom.append(b);
      return b;
    };
    add(t('bold'), 'B', () => runFormat(view, '**'));
    add(t('italic'), 'I', () => runFormat(view, '*'));
    add(t('highlight'), '▮', () => runFormat(view, '=='));
    add(t('heading'), 'H', () => {
      // No heading → "##", "##" → "###", anything else → paragraph.
      const line = view.state.doc.lineAt(view.state.selection.main.head);
      const level = /^(#{1,6})\s/.exec(line.text)?.[1]!.length ?? 0;
      runFormat(view, level === 0 ? 'h2' : level === 2 ? 'h3' : 'paragraph');
    });
    add(t('ul'), '•', () => runFormat(view, 'ul'));
    const more = add(t('more'), '…', () => {
      const r = more.getBoundingClientRect();
      showMenu(r.left, r.top - 8, [
        { label: t('task'), run: () => runFormat(view, 'task') },
        { label: t('ol'), run: () => runFormat(view, 'ol') },
        { label: t('quote'), run: () => runFormat(view, 'quote') },
        { label: t('link'), run: () => runFormat(view, 'link') },
        { label: t('strike'), run: () => runFormat(view, '~~') },
        { label: t('code'), run: () => runFormat(view, '`') },
        { label: t('undo'), run: () => void undo(view) },
        { label: t('redo'), run: () => void redo(view) },
      ]);
    });
    const visible = () => {
      dom.hidden = !view.hasFocus;
      view.contentDOM.style.paddingBottom = view.hasFocus ? `${dom.offsetHeight + 16}px` : '';
    };
    return {
      dom,
      top: false,
      mount: visible,
      update: (u: ViewUpdate) => {
        if (u.focusChanged) visible();
        if (u.selectionSet && view.hasFocus) view.dispatch({ effects: EditorView.scrollIntoView(view.state.selection.main.head, { y: 'nearest' }) });
      },
    };
  });
}

export function createLiveEditor(o: LiveEditorOptions): LiveEditorHandle {
  const sep = lineSeparator(o.text);
  const historySlot = new Compartment();
  const view: EditorView = new EditorView({
    parent: o.parent,
    state: EditorState.create({
      doc: documentOf(o.text, sep),
      extensions: [
        historySlot.of(history()),
        drawSelection(),
        wrapLines,
        liveMarkdownLanguage(),
        markdownLanguage.data.of({ closeBrackets: { brackets: ['(', '[', '{'] } }),
        closeBrackets(),
        syntaxHighlighting(highlightStyle),
        referenceLabels,
        blockState(),
        inlinePreview,
        renumberAfterEdits,
        liveKeys(),
        slashMenu(runFormat),
        findBar(),
        wrapSelection,
        linkClicks(),
        contextMenu(o),
        touchBar(),
        liveHost.of({ renderImage: o.renderImage, openLink: o.openLink }),
        askCallback.of((s) => o.onSelection?.(s)),
        o.onSelection ? askSelection(o.onSelection) : [],
        Prec.high(
          keymap.of([
            ...FORMAT_KEYS.map(([key, c]) => ({ key, run: (v: EditorView) => runFormat(v, c) })),
            { key: 'Enter', run: enter },
            { key: 'Tab', run: (v) => dispatchSpec(v, indentListItem(v.state, 1)) },
            { key: 'Shift-Tab', run: (v) => dispatchSpec(v, indentListItem(v.state, -1)) },
            { key: 'Backspace', run: deleteMarkupBackward },
          ]),
        ),
        keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
        EditorView.contentAttributes.of({ spellcheck: 'false', autocorrect: 'off', autocapitalize: 'sentences' }),
        changeReporter(o.onChange, sep),
        ...(o.extensions ?? []),
      ],
    }),
  });
  // An empty document takes the focus, unless the user has meanwhile gone on into a field
  // elsewhere (the tree's name field, a dialog).
  if (o.focusEmpty && view.state.doc.length === 0 && !document.activeElement?.matches('input, textarea, select')) view.focus();
  return editorHandle(view, o.merge, historySlot, sep);
}

/** The handle of an editor view: merging outside changes (no change report, history cleared) and the pending cell. */
export function editorHandle(view: EditorView, merge: Merge3, historySlot: Compartment, sep: '\n' | '\r\n'): LiveEditorHandle {
  const toDoc = (s: string) => (sep === '\r\n' ? s.replace(/\r\n/g, '\n') : s);
  const fromDoc = (s: string) => (sep === '\r\n' ? s.replace(/\n/g, '\r\n') : s);
  return {
    view,
    flushPending: () => writeOpenCell(view),
    mergeExternal(base, theirs) {
      writeOpenCell(view);
      closeMenu();
      const mine = fromDoc(view.state.doc.toString());
      const result = merge(base, mine, theirs);
      const next = toDoc(result.text);
      const cur = view.state.doc.toString();
      if (next !== cur) {
        // One replacement of the part that differs keeps the selection where it was.
        let a = 0;
        while (a < cur.length && a < next.length && cur[a] === next[a]) a++;
        let b = 0;
        while (b < cur.length - a && b < next.length - a && cur[cur.length - 1 - b] === next[next.length - 1 - b]) b++;
        view.dispatch({ changes: { from: a, to: cur.length - b, insert: next.slice(a, next.length - b) }, annotations: [internal.of(true)] });
      }
      // The undo history starts again after an outside change.
      view.dispatch({ effects: historySlot.reconfigure([]) });
      view.dispatch({ effects: historySlot.reconfigure(history()) });
      return result;
    },
  };
}

/** Reports every user change as the whole text with the file's line separator. */
export function changeReporter(onChange: (text: string) => void, sep: '\n' | '\r\n'): Extension {
  return EditorView.updateListener.of((u) => {
    if (!u.docChanged || u.transactions.every((tr) => tr.annotation(internal) || !tr.docChanged)) return;
    const text = u.state.doc.toString();
    onChange(sep === '\r\n' ? text.replace(/\n/g, '\r\n') : text);
  });
}
