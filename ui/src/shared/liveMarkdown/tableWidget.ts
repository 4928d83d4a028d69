// The table widget: a rendered table whose cells are edited in place. A cell edit is written
// into the document when it is left, when the table changes, when the editor goes away, or on
// `flushPending` (which leaves the cell open); every structural change rewrites the whole table
// text. A drawing that shows the same table keeps its DOM, so an open cell keeps its focus and
// keys; when the table is drawn anew while a cell is open, the edit moves into the new drawing.
import { EditorSelection, Facet } from '@codemirror/state';
import { EditorView, WidgetType } from '@codemirror/view';
import i18next from 'i18next';
import { renderNow, loadRenderer } from '../markdown/renderer';
import { showMenu, type MenuItem } from './menu';
import { applyTableOp, parseTable, writeTable, type Align, type TableModel, type TableOp } from './tableModel';

export type AskSelection = { text: string; line: number; x: number; y: number } | null;
/** The host's callback for a selection to ask about (rows dragged across, or text). */
export const askCallback = Facet.define<(s: AskSelection) => void, ((s: AskSelection) => void) | null>({
  combine: (v) => v[v.length - 1] ?? null,
});

/** What a table's drawing shows; its handlers read it, as a kept drawing takes on a new widget. */
type Live = { view: EditorView; widget: TableWidget; model: TableModel };
type TableDom = HTMLElement & { live?: Live; openCell?: (row: number, col: number, select?: boolean) => void };
/** The caret in a cell as text offsets (anchor, head). */
type Caret = [number, number];
type CellEdit = { dom: TableDom; row: number; col: number; el: HTMLElement; before: string; done: boolean; caret: Caret };
const active = new WeakMap<EditorView, CellEdit>();

const t = (key: string) => i18next.t(key);

function cellText(el: HTMLElement): string {
  return (el.innerText ?? el.textContent ?? '').replace(/\n+$/, '').replace(/\n/g, ' ');
}

/** Where the table whose text was `text` now starts: at `near` or the nearest occurrence around it. */
function locate(view: EditorView, text: string, near: number): number | null {
  const doc = view.state.doc;
  if (near >= 0 && near + text.length <= doc.length && doc.sliceString(near, near + text.length) === text) return near;
  const span = 200_000;
  const from = Math.max(0, near - span);
  const hay = doc.sliceString(from, Math.min(doc.length, near + span + text.length));
  let best: number | null = null;
  for (let i = hay.indexOf(text); i >= 0; i = hay.indexOf(text, i + 1)) {
    const at = from + i;
    if (best === null || Math.abs(at - near) < Math.abs(best - near)) best = at;
  }
  return best;
}

function widgetPos(view: EditorView, dom: HTMLElement, fallback: number): number {
  try {
    return view.posAtDOM(dom);
  } catch {
    return fallback;
  }
}

/** Writes an operation on the table shown by `dom`; false when the table cannot be found. */
function writeOp(view: EditorView, widget: TableWidget, dom: HTMLElement, op: TableOp): boolean {
  const at = locate(view, widget.source, widgetPos(view, dom, widget.from));
  if (at === null) return false;
  const model = parseTable(widget.source);
  const next = model && applyTableOp(model, op);
  if (!next) return true;
  const text = writeTable(next);
  if (text !== widget.source) view.dispatch({ changes: { from: at, to: at + widget.source.length, insert: text }, userEvent: 'input' });
  return true;
}

/** Hands in the open cell edit of a view, if any (also run before every table change). */
export function flushCell(view: EditorView): void {
  handIn(view, true);
}

/** Writes the open cell's text into the document, leaving the cell open for more keys. */
export function writeOpenCell(view: EditorView): void {
  handIn(view, false);
}

