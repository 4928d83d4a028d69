// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import i18next from 'i18next';
import { EditorSelection, EditorState, type Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { undo } from '@codemirror/commands';
import { SearchQuery } from '@codemirror/search';
import { forceParsing } from '@codemirror/language';
import { initI18n } from '../../i18n';
import { createLiveEditor, documentOf, lineSeparator, type LiveEditorHandle, type Merge3 } from './editorView';
import { liveBlocks, setContentWidth, setFocus, toggleFold } from './blockState';
import { matchCount } from './findBar';
import { referenceLabels, referenceLabelsOf } from './inlinePreview';
import { addTail } from './keys';
import { flushCell } from './tableWidget';

initI18n(i18next, '');
// jsdom has no layout: an editor's measure in a frame finds no text boxes.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;

let editors: LiveEditorHandle[] = [];
afterEach(() => {
  for (const e of editors) e.view.destroy();
  editors = [];
  document.body.replaceChildren();
});

function editor(text: string, onChange: (t: string) => void = () => {}, merge: Merge3 = (_b, mine) => ({ text: mine, conflicts: [] })) {
  const parent = document.createElement('div');
  document.body.append(parent);
  const handle = createLiveEditor({ parent, text, onChange, merge });
  // The parser works to a time budget; a busy machine must not leave lines unparsed.
  forceParsing(handle.view, handle.view.state.doc.length, 10_000);
  editors.push(handle);
  return handle;
}

function focused(text: string, caret: number) {
  const h = editor(text);
  h.view.dispatch({ effects: setFocus.of(true), selection: EditorSelection.cursor(caret) });
  return h;
}

const lines = (h: LiveEditorHandle) => [...h.view.contentDOM.querySelectorAll('.cm-line')].map((l) => l.textContent);
const key = (h: LiveEditorHandle, name: string, opts: KeyboardEventInit = {}) =>
  h.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...opts }));
const type = (h: LiveEditorHandle, text: string) => {
  const { from, to } = h.view.state.selection.main;
  const insert = () => h.view.state.update({ changes: { from, to, insert: text }, selection: EditorSelection.cursor(from + text.length), userEvent: 'input.type' });
  for (const handler of h.view.state.facet(EditorView.inputHandler)) if (handler(h.view, from, to, text, insert)) return;
  h.view.dispatch(insert() as Transaction);
};

