// @vitest-environment jsdom
// Highlights in the read mode of the note pane: marks in a rendered note, CSS highlights over a
// plain text file, the toolbar's refusals and additions, and the list of notes with its orphans.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileAnnotation } from './highlights';

const disk = new Map<string, string>();
vi.mock('../../desktop/workspace', () => ({
  workspace: {
    readFile: vi.fn(async (path: string) => {
      if (!disk.has(path)) throw 'notFound';
      return disk.get(path)!;
    }),
    writeText: vi.fn(async (path: string, content: string) => void disk.set(path, content)),
    listNotes: vi.fn(async () => [...disk.keys()]),
    findNotes: vi.fn(async () => []),
    listTreeFolder: vi.fn(async () => ({ entries: [], more: 0 })),
    list: vi.fn(async () => []),
    stamp: vi.fn(async () => ({ size: 1, modified: 1 })),
    readImage: vi.fn(async () => new ArrayBuffer(8)),
  },
}));
vi.mock('../../desktop/spell', () => ({ spell: { check: async () => Promise.reject('notImplemented'), suggest: async () => [] } }));
vi.mock('../../desktop/web', () => ({ web: { youtubeRelay: async () => null } }));
vi.mock('../../desktop/transport', () => ({ listen: () => () => {}, emit: async () => {}, invoke: async () => null, nativeWindowLabel: () => 'main' }));

Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();
Element.prototype.scrollIntoView ??= () => {};