function handIn(view: EditorView, close: boolean): void {
  const edit = active.get(view);
  if (!edit || edit.done) return;
  if (close) {
    edit.done = true;
    active.delete(view);
  }
  const text = cellText(edit.el);
  if (text === edit.before) return;
  edit.before = text;
  const op: TableOp = { op: 'setCell', row: edit.row, col: edit.col, text };
  const live = edit.dom.live!;
  if (writeOp(view, live.widget, edit.dom, op)) return;
  setTimeout(() => {
    if (!writeOp(view, live.widget, edit.dom, op)) console.warn('[table] open cell not written');
  }, 0);
}

function caretIn(el: HTMLElement): Caret | null {
  const sel = window.getSelection();
  if (!sel || !sel.anchorNode || !sel.focusNode || !el.contains(sel.anchorNode) || !el.contains(sel.focusNode)) return null;
  const offset = (node: Node, at: number) => {
    const r = document.createRange();
    r.selectNodeContents(el);
    r.setEnd(node, at);
    return r.toString().length;
  };
  return [offset(sel.anchorNode, sel.anchorOffset), offset(sel.focusNode, sel.focusOffset)];
}

function setCaret(el: HTMLElement, [anchor, head]: Caret): void {
  const sel = window.getSelection();
  const node = el.firstChild ?? el;
  const len = node.textContent?.length ?? 0;
  sel?.setBaseAndExtent(node, Math.min(anchor, len), node, Math.min(head, len));
}

/** Whether two tables draw alike, but for the cell at `skip` (an open cell shows its own text). */
function drawnAlike(a: TableModel, b: TableModel, skip: [number, number] | null): boolean {
  if (a.align.length !== b.align.length || a.rows.length !== b.rows.length || a.align.some((x, i) => x !== b.align[i])) return false;
  return a.rows.every((row, r) => a.align.every((_, c) => (skip && skip[0] === r && skip[1] === c) || (row[c] ?? '') === (b.rows[r]![c] ?? '')));
}

/**
 * Where the cell (row, col) of table `was` is in table `now`: in place when the shape held, else
 * the row with the same other cells nearest to it and the column with the same header.
 */
function mapCell(was: TableModel, now: TableModel, row: number, col: number): [number, number] | null {
  const cols = now.align.length;
  if (was.rows.length === now.rows.length && was.align.length === cols) return [row, col];
  const header = (m: TableModel, c: number) => m.rows[0]![c] ?? '';
  const sameHeader = now.rows[0]!.map((_, c) => c).filter((c) => header(now, c) === header(was, col));
  const c = was.align.length === cols ? col : sameHeader.length === 1 ? sameHeader[0]! : null;
  if (c === null) return null;
  if (row === 0) return [0, c];
  const key = (m: TableModel, r: number, at: number) => m.align.map((_, i) => (i === at ? '' : (m.rows[r]![i] ?? ''))).join('|');
  let best: number | null = null;
  for (let r = 1; r < now.rows.length; r++) {
    if (key(now, r, c) === key(was, row, col) && (best === null || Math.abs(r - row) < Math.abs(best - row))) best = r;
  }
  return best === null ? null : [best, c];
}

/** The drawn table nearest a position. */
function nearestTable(view: EditorView, near: number): TableDom | null {
  let best: TableDom | null = null;
  let gap = Infinity;
  for (const d of view.dom.querySelectorAll<TableDom>('.cm-live-table')) {
    const pos = widgetPos(view, d, -1);
    if (pos >= 0 && Math.abs(pos - near) < gap) [best, gap] = [d, Math.abs(pos - near)];
  }
  return best;
}

/** The table text around a position, or null when none is there. */
function tableAround(view: EditorView, near: number): { at: number; text: string } | null {
  const doc = view.state.doc;
  const piped = (n: number) => doc.line(n).text.includes('|');
  let first = doc.lineAt(Math.min(Math.max(0, near), doc.length)).number;
  if (!piped(first)) return null;
  let last = first;
  while (first > 1 && piped(first - 1)) first--;
  while (last < doc.lines && piped(last + 1)) last++;
  const at = doc.line(first).from;
  return { at, text: doc.sliceString(at, doc.line(last).to) };
}