describe('inline preview', () => {
  it('shows a bold word without its asterisks until the caret is on its line', () => {
    const h = focused('say **hello** now\n\nother', 20);
    expect(lines(h)[0]).toBe('say hello now');
    expect(h.view.contentDOM.querySelector('.cm-live-strong')!.textContent).toBe('hello');
    h.view.dispatch({ selection: EditorSelection.cursor(2) });
    expect(lines(h)[0]).toBe('say **hello** now');
  });

  it('hides the marks of every line while the editor has no focus', () => {
    const h = editor('# Title\n\n- item\n\n> quote');
    expect(lines(h)).toEqual(['Title', '', '•item', '', 'quote']);
  });

  it('hides a reference link only when its label is defined in the document', () => {
    const defined = focused('see [docs][d] here\n\n[d]: https://e.com', 0);
    defined.view.dispatch({ selection: EditorSelection.cursor(defined.view.state.doc.length) });
    expect(lines(defined)[0]).toBe('see docs here');
    expect(defined.view.contentDOM.querySelector('.cm-live-link')!.getAttribute('title')).toBeTruthy();
    const undefinedRef = focused('see [docs][d] here\n\nend', 22);
    expect(lines(undefinedRef)[0]).toBe('see [docs][d] here');
    expect(undefinedRef.view.contentDOM.querySelector('.cm-live-link')).toBeNull();
  });

  it('reads the reference labels once per text that may define them', () => {
    let state = EditorState.create({ doc: 'see [docs][d]\n\n[D]:  https://e.com\nend', extensions: [referenceLabels] });
    const first = referenceLabelsOf(state);
    expect([...first]).toEqual(['d']);
    expect(referenceLabelsOf(state)).toBe(first);
    const edit = (from: number, to: number, insert: string) => (state = state.update({ changes: { from, to, insert } }).state);
    // A change away from reference lines keeps what was read.
    const before = state;
    edit(0, 0, 'I ');
    expect(referenceLabelsOf(state)).toBe(first);
    // A new definition, a definition removed, a line joined onto one: read again, the earlier state keeps its labels.
    edit(state.doc.length, state.doc.length, '\n[Two  Words]: x');
    expect([...referenceLabelsOf(state)].sort()).toEqual(['d', 'two words']);
    const line = state.doc.line(3);
    edit(line.from, line.to + 1, '');
    expect([...referenceLabelsOf(state)]).toEqual(['two words']);
    edit(state.doc.line(3).to, state.doc.line(3).to + 1, ' ');
    expect([...referenceLabelsOf(state)]).toEqual([]);
    expect(referenceLabelsOf(before)).toBe(first);
  });

  it.each([
    ['a [site](https://e.com) b', 'a site b', 2],
    ['a [site](https://e.com "T") b', 'a site b', 2],
    ['***both*** x', 'both x', 2],
    ['**bold** and *it*', 'bold and it', 4],
    ['# Title *x*', 'Title x', 3],
  ])('draws the hidden marks of %j that touch as one element', (text, shown, elements) => {
    const h = editor(`${text}\n\nend`);
    const line = h.view.contentDOM.querySelector('.cm-line')!;
    expect(line.textContent).toBe(shown);
    expect(line.querySelectorAll('span:not([class]):empty')).toHaveLength(elements);
  });

  it('shows inline links by their text and formulas rendered, but not "$5 and $6"', () => {
    const text = 'a [site](https://e.com "T") b\n\n$x^2$ and $5 and $6\n\nend';
    const h = focused(text, text.length);
    expect(lines(h)[0]).toBe('a site b');
    expect(h.view.contentDOM.querySelectorAll('.cm-live-math')).toHaveLength(1);
    expect(lines(h)[2]).toContain('and $5 and $6');
  });

  it.each([
    ['> [!warning] Mind\n> body\n\nend', 'sand', 'Mind'],
    ['> [!warning]\n> body\n\nend', 'sand', 'Warning'],
    ['> [!tip]\n> body\n\nend', 'green', 'Tip'],
  ])('draws %j as a %s callout titled %s', (text, colour, title) => {
    const h = focused(text, text.length);
    const head = h.view.contentDOM.querySelector('.cm-line')!;
    expect(head.classList).toContain(`cm-live-callout-${colour}`);
    expect(head.classList).toContain('cm-live-callout-title');
    expect(head.textContent).toBe(title);
  });

  it('turns task boxes into checkboxes whose click writes the mark', () => {
    const h = focused('- [ ] todo\n\nend', 14);
    const box = h.view.contentDOM.querySelector<HTMLInputElement>('input.cm-live-task')!;
    box.click();
    expect(h.view.state.doc.line(1).text).toBe('- [x] todo');
  });
});

describe('toggles and folding', () => {
  const text = '> [!toggle]- Details\n> first\n> second\n\nafter';

  it('starts a "-" toggle closed and opens it when the keyboard moves the caret into its body', () => {
    const h = focused(text, text.length);
    expect(lines(h)).not.toContain('first');
    h.view.dispatch({ selection: EditorSelection.cursor(h.view.state.doc.line(2).from + 3), userEvent: 'select' });
    expect(lines(h)).toContain('first');
    expect(lines(h)).toContain('second');
  });

  it('keeps a pointer selection from opening it, and closing moves the caret to the head line', () => {
    const h = focused(text.replace('- Details', '+ Details'), text.length);
    expect(lines(h)).toContain('first');
    h.view.dispatch({ selection: EditorSelection.cursor(h.view.state.doc.line(2).from + 4) });
    const key = h.view.state.field(liveBlocks).quotes[0]!;
    toggleFold(h.view, `${h.view.state.doc.line(key.head).from}:toggle+`);
    expect(lines(h)).not.toContain('first');
    expect(h.view.state.selection.main.head).toBe(h.view.state.doc.line(1).to);
  });

  it('hides the prefixes of a toggle and shows the placeholder for an empty title', () => {
    const h = focused('> [!toggle]+\n> body\n\nafter', 25);
    const shown = lines(h);
    expect(shown[0]).toBe(i18next.t('editor.menu.toggle'));
    expect(shown[1]).toBe('body');
  });
});