// The page's named highlights, as the web view keeps them.
class FakeHighlight {
  ranges: Range[];
  constructor(...ranges: Range[]) {
    this.ranges = ranges;
  }
}
const named = new Map<string, FakeHighlight>();
Object.assign(globalThis, { Highlight: FakeHighlight });
const css = ((globalThis as { CSS?: object }).CSS ??= {}) as Record<string, unknown>;
css.escape ??= (s: string) => s.replace(/["\\]/g, '\\$&');
css.highlights = named;
const shown = () => Object.fromEntries([...named].map(([k, h]) => [k, h.ranges.map((r) => r.toString())]));

const { render, testTexts } = await import('../../frame/testing/render');
const { addSourcesTexts } = await import('../texts');
const { sourcesRuntime, resetSourcesRuntimeForTest } = await import('../runtime');
const { resetNotesRuntimeForTest } = await import('../editor/notesRuntime');
const { default: MarkdownFile, MODE_KEY } = await import('../editor/MarkdownFile');
const { connectFileAnnotations, resetFileAnnotationsForTest } = await import('./runtime');

let rows: FileAnnotation[] = [];
const db = {
  listFileAnnotations: vi.fn(async (ws: string, path: string) => rows.filter((r) => r.workspace === ws && r.path === path)),
  putFileAnnotation: vi.fn(async (a: FileAnnotation) => void (rows = [...rows.filter((r) => r.id !== a.id), a])),
  deleteFileAnnotation: vi.fn(async (id: string) => void (rows = rows.filter((r) => r.id !== id))),
  deleteFileAnnotations: vi.fn(async () => {}),
  moveFileAnnotations: vi.fn(async () => {}),
  annotatedFiles: vi.fn(async () => []),
};

const stored = (path: string, quote: string, prefix: string, suffix: string, more: Partial<FileAnnotation> = {}): FileAnnotation => ({
  id: `${path}:${quote}`, workspace: '/ws', path, quote, prefix, suffix, color: 'sage', note: '', createdAt: `2026-01-0${rows.length + 1}T00:00:00Z`, updatedAt: '2026-01-01T00:00:00Z', ...more,
});

beforeEach(() => {
  disk.clear();
  named.clear();
  rows = [];
  localStorage.clear();
  localStorage.setItem(MODE_KEY, 'read');
  resetSourcesRuntimeForTest();
  resetNotesRuntimeForTest();
  resetFileAnnotationsForTest();
  addSourcesTexts(testTexts());
  sourcesRuntime().state.setWorkspace('/ws');
  connectFileAnnotations(db);
});
afterEach(() => {
  resetSourcesRuntimeForTest();
  document.getSelection()?.removeAllRanges();
});

async function pane(path: string, kind: 'note' | 'text' | 'code') {
  const r = await render(<MarkdownFile tabKey={path} kind={kind} active />);
  await vi.waitFor(() => expect(r.container.querySelector('.vz-note-pane[data-mode="read"]:not([aria-busy])')).not.toBeNull(), { timeout: 10000 });
  return r;
}

/** Selects [from, to) of the text node holding `hay` and releases the mouse as a drag would. */
async function select(hay: string, from: string, to: string, endIn?: string) {
  const node = (s: string) => {
    const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) if ((n as Text).data.includes(s)) return n as Text;
    throw new Error(`no text ${s}`);
  };
  const a = node(hay);
  const b = endIn ? node(endIn) : a;
  const range = document.createRange();
  range.setStart(a, a.data.indexOf(from));
  range.setEnd(b, b.data.indexOf(to) + to.length);
  await act(async () => {
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
  });
}

/** The element once it is there. */
const appeared = <T extends Element>(root: ParentNode, selector: string) =>
  vi.waitFor(
    () => {
      const el = root.querySelector<T>(selector);
      if (!el) throw new Error(`no ${selector}`);
      return el;
    },
    { timeout: 10000 },
  );

const toolbarButton = (label: string) => [...document.querySelectorAll<HTMLButtonElement>('.vz-annot-toolbar button')].find((b) => b.textContent === label);
const listRows = (c: HTMLElement) => [...c.querySelectorAll('.vz-file-notes-list li')].map((li) => ({ orphan: li.classList.contains('vz-file-note-orphan'), text: li.textContent }));

describe('highlights in a rendered note', { timeout: 20000 }, () => {
  it('draws stored ones, keeps them on their sentence when the text above grows, and lists the lost ones last, struck through', async () => {
    const note = '# Title\n\nA first paragraph where the cat sleeps.\n\nAnother one.\n';
    disk.set('n.md', note);
    rows = [stored('n.md', 'vanished words', 'no', 'where'), stored('n.md', 'the cat', 'A first paragraph where', 'sleeps.')];
    const r = await pane('n.md', 'note');
    const mark = await appeared<HTMLElement>(r.container, 'mark.varzo-annot');
    expect([mark.textContent, mark.dataset.annotColor]).toEqual(['the cat', 'sage']);
    // The list as the same paint shows it.
    expect(listRows(r.container)).toEqual([
      { orphan: false, text: 'the catLine 3' },
      { orphan: true, text: 'vanished wordsText not found' },
    ]);

    // An outside change pushes the sentence two lines down.
    disk.set('n.md', note.replace('# Title\n', '# Title\n\nA new opening paragraph.\n'));
    await act(async () => void window.dispatchEvent(new Event('focus')));
    await vi.waitFor(() => expect(listRows(r.container)[0]!.text).toBe('the catLine 5'), { timeout: 10000 });
    expect(r.container.querySelector('mark.varzo-annot')!.textContent).toBe('the cat');

    // Enter on a focused mark opens its popover, Escape closes it.
    const moved = r.container.querySelector<HTMLElement>('mark.varzo-annot')!;
    moved.focus();
    await act(async () => moved.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect((await appeared(document, '.vz-annot-popover')).textContent).toContain('the cat');
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(document.querySelector('.vz-annot-popover')).toBeNull();

    // A click on the row opens the popover; deleting removes the row.
    await act(async () => r.container.querySelector<HTMLButtonElement>('.vz-file-notes-list li button')!.click());
    const popover = await appeared(document, '.vz-annot-popover');
    expect(popover.textContent).toContain('Line 5');
    await act(async () => document.querySelector<HTMLButtonElement>('.vz-annot-delete')!.click());
    await vi.waitFor(() => expect(rows.map((a) => a.quote)).toEqual(['vanished words']), { timeout: 10000 });
    expect(r.container.querySelector('mark.varzo-annot')).toBeNull();
    r.unmount();
  });

  it('refuses a selection from a paragraph into a list item, and stores one within a paragraph in the last chosen colour', async () => {
    disk.set('n.md', 'Some words to mark here.\n\n- an item\n');
    localStorage.setItem('varzo.annotColor', 'blush');
    const r = await pane('n.md', 'note');
    await vi.waitFor(() => expect(r.container.querySelector('.vz-note-read li')).not.toBeNull(), { timeout: 10000 });

    await select('Some words', 'words', 'item', 'an item');
    expect(document.querySelector('.vz-annot-refusal')?.textContent).toBe('A highlight has to stay within one paragraph.');
    expect(toolbarButton('Highlight')).toBeUndefined();

    await select('Some words', 'words', 'mark');
    await act(async () => toolbarButton('Note')!.click());
    await vi.waitFor(() => expect(rows).toHaveLength(1), { timeout: 10000 });
    const { offset, ...made } = rows[0]!;
    expect(offset).toBeUndefined();
    expect(made).toMatchObject({ workspace: '/ws', path: 'n.md', quote: 'words to mark', prefix: 'Some', suffix: 'here.', color: 'blush', note: '' });
    await vi.waitFor(() => expect(r.container.querySelector('mark.varzo-annot')?.textContent).toBe('words to mark'), { timeout: 10000 });
    const field = await appeared(document, '.vz-annot-note');
    expect(document.activeElement).toBe(field);
    r.unmount();
  });
});

describe('Chat at a selection in read mode', { timeout: 20000 }, () => {
  it('hands a note passage to the tray as Markdown with its source line and its workspace images', async () => {
    const { quoteTray } = await import('../../shared/quoteTray');
    const tray = { add: vi.fn(), reveal: vi.fn(), attach: vi.fn(async () => {}) };
    quoteTray.set(tray);
    disk.set('notes/n.md', 'Intro.\n\nSee **this** here ![](pics/a.png) and more.\n');
    const r = await pane('notes/n.md', 'note');
    await appeared(r.container, '.vz-note-read strong');
    await select('See ', 'See', 'more.', ' and more.');
    await act(async () => toolbarButton('Chat')!.click());
    expect(tray.add).toHaveBeenCalledWith(
      { source: 'file', path: 'notes/n.md', text: 'See **this** here ![](pics/a.png) and more.', locator: { line: 3 } },
      { lines: true },
    );
    expect(sourcesRuntime().state.get().mentions).toEqual(['notes/pics/a.png']);
    expect(tray.reveal).toHaveBeenCalled();
    quoteTray.set(null);
    r.unmount();
  });
});

describe('highlights in a plain text file', { timeout: 20000 }, () => {
  it('show as named CSS highlights by colour and note, and a new one stores its offset', async () => {
    const text = 'alpha beta\nbeta gamma\nthe end\n';
    disk.set('a.txt', text);
    rows = [stored('a.txt', 'beta', 'alpha beta\n', ' gamma', { offset: 11, note: 'second beta', color: 'sand' })];
    const r = await pane('a.txt', 'text');
    await vi.waitFor(() => expect(shown()).toEqual({ 'varzo-file-sand': ['beta'], 'varzo-file-note': ['beta'] }), { timeout: 10000 });
    const range = (named.get('varzo-file-sand')!.ranges[0]!);
    expect(range.startOffset).toBe(11);
    expect(listRows(r.container)).toEqual([{ orphan: false, text: 'betasecond betaLine 2' }]);

    // Overlapping it is refused; the end line is taken with its offset.
    await select('alpha', 'beta\nbeta', 'beta\nbeta');
    expect(document.querySelector('.vz-annot-refusal')?.textContent).toBe('This selection overlaps a highlight.');
    await select('alpha', 'the', 'end');
    await act(async () => toolbarButton('Highlight')!.click());
    await vi.waitFor(() => expect(rows).toHaveLength(2), { timeout: 10000 });
    expect(rows[1]).toMatchObject({ quote: 'the end', prefix: 'alpha beta\nbeta gamma\n', suffix: '\n', offset: 22, color: 'powder' });
    await vi.waitFor(() => expect(shown()['varzo-file-powder']).toEqual(['the end']), { timeout: 10000 });
    expect(document.getSelection()!.isCollapsed).toBe(true);

    // Leaving read mode takes the highlights off the page.
    await act(async () => r.container.querySelector<HTMLButtonElement>('.vz-note-mode')!.click());
    await vi.waitFor(() => expect(named.size).toBe(0), { timeout: 10000 });
    expect(r.container.querySelector('.vz-file-notes')).toBeNull();
    r.unmount();
  });
});