/**
 * Takes an open cell edit whose drawing was replaced into the table's new drawing, keeping its
 * text and caret; with no drawing to take it, the edit is written into the table's text.
 */
function carryOver(view: EditorView, edit: CellEdit, was: Live): void {
  const text = cellText(edit.el);
  const dom = view.dom.isConnected ? nearestTable(view, was.widget.from) : null;
  const now = dom?.live;
  const cell = now && mapCell(was.model, now.model, edit.row, edit.col);
  const focus = document.activeElement;
  const elsewhere = focus && focus !== document.body && !view.dom.contains(focus);
  if (dom && now && cell && !elsewhere) {
    now.widget.edit(view, dom, cell[0], cell[1], false, { text, caret: edit.caret, before: edit.before });
    return;
  }
  if (text === edit.before) return;
  const found = tableAround(view, dom ? widgetPos(view, dom, was.widget.from) : was.widget.from);
  const model = found && parseTable(found.text);
  const target = model && mapCell(was.model, model, edit.row, edit.col);
  const next = model && target && applyTableOp(model, { op: 'setCell', row: target[0], col: target[1], text });
  if (!found || !next) {
    console.warn('[table] open cell not written');
    return;
  }
  view.dispatch({ changes: { from: found.at, to: found.at + found.text.length, insert: writeTable(next) }, userEvent: 'input' });
}

function fillCell(el: HTMLElement, source: string): void {
  const r = renderNow(source, { inline: true });
  if (r) el.innerHTML = r.html;
  else {
    el.textContent = source;
    loadRenderer().then(
      () => {
        const later = renderNow(source, { inline: true });
        if (later && el.isConnected && !el.isContentEditable) el.innerHTML = later.html;
      },
      // without the renderer the cell keeps its source text
      () => {},
    );
  }
}

const ALIGN_STYLE: Record<string, string> = { left: 'left', center: 'center', right: 'right' };