describe('rendered blocks', () => {
  const text = 'intro\n\n```js\nlet a = 1;\n```\n\n$$\nx\n$$\n\nend';

  it('are rendered unless a caret is inside them while focused', () => {
    const h = focused(text, 0);
    expect(h.view.contentDOM.querySelectorAll('.cm-live-block')).toHaveLength(2);
    h.view.dispatch({ selection: EditorSelection.cursor(text.indexOf('let')) });
    expect(h.view.contentDOM.querySelectorAll('.cm-live-block')).toHaveLength(1);
    expect(lines(h)).toContain('let a = 1;');
    // The fences stay hidden while the caret is on a content line.
    expect(lines(h)).not.toContain('```js');
    expect(h.view.contentDOM.querySelector('.cm-live-codeline-first')!.textContent).toBe('let a = 1;');
  });

  it('stay rendered when a range selection from outside reaches them', () => {
    const h = focused(text, 0);
    h.view.dispatch({ selection: EditorSelection.range(0, text.length) });
    expect(h.view.contentDOM.querySelectorAll('.cm-live-block')).toHaveLength(2);
  });

  it('appear when the parser reaches them after the editor was made', () => {
    // The first parse stops after a few thousand characters; the rest comes from the background.
    const long = 'A paragraph of filler text.\n\n'.repeat(400) + '```js\nlet late = 1;\n```\n';
    const parent = document.createElement('div');
    document.body.append(parent);
    const h = createLiveEditor({ parent, text: long, onChange: () => {}, merge: (_b, mine) => ({ text: mine, conflicts: [] }) });
    editors.push(h);
    expect(h.view.state.field(liveBlocks).blocks).toHaveLength(0);
    forceParsing(h.view, long.length, 10_000);
    expect(h.view.state.field(liveBlocks).blocks.map((b) => b.kind)).toEqual(['code']);
  });

  it('are sized by the content width, which alone leaves a text without them as it was drawn', () => {
    const widths = (h: LiveEditorHandle) => {
      const out: number[] = [];
      for (const it = h.view.state.field(liveBlocks).decorations.iter(); it.value; it.next()) {
        const w = it.value.spec.widget as { width?: number } | undefined;
        if (w?.width !== undefined) out.push(w.width);
      }
      return out;
    };
    const withBlocks = editor(text);
    withBlocks.view.dispatch({ effects: setContentWidth.of(480) });
    expect(widths(withBlocks)).toEqual([480, 480]);

    const plain = editor('say **hello** now');
    const before = plain.view.state.field(liveBlocks);
    const strong = plain.view.contentDOM.querySelector('.cm-live-strong');
    plain.view.dispatch({ effects: setContentWidth.of(480) });
    const after = plain.view.state.field(liveBlocks);
    expect(after.width).toBe(480);
    expect(after.decorations).toBe(before.decorations);
    expect(plain.view.contentDOM.querySelector('.cm-live-strong')).toBe(strong);
    // A block typed later is sized by the width already known.
    plain.view.dispatch({ changes: { from: plain.view.state.doc.length, insert: '\n\n$$\nx\n$$\n' } });
    forceParsing(plain.view, plain.view.state.doc.length, 10_000);
    expect(widths(plain)).toEqual([480]);
  });

  it('render again when the editor loses focus', () => {
    const h = focused(text, text.indexOf('let'));
    h.view.dispatch({ effects: setFocus.of(false) });
    expect(h.view.contentDOM.querySelectorAll('.cm-live-block')).toHaveLength(2);
  });
});

