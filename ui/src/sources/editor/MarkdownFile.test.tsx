// @vitest-environment jsdom
import { act, Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorView } from '@codemirror/view';

const disk = new Map<string, string>();
const written: [string, string][] = [];
vi.mock('../../desktop/workspace', () => ({
  workspace: {
    readFile: vi.fn(async (path: string) => {
      if (!disk.has(path)) throw 'notFound';
      return disk.get(path)!;
    }),
    writeText: vi.fn(async (path: string, content: string) => {
      written.push([path, content]);
      disk.set(path, content);
      return null;
    }),
    listNotes: vi.fn(async () => [...disk.keys()]),
    findNotes: vi.fn(async () => []),
    listTreeFolder: vi.fn(async () => ({ entries: [], more: 0 })),
    list: vi.fn(async () => []),
    stamp: vi.fn(async () => ({ size: 1, modified: 1 })),
  },
}));
vi.mock('../../desktop/spell', () => ({ spell: { check: async () => Promise.reject('notImplemented'), suggest: async () => [] } }));
vi.mock('../../desktop/web', () => ({ web: { youtubeRelay: async () => null } }));
vi.mock('../../desktop/transport', () => ({ listen: () => () => {}, emit: async () => {}, invoke: async () => null, nativeWindowLabel: () => 'main' }));

Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const { render, testTexts } = await import('../../frame/testing/render');
const { addSourcesTexts } = await import('../texts');
const { sourcesRuntime, resetSourcesRuntimeForTest } = await import('../runtime');
const { notesRuntime, resetNotesRuntimeForTest } = await import('./notesRuntime');
const { default: MarkdownFile, MODE_KEY } = await import('./MarkdownFile');
const { quoteTray } = await import('../../shared/quoteTray');
const { readAhead, takeReadAhead, READ_AHEAD_MS } = await import('./readAhead');

beforeEach(() => {
  disk.clear();
  written.length = 0;
  localStorage.clear();
  resetSourcesRuntimeForTest();
  resetNotesRuntimeForTest();
  addSourcesTexts(testTexts());
  sourcesRuntime().state.setWorkspace('/ws');
});
afterEach(() => {
  quoteTray.set(null);
  resetSourcesRuntimeForTest();
});

async function pane(path: string) {
  const r = await render(<MarkdownFile tabKey={path} kind="note" active />);
  await vi.waitFor(() => expect(r.container.querySelector('.vz-note-pane:not([aria-busy])')).not.toBeNull(), { timeout: 10000 });
  return r;
}