export class TableWidget extends WidgetType {
  constructor(
    readonly source: string,
    readonly from: number,
    readonly width: number,
  ) {
    super();
  }
  eq(other: TableWidget) {
    return other.source === this.source && other.width === this.width;
  }
  /** Keeps a drawing that shows this table already (the width does not change how it is drawn). */
  updateDOM(dom: HTMLElement): boolean {
    const live = (dom as TableDom).live;
    const model = parseTable(this.source);
    if (!live || !model) return false;
    const edit = active.get(live.view);
    const open = edit && !edit.done && edit.dom === dom ? ([edit.row, edit.col] as [number, number]) : null;
    if (!drawnAlike(live.model, model, open)) return false;
    live.widget = this;
    live.model = model;
    return true;
  }
  get estimatedHeight() {
    return 32 * (this.source.split('\n').length - 1) + 8;
  }
  ignoreEvent() {
    return true;
  }
  destroy(dom: HTMLElement) {
    const live = (dom as TableDom).live;
    const edit = live && active.get(live.view);
    if (!live || !edit || edit.done || edit.dom !== dom) return;
    // The editor is amid its update here: the edit moves on once it has drawn the new table.
    edit.done = true;
    active.delete(live.view);
    queueMicrotask(() => carryOver(live.view, edit, live));
  }
  toDOM(view: EditorView): HTMLElement {
    const model = parseTable(this.source);
    const dom = document.createElement('div');
    dom.className = 'cm-live-block cm-live-table';
    dom.setAttribute('contenteditable', 'false');
    if (!model) {
      dom.textContent = this.source;
      return dom;
    }
    const live: Live = { view, widget: this, model };
    (dom as TableDom).live = live;
    const table = document.createElement('table');
    const cols = model.align.length;
    model.rows.forEach((row, r) => {
      const tr = document.createElement('tr');
      tr.dataset.row = String(r);
      for (let c = 0; c < cols; c++) {
        const cell = document.createElement(r === 0 ? 'th' : 'td');
        cell.dataset.row = String(r);
        cell.dataset.col = String(c);
        const align = model.align[c];
        if (align) cell.style.textAlign = ALIGN_STYLE[align]!;
        fillCell(cell, row[c] ?? '');
        tr.append(cell);
      }
      (r === 0 ? (table.tHead ?? table.createTHead()) : (table.tBodies[0] ?? table.createTBody())).append(tr);
    });
    dom.append(table);
    const addCol = document.createElement('button');
    addCol.type = 'button';
    addCol.className = 'cm-live-table-add-col';
    addCol.textContent = '+';
    addCol.title = t('editor.table.addColumn');
    const addRow = document.createElement('button');
    addRow.type = 'button';
    addRow.className = 'cm-live-table-add-row';
    addRow.textContent = '+';
    addRow.title = t('editor.table.addRow');
    dom.append(addCol, addRow);
    (dom as TableDom).openCell = (row, col, select) => live.widget.edit(view, dom, row, col, select);
    const change = (op: TableOp) => {
      flushCell(view);
      writeOp(view, live.widget, dom, op);
    };
    addCol.addEventListener('mousedown', (e) => e.preventDefault());
    addRow.addEventListener('mousedown', (e) => e.preventDefault());
    addCol.addEventListener('click', () => change({ op: 'insertColumn', col: live.model.align.length - 1, after: true }));
    addRow.addEventListener('click', () => change({ op: 'insertRow', row: live.model.rows.length - 1, below: true }));

    let drag: { start: number; end: number } | null = null;
    dom.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      const cell = (e.target as Element).closest<HTMLElement>('td, th');
      if (!cell) {
        if (!(e.target as Element).closest('button')) flushCell(view);
        return;
      }
      if (cell.isContentEditable) return;
      e.preventDefault();
      drag = { start: Number(cell.dataset.row), end: Number(cell.dataset.row) };
      const up = (ev: MouseEvent) => {
        document.removeEventListener('mouseup', up, true);
        const d = drag;
        drag = null;
        for (const tr of dom.querySelectorAll('tr.cm-live-table-rows')) tr.classList.remove('cm-live-table-rows');
        if (d && d.start !== d.end) askRows(view, live.widget, dom, Math.min(d.start, d.end), Math.max(d.start, d.end), ev);
        else live.widget.edit(view, dom, Number(cell.dataset.row), Number(cell.dataset.col));
      };
      document.addEventListener('mouseup', up, true);
    });
    dom.addEventListener('mouseover', (e) => {
      const cell = (e.target as Element).closest<HTMLElement>('td, th');
      if (!drag || !cell) return;
      drag.end = Number(cell.dataset.row);
      const [a, b] = [Math.min(drag.start, drag.end), Math.max(drag.start, drag.end)];
      for (const tr of dom.querySelectorAll<HTMLElement>('tr')) tr.classList.toggle('cm-live-table-rows', a !== b && Number(tr.dataset.row) >= a && Number(tr.dataset.row) <= b);
    });
    dom.addEventListener('contextmenu', (e) => {
      const cell = (e.target as Element).closest<HTMLElement>('td, th');
      if (!cell) return;
      e.preventDefault();
      if (cell.isContentEditable) showMenu(e.clientX, e.clientY, cellMenu(cell));
      else showMenu(e.clientX, e.clientY, tableMenu(live.model, Number(cell.dataset.row), Number(cell.dataset.col), change));
    });
    return dom;
  }

  /**
   * Opens a cell for editing in place; `carry` brings an edit over from a replaced drawing, with
   * its text, caret and the text the document held for the cell.
   */
  edit(
    view: EditorView,
    dom: TableDom,
    row: number,
    col: number,
    select = false,
    carry?: { text: string; caret: Caret; before: string },
  ): void {
    flushCell(view);
    const live = dom.live!;
    const el = dom.querySelector<HTMLElement>(`[data-row="${row}"][data-col="${col}"]`);
    if (!el) return;
    const source = live.model.rows[row]?.[col] ?? '';
    // Carried over, the cell shows what was typed and not yet written, else what the document holds.
    const text = carry && carry.text !== carry.before ? carry.text : source;
    el.textContent = text;
    el.setAttribute('contenteditable', 'plaintext-only');
    if (el.contentEditable !== 'plaintext-only') el.setAttribute('contenteditable', 'true');
    el.classList.add('cm-live-table-editing');
    el.setAttribute('aria-label', t('editor.table.cell'));
    const caret: Caret = carry ? carry.caret : [select ? 0 : text.length, text.length];
    const edit: CellEdit = { dom, row, col, el, before: source, done: false, caret };
    active.set(view, edit);
    el.focus();
    setCaret(el, caret);
    const track = () => {
      edit.caret = caretIn(el) ?? edit.caret;
    };
    // The edit is handed in when the focus has really left the cell (the editor may move the
    // selection for a moment); typing into it again takes the edit up again.
    el.addEventListener('blur', () =>
      setTimeout(() => {
        if (document.activeElement !== el && !edit.done) flushCell(view);
      }, 0),
    );
    const resume = () => {
      if (!edit.done || !el.isConnected) return;
      edit.done = false;
      active.set(view, edit);
    };
    el.addEventListener('input', () => {
      resume();
      track();
    });
    el.addEventListener('keyup', track);
    el.addEventListener('mouseup', track);
    el.addEventListener('keydown', (e) => {
      resume();
      live.widget.cellKey(view, dom, edit, e);
    });
  }

  private cellKey(view: EditorView, dom: HTMLElement, edit: CellEdit, e: KeyboardEvent): void {
    const model = (dom as TableDom).live!.model;
    const mod = e.metaKey || e.ctrlKey;
    const rows = model.rows.length;
    const cols = model.align.length;
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      const next = edit.row + (e.shiftKey ? -1 : 1);
      flushCell(view);
      if (next >= rows) leaveBelow(view, this.source, widgetPos(view, dom, this.from), edit);
      else if (next >= 0) reopen(view, this.from, next, edit.col);
    } else if (e.key === 'Tab') {
      e.preventDefault();
      let r = edit.row;
      let c = edit.col + (e.shiftKey ? -1 : 1);
      if (c >= cols) {
        r++;
        c = 0;
      } else if (c < 0) {
        r--;
        c = cols - 1;
      }
      if (r < 0) return;
      flushCell(view);
      if (r >= rows) {
        // Past the last cell a row is appended.
        const latest = currentWidgetSource(view, dom) ?? this.source;
        const m = parseTable(latest);
        const at = locate(view, latest, widgetPos(view, dom, this.from));
        const next = m && applyTableOp(m, { op: 'insertRow', row: m.rows.length - 1, below: true });
        if (at === null || !next) return;
        view.dispatch({ changes: { from: at, to: at + latest.length, insert: writeTable(next) }, userEvent: 'input' });
      }
      reopen(view, this.from, r, c);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      flushCell(view);
      view.focus();
    } else if (mod && !e.altKey && ['b', 'i', 'k'].includes(e.key.toLowerCase())) {
      e.preventDefault();
      formatInCell(edit.el, e.key.toLowerCase() as 'b' | 'i' | 'k');
    }
  }
}

