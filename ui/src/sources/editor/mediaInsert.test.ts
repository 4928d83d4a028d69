// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { noteMedia, reportProblem, type MediaDeps } from './mediaInsert';

// jsdom's Blob has no arrayBuffer(); the browser's has.
Blob.prototype.arrayBuffer ??= function (this: Blob) {
  return new Promise<ArrayBuffer>((resolve) => {
    const r = new FileReader();
    r.onload = () => resolve(r.result as ArrayBuffer);
    r.readAsArrayBuffer(this);
  });
};

// Nor do its ranges measure (the editor scrolls the insertion into view).
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function setup(doc: string, caret: number, deps: Partial<MediaDeps> = {}) {
  const all: MediaDeps = {
    notePath: 'notes/My Note.md',
    savePasted: vi.fn(async (name: string) => `notes/My Note.assets/${name}`),
    pick: vi.fn(async () => null),
    drop: vi.fn(async () => ({ copied: [], skipped: [], tooLarge: [], failed: [] })),
    clipboardImage: vi.fn(async () => null),
    refreshTree: vi.fn(),
    notify: vi.fn(),
    now: () => new Date(2024, 4, 6, 14, 3, 7),
    ...deps,
  };
  const media = noteMedia(all);
  const view = new EditorView({ parent: document.body, state: EditorState.create({ doc, selection: EditorSelection.cursor(caret), extensions: [media.extension] }) });
  views.push(view);
  return { view, media, deps: all };
}

function paste(view: EditorView, data: { files?: File[]; text?: string }) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', {
    value: { files: data.files ?? [], getData: (type: string) => (type === 'text/plain' ? (data.text ?? '') : '') },
  });
  view.contentDOM.dispatchEvent(event);
  return event;
}

const png = (name: string) => new File([new Uint8Array([137, 80, 78, 71])], name, { type: 'image/png' });

describe('pasting into a note', () => {
  it('saves two pasted PNGs one second apart and inserts both where the paste started', async () => {
    const { view, deps } = setup('intro\n', 6);
    paste(view, { files: [png('a.png'), png('b.png')] });
    // Typing before the insertion point while the images are saved moves the point along.
    view.dispatch({ changes: { from: 0, insert: 'New ' } });
    await vi.waitFor(() => expect(view.state.doc.toString()).toContain('!['));
    expect((deps.savePasted as ReturnType<typeof vi.fn>).mock.calls.map((c) => c[0])).toEqual([
      'My-Note-20240506-140307.png',
      'My-Note-20240506-140308.png',
    ]);
    expect(view.state.doc.toString()).toBe(
      'New intro\n\n![](My%20Note.assets/My-Note-20240506-140307.png)\n\n![](My%20Note.assets/My-Note-20240506-140308.png)\n',
    );
    expect(deps.refreshTree).toHaveBeenCalled();
  });

  it('turns a video address pasted on an empty line into an image line, and leaves it text on a line with text', () => {
    const empty = setup('', 0);
    expect(paste(empty.view, { text: 'https://youtu.be/dQw4w9WgXcQ' }).defaultPrevented).toBe(true);
    expect(empty.view.state.doc.toString()).toBe('![](https://youtu.be/dQw4w9WgXcQ)');
    const busy = setup('see ', 4);
    paste(busy.view, { text: 'https://youtu.be/dQw4w9WgXcQ' });
    expect(busy.view.state.doc.toString()).toBe('see https://youtu.be/dQw4w9WgXcQ');
  });

  it('reads the clipboard image when a paste brings neither files nor text', async () => {
    const { view, deps } = setup('', 0, { clipboardImage: async () => new Blob([new Uint8Array([1])], { type: 'image/png' }) });
    paste(view, {});
    await vi.waitFor(() => expect(deps.savePasted).toHaveBeenCalledWith('My-Note-20240506-140307.png', 'notes/My Note.md', expect.any(ArrayBuffer)));
  });

  it('reports a failed save and inserts the images that were saved', async () => {
    let n = 0;
    const { view, deps } = setup('', 0, {
      savePasted: async (name) => {
        if (n++ === 0) throw 'writeFailed';
        return `notes/${name}`;
      },
    });
    paste(view, { files: [png('a.png'), png('b.png')] });
    await vi.waitFor(() => expect(deps.notify).toHaveBeenCalledWith('writeFailed'));
    expect(view.state.doc.toString()).toBe('![](My-Note-20240506-140308.png)\n');
  });
});

describe('drops and picks', () => {
  it('reports the first problem in the order failed, too large, not an image', () => {
    const r = (o: Partial<Record<'skipped' | 'tooLarge' | 'failed', string[]>>) => reportProblem({ copied: [], skipped: [], tooLarge: [], failed: [], ...o });
    expect([r({ skipped: ['a'], tooLarge: ['b'], failed: ['c'] }), r({ skipped: ['a'], tooLarge: ['b'] }), r({ skipped: ['a'] }), r({})]).toEqual([
      'failed',
      'tooLarge',
      'notImage',
      null,
    ]);
  });

  it('inserts the copies of dropped files at the end of the line under the pointer', async () => {
    const { view, media, deps } = setup('one two\nthree', 2, {
      drop: async () => ({ copied: ['notes/My Note.assets/x.png'], skipped: ['y.txt'], tooLarge: [], failed: [] }),
    });
    await media.dropFiles(view, ['/tmp/x.png', '/tmp/y.txt'], { x: 0, y: 0 });
    expect(view.state.doc.toString().startsWith('one two\n\n![](My%20Note.assets/x.png)')).toBe(true);
    expect(deps.notify).toHaveBeenCalledWith('notImage');
  });

  it('links an image dragged from the tree without copying it', () => {
    const { view, media } = setup('', 0);
    media.dropWorkspaceImage(view, 'Attachments/a b.png', { x: 0, y: 0 });
    expect(view.state.doc.toString()).toBe('![](../Attachments/a%20b.png)\n');
  });
});