describe('MarkdownFile', { timeout: 20000 }, () => {
  it.each([
    ['read', 'Some text', 'read'],
    ['read', '', 'edit'],
    ['edit', 'Some text', 'edit'],
    [null, 'Some text', 'edit'],
  ])('with the stored mode %s and the text %j opens in %s mode', async (stored, text, mode) => {
    if (stored) localStorage.setItem(MODE_KEY, stored);
    disk.set('a.md', text);
    const r = await pane('a.md');
    expect(r.container.querySelector('.vz-note-pane')!.getAttribute('data-mode')).toBe(mode);
    r.unmount();
  });

  it('renders a read note again for a changed note list only when it has wiki links', async () => {
    localStorage.setItem(MODE_KEY, 'read');
    disk.set('plain.md', 'Just **text**.');
    disk.set('linked.md', 'See [[Other]].');
    const plain = await pane('plain.md');
    const linked = await pane('linked.md');
    await vi.waitFor(() => expect(linked.container.querySelector('a.md-wikilink-new')).not.toBeNull());
    const para = plain.container.querySelector('.vz-note-read p');
    expect(para?.textContent).toBe('Just text.');
    disk.set('Other.md', 'the other note');
    await act(() => notesRuntime().notes.refresh());
    await vi.waitFor(() => expect(linked.container.querySelector('a.md-wikilink')?.classList.contains('md-wikilink-new')).toBe(false));
    expect(plain.container.querySelector('.vz-note-read p')).toBe(para);
    plain.unmount();
    linked.unmount();
  });

  it('keeps the line the user edited when an outside change deleted it, and says which line was removed', async () => {
    disk.set('a.md', 'one\ntwo\nthree\n');
    const r = await pane('a.md');
    await vi.waitFor(() => expect(r.container.querySelector('.cm-content')).not.toBeNull(), { timeout: 10000 });
    const view = EditorView.findFromDOM(r.container.querySelector('.cm-editor') as HTMLElement)!;
    await act(async () => view.dispatch({ changes: { from: 4, to: 7, insert: 'TWO!' }, userEvent: 'input.type' }));
    disk.set('a.md', 'one\nthree\n');
    await act(async () => void window.dispatchEvent(new Event('focus')));
    await vi.waitFor(() => expect(r.container.querySelector('.vz-bar-warn[role="status"]')).not.toBeNull(), { timeout: 5000 });
    const bar = r.container.querySelector('.vz-bar-warn[role="status"]')!.textContent!;
    expect(bar).toContain('two');
    expect(view.state.doc.toString()).toContain('TWO!');
    expect(view.state.doc.toString()).toContain('three');
    // The merged text is saved.
    await vi.waitFor(() => expect(disk.get('a.md')).toContain('TWO!'), { timeout: 5000 });
    r.unmount();
  });

  it('opens with the read started ahead of it, once, and drops one that no pane takes in time', async () => {
    const { workspace } = await import('../../desktop/workspace');
    disk.set('a.md', 'read at the click');
    const before = vi.mocked(workspace.readFile).mock.calls.length;
    readAhead('a.md');
    disk.set('a.md', 'read when mounted');
    const r = await pane('a.md');
    await vi.waitFor(() => expect(r.container.querySelector('.cm-content')?.textContent).toBe('read at the click'), { timeout: 10000 });
    expect(vi.mocked(workspace.readFile).mock.calls.length - before).toBe(1);
    expect(takeReadAhead('a.md')).toBeNull();
    r.unmount();

    vi.useFakeTimers();
    try {
      readAhead('b.md');
      vi.advanceTimersByTime(READ_AHEAD_MS);
      expect(takeReadAhead('b.md')).toBeNull();
      readAhead('b.md');
      await expect(takeReadAhead('b.md')).rejects.toBe('notFound');
    } finally {
      vi.useRealTimers();
    }
  });

  it('draws its bar and title while the note is read, and the editor once the text is in', async () => {
    const { workspace } = await import('../../desktop/workspace');
    let give: (text: string) => void = () => {};
    vi.mocked(workspace.readFile).mockImplementationOnce(() => new Promise<string>((ok) => (give = ok)));
    localStorage.setItem(MODE_KEY, 'read');
    const r = await render(<MarkdownFile tabKey="slow.md" kind="note" active />);
    const pane = () => r.container.querySelector('.vz-note-pane');
    await vi.waitFor(() => expect(pane()?.getAttribute('aria-busy')).toBe('true'));
    expect(r.container.querySelector('.vz-note-bar .vz-note-mode')).not.toBeNull();
    expect(r.container.querySelector<HTMLTextAreaElement>('.vz-note-title-field')?.value).toBe('slow');
    expect(r.container.querySelector('.vz-note-read, .cm-live')).toBeNull();
    // An empty note opens for editing whatever the stored mode.
    await act(async () => give(''));
    await vi.waitFor(() => expect(r.container.querySelector('.vz-note-editor .cm-content')).not.toBeNull(), { timeout: 10000 });
    expect(pane()!.hasAttribute('aria-busy')).toBe(false);
    expect(pane()!.getAttribute('data-mode')).toBe('edit');
    r.unmount();
  });

  it('draws the editor in the task that brings the text, without waiting for another task', async () => {
    // The editor's code is loaded by a first note.
    disk.set('first.md', 'first');
    const first = await pane('first.md');
    await vi.waitFor(() => expect(first.container.querySelector('.cm-content')).not.toBeNull(), { timeout: 10000 });
    first.unmount();
    const { workspace } = await import('../../desktop/workspace');
    let give: (text: string) => void = () => {};
    vi.mocked(workspace.readFile).mockImplementationOnce(() => new Promise<string>((ok) => (give = ok)));
    const r = await render(<MarkdownFile tabKey="late.md" kind="note" active />);
    expect(r.container.querySelector('.cm-line')).toBeNull();
    const env = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    env.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      give('# Late\n\ntext');
      // Only microtasks: a render left to the scheduler would come in a later task.
      for (let i = 0; i < 20; i++) await Promise.resolve();
      expect(r.container.querySelector('.vz-note-editor .cm-content')?.textContent).toContain('text');
      expect(r.container.querySelector('.vz-note-pane')!.hasAttribute('aria-busy')).toBe(false);
    } finally {
      env.IS_REACT_ACT_ENVIRONMENT = true;
    }
    r.unmount();
  });

  it('draws the pane once when the note is read and once for each keystroke', async () => {
    disk.set('a.md', 'start\n');
    const commits: string[] = [];
    const r = await render(
      <Profiler id="pane" onRender={(_id, phase) => commits.push(phase)}>
        <MarkdownFile tabKey="a.md" kind="note" active />
      </Profiler>,
    );
    await vi.waitFor(() => expect(r.container.querySelector('.cm-content')).not.toBeNull(), { timeout: 10000 });
    const view = EditorView.findFromDOM(r.container.querySelector('.cm-editor') as HTMLElement)!;
    const opened = commits.length;
    // The first drawing, loading, and the one with the text.
    expect(commits.slice(0, 2)).toEqual(['mount', 'update']);
    await act(async () => view.dispatch({ changes: { from: 5, insert: '!' }, userEvent: 'input.type' }));
    expect(commits.length - opened).toBe(1);
    r.unmount();
    // Closing saves the keystroke; the next test starts only once it has landed.
    await vi.waitFor(() => expect(written).toEqual([['a.md', 'start!\n']]), { timeout: 5000 });
  });

  it('takes no read of its own write for an outside change', async () => {
    disk.set('a.md', 'start\n');
    const r = await pane('a.md');
    await vi.waitFor(() => expect(r.container.querySelector('.cm-content')).not.toBeNull(), { timeout: 10000 });
    const view = EditorView.findFromDOM(r.container.querySelector('.cm-editor') as HTMLElement)!;
    await act(async () => view.dispatch({ changes: { from: 6, insert: 'more\n' }, userEvent: 'input.type' }));
    await vi.waitFor(() => expect(written.length).toBe(1), { timeout: 5000 });
    const { workspace } = await import('../../desktop/workspace');
    const reads = vi.mocked(workspace.readFile).mock.results.length;
    await act(async () => void window.dispatchEvent(new Event('focus')));
    await vi.waitFor(() => expect(vi.mocked(workspace.readFile).mock.results.length).toBeGreaterThan(reads), { timeout: 5000 });
    await act(async () => await vi.mocked(workspace.readFile).mock.results.at(-1)!.value);
    expect(r.container.querySelector('.vz-bar-warn')).toBeNull();
    expect(view.state.doc.toString()).toBe('start\nmore\n');
    r.unmount();
  });

  // The note editor and the plain editor of text and code files offer the same "Chat"; only a
  // note's workspace images go along as mentions.
  it.each([
    ['note', 'notes/a.md', ['notes/pics/a b.png']],
    ['code', 'notes/a.py', []],
    ['text', 'notes/a.txt', []],
  ] as const)('offers Chat at a selection in a %s only while a quote tray is there, and hands it the passage and its line', async (kind, path, mentions) => {
    const text = 'intro\nsee ![](pics/a%20b.png) and ![](https://example.com/x.png)\nend\n';
    disk.set(path, text);
    const r = await render(<MarkdownFile tabKey={path} kind={kind} active />);
    await vi.waitFor(() => expect(r.container.querySelector('.cm-content')).not.toBeNull(), { timeout: 10000 });
    const view = EditorView.findFromDOM(r.container.querySelector('.cm-editor') as HTMLElement)!;
    const select = async () => {
      await act(async () => view.dispatch({ selection: { anchor: text.indexOf('see'), head: text.indexOf('end') + 3 } }));
      await act(async () => {
        view.contentDOM.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
        await new Promise((ok) => setTimeout(ok, 0));
      });
    };
    await select();
    expect(document.querySelector('.vz-note-ask')).toBeNull();

    const tray = { add: vi.fn(), reveal: vi.fn(), attach: vi.fn(async () => {}) };
    await act(async () => quoteTray.set(tray));
    await act(async () => view.dispatch({ selection: { anchor: 0 } }));
    await select();
    const chat = await vi.waitFor(() => document.querySelector<HTMLButtonElement>('.vz-note-ask')!, { timeout: 5000 });
    await act(async () => chat.click());
    expect(tray.add).toHaveBeenCalledWith(
      { source: 'file', path, text: 'see ![](pics/a%20b.png) and ![](https://example.com/x.png)\nend', locator: { line: 2 } },
      { lines: true },
    );
    expect(tray.reveal).toHaveBeenCalled();
    expect(sourcesRuntime().state.get().mentions).toEqual(mentions);
    expect(document.querySelector('.vz-note-ask')).toBeNull();
    r.unmount();
  });
});