function currentWidgetSource(view: EditorView, dom: HTMLElement): string | null {
  const pos = widgetPos(view, dom, -1);
  if (pos < 0) return null;
  const line = view.state.doc.lineAt(pos);
  let end = line.number;
  while (end < view.state.doc.lines && view.state.doc.line(end + 1).text.trim()) end++;
  return view.state.sliceDoc(line.from, view.state.doc.line(end).to);
}

/** Opens a cell of the table nearest `near` once the editor has drawn the new table. */
function reopen(view: EditorView, near: number, row: number, col: number): void {
  const open = (): boolean => {
    nearestTable(view, near)?.openCell?.(row, col, true);
    const cell = document.activeElement as HTMLElement | null;
    return !!cell?.classList.contains('cm-live-table-editing') && cell.dataset.row === String(row) && cell.dataset.col === String(col);
  };
  // At once when the editor has drawn the table already, so that keys typed right after the
  // move land in the new cell; else once it has (the syntax tree the table is drawn from can
  // take a few frames on a busy machine), unless the user went somewhere else meanwhile.
  if (open()) return;
  let frames = 0;
  const retry = () => {
    const focus = document.activeElement;
    const elsewhere = focus && focus !== document.body && !view.dom.contains(focus);
    if (elsewhere || open() || ++frames >= REOPEN_FRAMES) return;
    requestAnimationFrame(retry);
  };
  requestAnimationFrame(retry);
}

