// The table widget: a rendered table whose cells are edited in place. A cell edit is written
// into the document when it is left, when the table changes, when the editor goes away, or on
// `flushPending`; every structural change rewrites the whole table text.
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

type CellEdit = { widget: TableWidget; dom: HTMLElement; row: number; col: number; el: HTMLElement; before: string; done: boolean };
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
  const edit = active.get(view);
  if (!edit || edit.done) return;
  edit.done = true;
  active.delete(view);
  const text = cellText(edit.el);
  if (text === edit.before) return;
  edit.before = text;
  const op: TableOp = { op: 'setCell', row: edit.row, col: edit.col, text };
  if (writeOp(view, edit.widget, edit.dom, op)) return;
  setTimeout(() => {
    if (!writeOp(view, edit.widget, edit.dom, op)) console.warn('[table] open cell not written');
  }, 0);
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
  get estimatedHeight() {
    return 32 * (this.source.split('\n').length - 1) + 8;
  }
  ignoreEvent() {
    return true;
  }
  destroy(dom: HTMLElement) {
    const view = EditorView.findFromDOM(dom);
    const edit = view && active.get(view);
    if (view && edit && edit.dom === dom) flushCell(view);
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
    (dom as TableDom).openCell = (row, col, select) => this.edit(view, dom, model, row, col, select);
    const change = (op: TableOp) => {
      flushCell(view);
      writeOp(view, this, dom, op);
    };
    addCol.addEventListener('mousedown', (e) => e.preventDefault());
    addRow.addEventListener('mousedown', (e) => e.preventDefault());
    addCol.addEventListener('click', () => change({ op: 'insertColumn', col: cols - 1, after: true }));
    addRow.addEventListener('click', () => change({ op: 'insertRow', row: model.rows.length - 1, below: true }));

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
        if (d && d.start !== d.end) askRows(view, this, dom, Math.min(d.start, d.end), Math.max(d.start, d.end), ev);
        else this.edit(view, dom, model, Number(cell.dataset.row), Number(cell.dataset.col));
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
      else showMenu(e.clientX, e.clientY, tableMenu(model, Number(cell.dataset.row), Number(cell.dataset.col), change));
    });
    return dom;
  }

  /** Opens a cell for editing in place. */
  edit(view: EditorView, dom: HTMLElement, model: TableModel, row: number, col: number, select = false): void {
    flushCell(view);
    const el = dom.querySelector<HTMLElement>(`[data-row="${row}"][data-col="${col}"]`);
    if (!el) return;
    const before = model.rows[row]?.[col] ?? '';
    el.textContent = before;
    el.setAttribute('contenteditable', 'plaintext-only');
    if (el.contentEditable !== 'plaintext-only') el.setAttribute('contenteditable', 'true');
    el.classList.add('cm-live-table-editing');
    el.setAttribute('aria-label', t('editor.table.cell'));
    const edit: CellEdit = { widget: this, dom, row, col, el, before, done: false };
    active.set(view, edit);
    el.focus();
    const sel = window.getSelection();
    if (sel) {
      sel.selectAllChildren(el);
      if (!select) sel.collapseToEnd();
    }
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
    el.addEventListener('input', resume);
    el.addEventListener('keydown', (e) => {
      resume();
      this.cellKey(view, dom, model, edit, e);
    });
  }

  private cellKey(view: EditorView, dom: HTMLElement, model: TableModel, edit: CellEdit, e: KeyboardEvent): void {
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

type TableDom = HTMLElement & { openCell?: (row: number, col: number, select?: boolean) => void };

/** Opens a cell of the table nearest `near` once the editor has drawn the new table. */
function reopen(view: EditorView, near: number, row: number, col: number): void {
  const open = (): boolean => {
    let best: TableDom | null = null;
    for (const d of view.dom.querySelectorAll<TableDom>('.cm-live-table')) {
      if (best === null || Math.abs(widgetPos(view, d, -1) - near) < Math.abs(widgetPos(view, best, -1) - near)) best = d;
    }
    best?.openCell?.(row, col, true);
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