describe('tables', () => {
  it('edit a cell in place and write it when the edit is handed in', () => {
    const onChange = vi.fn();
    const h = editor('| a | b |\n|---|---|\n| 1 | 2 |\n', onChange);
    const table = h.view.contentDOM.querySelector<HTMLElement & { openCell?: (r: number, c: number) => void }>('.cm-live-table')!;
    table.openCell!(1, 1);
    const cell = table.querySelector<HTMLElement>('[data-row="1"][data-col="1"]')!;
    cell.textContent = 'two';
    flushCell(h.view);
    expect(h.view.state.doc.toString()).toBe('| a | b |\n| --- | --- |\n| 1 | two |\n');
    expect(onChange).toHaveBeenCalledWith('| a | b |\n| --- | --- |\n| 1 | two |\n');
  });

  type CellTable = HTMLElement & { openCell?: (r: number, c: number, select?: boolean) => void };
  /** Opens a cell and types into it as a user would: the keys go wherever the focus is. */
  const openAndType = (h: LiveEditorHandle, row: number, col: number, text: string) => {
    h.view.contentDOM.querySelector<CellTable>('.cm-live-table')!.openCell!(row, col);
    typeInFocus(text);
  };
  const typeInFocus = (text: string) => {
    const el = document.activeElement as HTMLElement;
    el.textContent += text;
    window.getSelection()!.setBaseAndExtent(el.firstChild!, el.textContent!.length, el.firstChild!, el.textContent!.length);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const openCell = () => {
    const el = document.activeElement as HTMLElement;
    return el.classList.contains('cm-live-table-editing') ? { row: Number(el.dataset.row), col: Number(el.dataset.col), text: el.textContent } : null;
  };

  it.each<[string, (h: LiveEditorHandle) => void]>([
    ['a new content width', (h) => h.view.dispatch({ effects: setContentWidth.of(h.view.state.field(liveBlocks).width + 100) })],
    ['the editor losing and taking the focus', (h) => h.view.dispatch({ effects: setFocus.of(false) }, { effects: setFocus.of(true) })],
    ['a selection moved elsewhere', (h) => h.view.dispatch({ selection: EditorSelection.cursor(h.view.state.doc.length) })],
    ['text typed above the table', (h) => h.view.dispatch({ changes: { from: 0, insert: 'intro ' } })],
    ['the host writing the open cell before a save', (h) => h.flushPending()],
  ])('keep an open cell with its focus and keys across %s', (_name, redraw) => {
    const h = editor('top\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nend');
    openAndType(h, 1, 1, 'tw');
    redraw(h);
    expect(openCell()).toEqual({ row: 1, col: 1, text: '2tw' });
    typeInFocus('o');
    flushCell(h.view);
    expect(h.view.state.doc.toString()).toMatch(/^(intro )?top\n\n\| a \| b \|\n\| --- \| --- \|\n\| 1 \| 2two \|\n\nend$/);
  });

  it('keep an open cell and its unwritten text when the table changes around it', async () => {
    const h = editor('| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nend');
    openAndType(h, 2, 1, 'x');
    // An outside change to another cell and a row put in above the open one.
    h.view.dispatch({ changes: [{ from: 22, to: 23, insert: 'one' }, { from: 20, insert: '| 0 | 0 |\n' }] });
    // The edit moves into the new drawing once the editor has finished its update, before any key.
    await Promise.resolve();
    expect(h.view.state.doc.toString()).toBe('| a | b |\n|---|---|\n| 0 | 0 |\n| one | 2 |\n| 3 | 4 |\n\nend');
    expect(openCell()).toEqual({ row: 3, col: 1, text: '4x' });
    typeInFocus('y');
    flushCell(h.view);
    expect(h.view.state.doc.toString()).toBe('| a | b |\n| --- | --- |\n| 0 | 0 |\n| one | 2 |\n| 3 | 4xy |\n\nend');
  });

  it('write an open cell before merging an outside change, and keep it open', async () => {
    // Their text past the table, ours up to it.
    const merge = (_base: string, mine: string, theirs: string) => ({ text: mine.split('\n\n')[0] + '\n\n' + theirs.split('\n\n')[1], conflicts: [] });
    const h = editor('| a |\n|---|\n| 1 |\n\nend', () => {}, merge);
    openAndType(h, 1, 0, '2');
    h.mergeExternal('| a |\n|---|\n| 1 |\n\nend', '| a |\n|---|\n| 1 |\n\nthe end');
    expect(h.view.state.doc.toString()).toBe('| a |\n| --- |\n| 12 |\n\nthe end');
    await Promise.resolve();
    expect(openCell()).toEqual({ row: 1, col: 0, text: '12' });
  });

  it('end cleanly when a line is typed directly under them', () => {
    const h = focused('| a |\n|---|\n| 1 |\n', 18);
    type(h, 'x');
    expect(h.view.state.doc.toString()).toBe('| a |\n|---|\n| 1 |\n\nx');
  });
});

describe('the document end', () => {
  it('gets a temporary blank tail after a table, removed again when the caret leaves it', async () => {
    const onChange = vi.fn();
    const h = editor('| a |\n|---|\n| 1 |', onChange);
    h.view.focus();
    h.view.dispatch({ effects: setFocus.of(true) });
    expect(addTail(h.view)).toBe(true);
    expect(h.view.state.doc.toString()).toBe('| a |\n|---|\n| 1 |\n\n');
    expect(h.view.state.selection.main.head).toBe(h.view.state.doc.length);
    h.view.dispatch({ selection: EditorSelection.cursor(0) });
    await Promise.resolve();
    expect(h.view.state.doc.toString()).toBe('| a |\n|---|\n| 1 |');
    expect(onChange).not.toHaveBeenCalled();
    // Nothing of it is in the undo history.
    expect(undo(h.view)).toBe(false);
  });

  it('adds one line break after a closed fence and none after a paragraph', () => {
    const h = editor('```\nx\n```');
    expect(addTail(h.view)).toBe(true);
    expect(h.view.state.doc.toString()).toBe('```\nx\n```\n');
    expect(addTail(editor('just text').view)).toBe(false);
  });
});

describe('typing and keys', () => {
  it('wraps a selection in a typed mark character', () => {
    const h = focused('say hello', 0);
    h.view.dispatch({ selection: EditorSelection.range(4, 9) });
    type(h, '=');
    expect(h.view.state.doc.toString()).toBe('say =hello=');
    type(h, '=');
    expect(h.view.state.doc.toString()).toBe('say ==hello==');
  });

  it('ends a list with Enter on an empty item and continues it otherwise', () => {
    const h = focused('- a', 3);
    key(h, 'Enter');
    expect(h.view.state.doc.toString()).toBe('- a\n- ');
    key(h, 'Enter');
    expect(h.view.state.doc.toString()).toBe('- a\n\n');
  });

  it('opens the slash menu at a line start, filters it and runs the choice', () => {
    const h = focused('', 0);
    type(h, '/');
    expect(document.querySelector('.cm-slash-card')).not.toBeNull();
    expect(document.querySelectorAll('.cm-slash-group').length).toBe(4);
    for (const ch of 'divi') type(h, ch);
    expect([...document.querySelectorAll('.cm-slash-row')].map((r) => r.textContent)).toEqual([i18next.t('editor.menu.divider')]);
    key(h, 'Enter');
    expect(h.view.state.doc.toString()).toBe('---');
    expect(document.querySelector('.cm-slash-card')).toBeNull();
  });

  it('does not open the slash menu inside a word, and closes it when nothing matches', () => {
    const h = focused('a', 1);
    type(h, '/');
    expect(document.querySelector('.cm-slash-card')).toBeNull();
    const g = focused('', 0);
    type(g, '/');
    for (const ch of 'zzz') type(g, ch);
    expect(document.querySelector('.cm-slash-card')).toBeNull();
  });
});

describe('the handle and the text', () => {
  it('keeps CRLF line breaks in what it reports', () => {
    const onChange = vi.fn();
    const h = editor('a\r\nb', onChange);
    h.view.dispatch({ changes: { from: 3, insert: 'c' }, userEvent: 'input.type' });
    expect(onChange).toHaveBeenLastCalledWith('a\r\nbc');
  });

  it('merges outside changes without reporting them and clears the undo history', () => {
    const onChange = vi.fn();
    const merge = vi.fn((_base: string, mine: string, theirs: string) => ({ text: mine + theirs.slice(1), conflicts: [] }));
    const h = editor('a', onChange, merge);
    h.view.dispatch({ changes: { from: 1, insert: 'b' }, userEvent: 'input.type' });
    onChange.mockClear();
    const result = h.mergeExternal('a', 'aZ');
    expect(merge).toHaveBeenCalledWith('a', 'ab', 'aZ');
    expect(result.text).toBe('abZ');
    expect(h.view.state.doc.toString()).toBe('abZ');
    expect(onChange).not.toHaveBeenCalled();
    expect(undo(h.view)).toBe(false);
  });
});

describe('find', () => {
  it('counts matches case-insensitively and stops at 1,000', () => {
    const h = editor('Ab ab AB\n'.repeat(400));
    const q = new SearchQuery({ search: 'ab', caseSensitive: false, literal: true });
    h.view.dispatch({ selection: EditorSelection.range(3, 5) });
    expect(matchCount(h.view.state, q)).toEqual({ current: 2, total: 1000, more: true });
    expect(matchCount(editor('x.x').view.state, new SearchQuery({ search: '.', literal: true }))).toEqual({ current: 0, total: 1, more: false });
  });
});

describe('a long note', () => {
  it.each(['a\nb', 'a\r\nb\r\n', 'one\rtwo\nthree', '', '\n\n', 'x\r\ny\rz'])('splits %j into the lines CodeMirror would', (text) => {
    const own = EditorState.create({ doc: documentOf(text, lineSeparator(text)) }).doc;
    const theirs = EditorState.create({ doc: text.includes('\r\n') ? text.replace(/\r\n/g, '\n') : text }).doc;
    expect(own.toJSON()).toEqual(theirs.toJSON());
  });

  const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `Line ${i} ${'with words to fill a wrapped line '.repeat(3)}`).join('\n');
  const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

  it('wraps its lines and draws a screenful at once, not a few lines the first measure must add to', () => {
    const h = editor(paragraphs(300));
    expect(h.view.contentDOM.classList.contains('cm-lineWrapping')).toBe(true);
    // A guess of about 30 characters a wrapped row would draw some 7 of these lines.
    expect(lines(h).length).toBeGreaterThanOrEqual(30);
  });

  it('keeps the window of decorated blocks while the viewport is at the top, and moves it with the viewport', async () => {
    const h = editor(paragraphs(6000));
    const first = h.view.state.field(liveBlocks).window;
    await frame();
    await frame();
    expect(h.view.state.field(liveBlocks).window).toBe(first);
    const far = h.view.state.doc.line(3000).from;
    h.view.dispatch({ effects: EditorView.scrollIntoView(far, { y: 'start' }) });
    await frame();
    await frame();
    const moved = h.view.state.field(liveBlocks).window;
    expect(moved.from).toBeLessThan(far);
    expect(moved.to).toBeGreaterThan(far);
  });
});