const REOPEN_FRAMES = 60;

/** Puts the caret below the table, re-using up to two blank lines after it, else inserting them. */
function leaveBelow(view: EditorView, source: string, near: number, edit: CellEdit): void {
  const latest = currentWidgetSource(view, edit.dom) ?? source;
  const at = locate(view, latest, near);
  if (at === null) return;
  const doc = view.state.doc;
  const end = at + latest.length;
  const last = doc.lineAt(end).number;
  let blanks = 0;
  while (blanks < 2 && last + blanks < doc.lines && !doc.line(last + blanks + 1).text.trim()) blanks++;
  if (blanks === 2) view.dispatch({ selection: EditorSelection.cursor(doc.line(last + 2).from) });
  else {
    const from = blanks ? doc.line(last + blanks).to : end;
    const insert = '\n'.repeat(2 - blanks);
    view.dispatch({ changes: { from, insert }, selection: EditorSelection.cursor(from + insert.length), userEvent: 'input' });
  }
  view.focus();
}

function formatInCell(el: HTMLElement, key: 'b' | 'i' | 'k'): void {
  const text = el.textContent ?? '';
  const sel = window.getSelection();
  let a = text.length;
  let b = text.length;
  if (sel && sel.rangeCount && el.contains(sel.anchorNode)) {
    const r = sel.getRangeAt(0);
    const pre = document.createRange();
    pre.selectNodeContents(el);
    pre.setEnd(r.startContainer, r.startOffset);
    a = pre.toString().length;
    b = a + r.toString().length;
  }
  const mark = key === 'b' ? '**' : key === 'i' ? '*' : null;
  const inner = text.slice(a, b);
  let next: string;
  let caretFrom: number;
  let caretTo: number;
  if (mark) {
    const wrapped = text.slice(a - mark.length, a) === mark && text.slice(b, b + mark.length) === mark;
    if (wrapped) {
      next = text.slice(0, a - mark.length) + inner + text.slice(b + mark.length);
      caretFrom = a - mark.length;
      caretTo = b - mark.length;
    } else {
      next = text.slice(0, a) + mark + inner + mark + text.slice(b);
      caretFrom = a + mark.length;
      caretTo = b + mark.length;
    }
  } else {
    next = text.slice(0, a) + `[${inner}](url)` + text.slice(b);
    caretFrom = a + inner.length + 3;
    caretTo = caretFrom + 3;
  }
  el.textContent = next;
  const node = el.firstChild ?? el;
  const range = document.createRange();
  range.setStart(node, Math.min(caretFrom, next.length));
  range.setEnd(node, Math.min(caretTo, next.length));
  sel?.removeAllRanges();
  sel?.addRange(range);
}

function cellMenu(el: HTMLElement): MenuItem[] {
  const exec = (cmd: string) => () => {
    el.focus();
    document.execCommand(cmd);
  };
  return [
    {
      kind: 'strip',
      items: [
        { label: t('editor.menu.bold'), icon: 'B', run: () => formatInCell(el, 'b') },
        { label: t('editor.menu.italic'), icon: 'I', run: () => formatInCell(el, 'i') },
        { label: t('editor.menu.link'), icon: '🔗', run: () => formatInCell(el, 'k') },
      ],
    },
    { label: t('editor.menu.cut'), run: exec('cut') },
    { label: t('editor.menu.copy'), run: exec('copy') },
    {
      label: t('editor.menu.paste'),
      run: () => {
        el.focus();
        void navigator.clipboard?.readText().then((text) => document.execCommand('insertText', false, text.replace(/\n/g, ' ')));
      },
    },
    { label: t('editor.menu.selectAll'), run: () => window.getSelection()?.selectAllChildren(el) },
  ];
}

function tableMenu(model: TableModel, row: number, col: number, change: (op: TableOp) => void): MenuItem[] {
  const rows = model.rows.length;
  const cols = model.align.length;
  const items: MenuItem[] = [];
  if (row > 0) items.push({ label: t('editor.table.rowAbove'), run: () => change({ op: 'insertRow', row, below: false }) });
  items.push({ label: t('editor.table.rowBelow'), run: () => change({ op: 'insertRow', row, below: true }) });
  items.push({ label: t('editor.table.colBefore'), run: () => change({ op: 'insertColumn', col, after: false }) });
  items.push({ label: t('editor.table.colAfter'), run: () => change({ op: 'insertColumn', col, after: true }) });
  const rowItems: MenuItem[] = [];
  if (row > 1) rowItems.push({ label: t('editor.table.moveUp'), run: () => change({ op: 'moveRow', row, to: row - 1 }) });
  if (row > 0 && row < rows - 1) rowItems.push({ label: t('editor.table.moveDown'), run: () => change({ op: 'moveRow', row, to: row + 1 }) });
  if (row > 0) rowItems.push({ label: t('editor.table.delete'), run: () => change({ op: 'deleteRow', row }) });
  if (model.rows[row] && model.rows[row]!.length < cols) rowItems.push({ label: '⇥', run: () => change({ op: 'padRow', row }) });
  const align = (a: Align, key: string): MenuItem => ({ label: t(key), run: () => change({ op: 'alignColumn', col, align: a }) });
  const colItems: MenuItem[] = [];
  if (col > 0) colItems.push({ label: t('editor.table.moveLeft'), run: () => change({ op: 'moveColumn', col, to: col - 1 }) });
  if (col < cols - 1) colItems.push({ label: t('editor.table.moveRight'), run: () => change({ op: 'moveColumn', col, to: col + 1 }) });
  colItems.push(align('left', 'editor.table.alignLeft'), align('center', 'editor.table.alignCenter'), align('right', 'editor.table.alignRight'));
  if (cols > 1) colItems.push({ label: t('editor.table.delete'), run: () => change({ op: 'deleteColumn', col }) });
  if (rowItems.length) items.push({ kind: 'separator' }, { kind: 'submenu', label: t('editor.table.row'), items: rowItems });
  items.push({ kind: 'submenu', label: t('editor.table.column'), items: colItems });
  return items;
}

function askRows(view: EditorView, widget: TableWidget, dom: HTMLElement, a: number, b: number, e: MouseEvent): void {
  const ask = view.state.facet(askCallback);
  if (!ask) return;
  const at = locate(view, widget.source, widgetPos(view, dom, widget.from));
  if (at === null) return;
  const lines = widget.source.split('\n');
  // Row 0 is the header line; body row r is line r + 1 (after the alignment line).
  const index = (r: number) => (r === 0 ? 0 : r + 1);
  const text = lines.slice(index(a), index(b) + 1).join('\n');
  ask({ text, line: view.state.doc.lineAt(at).number + index(a), x: e.clientX, y: e.clientY - 8 });
}
