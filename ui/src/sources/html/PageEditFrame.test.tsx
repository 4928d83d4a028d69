// @vitest-environment jsdom
// The host side of an HTML page's frame, driven by the messages its frame would send.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const disk = new Map<string, string>();
const writes: string[] = [];
vi.mock('../../desktop/workspace', () => ({
  workspace: {
    readFile: vi.fn(async (path: string) => {
      const text = disk.get(path);
      if (text === undefined) throw new Error('notFound');
      return text;
    }),
    writeText: vi.fn(async (path: string, content: string) => {
      writes.push(path);
      disk.set(path, content);
    }),
    stamp: vi.fn(async () => ({ size: 1, modified: 1 })),
  },
}));
const pickNoteFiles = vi.fn();
vi.mock('../../desktop/files', () => ({ files: { pickNoteFiles: (...a: unknown[]) => pickNoteFiles(...a) } }));
vi.mock('../../desktop/transport', () => ({ listen: () => () => {}, emit: async () => {}, invoke: async () => null, nativeWindowLabel: () => 'main' }));

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const { render, testTexts } = await import('../../frame/testing/render');
const { addSourcesTexts } = await import('../texts');
const { sourcesRuntime, resetSourcesRuntimeForTest } = await import('../runtime');
const { quoteTray } = await import('../../shared/quoteTray');
const { default: PageEditFrame } = await import('./PageEditFrame');
const { usableLink } = await import('./FormatCapsule');

const PAGE = [
  '<!doctype html>',
  '<html><head><title>Trip notes</title></head><body>',
  '<h1>Plan</h1>',
  '<p>First day by the sea.</p>',
  '<ul>',
  '  <li>Tent</li>',
  '  <li>Stove</li>',
  '</ul>',
  '<p id="made"></p>',
  '<script>document.getElementById("made").textContent = "Made by script";</script>',
  '</body></html>',
].join('\n');

type Sent = Record<string, unknown>;

/** The pane with its frame loaded; `sent` holds what the host posted to the frame, `send` answers as the frame. */
async function open(text = PAGE) {
  disk.set('p.html', text);
  const r = await render(<PageEditFrame tabKey="p.html" kind="web" active />);
  const sent: Sent[] = [];
  let current: HTMLIFrameElement | null = null;
  const frame = () => r.container.querySelector<HTMLIFrameElement>('iframe.vz-html-frame')!;
  /** After each building of the frame: catch its messages and load it. */
  const loaded = async () => {
    const f = await vi.waitFor(() => {
      const el = frame();
      if (!el || el === current) throw new Error('no new frame');
      return el;
    });
    current = f;
    f.contentWindow!.postMessage = ((m: Sent) => void sent.push(m)) as Window['postMessage'];
    await act(async () => f.dispatchEvent(new Event('load')));
  };
  await loaded();
  const key = () => sent.find((m) => m.__varzoEdit === 'hello')!.key;
  const send = async (m: Sent, o: { source?: Window | null; key?: unknown } = {}) =>
    act(async () => {
      window.dispatchEvent(new MessageEvent('message', { data: { key: 'key' in o ? o.key : key(), ...m }, source: o.source === undefined ? frame().contentWindow : o.source }));
    });
  const button = (name: string) => [...r.container.querySelectorAll('button')].find((b) => b.textContent === name || b.getAttribute('aria-label') === name);
  const press = async (name: string) => {
    const b = button(name);
    if (!b) throw new Error(`no button ${name}`);
    await act(async () => b.click());
  };
  const edit = async () => {
    await press('Edit text (layout and images stay)');
    await loaded();
  };
  const status = () => r.container.querySelector('.vz-html-status')?.textContent ?? '';
  return { r, sent, send, press, button, edit, loaded, status, frame };
}

beforeEach(() => {
  disk.clear();
  writes.length = 0;
  pickNoteFiles.mockReset();
  resetSourcesRuntimeForTest();
  addSourcesTexts(testTexts());
  sourcesRuntime().state.setWorkspace('/ws');
});
afterEach(() => {
  quoteTray.set(null);
  resetSourcesRuntimeForTest();
});

describe('HTML page host', () => {
  it('acts only on messages of its own frame with its key, and only while editing', async () => {
    const p = await open();
    const first = PAGE.indexOf('First day');
    expect(first).toBeGreaterThan(0);
    const change = { __varzoEdit: 1, id: 1, html: 'First day by the lake.', was: 'First day by the sea.' };
    const forged = { ...change, html: 'First day by the river.' };
    // Not editing: the page's own script could send this.
    await p.send(forged);
    await p.edit();
    expect(p.sent.some((m) => m.__varzoEdit === 'on' && (m.labels as Record<string, string>).listItem === 'List item')).toBe(true);
    await p.send(forged, { key: 'another' });
    await p.send(forged, { source: window });
    await p.send(forged, { key: undefined });

    await p.send(change);
    await vi.waitFor(() => expect(p.status()).toBe('Saved'));
    expect(disk.get('p.html')).toBe(PAGE.replace('by the sea.', 'by the lake.'));
    expect(writes).toEqual(['p.html']);
    p.r.unmount();
  });

  it('deletes and moves elements written in the file, and refuses those the script made', async () => {
    const p = await open();
    await p.edit();
    // The numbers: h1 0, p 1, ul 2, li 3, li 4, p#made 5.
    await p.send({ __varzoEdit: 'move', element: 3, name: 'li', to: 4, after: true });
    const moved = PAGE.replace('  <li>Tent</li>\n  <li>Stove</li>', '  <li>Stove</li>\n  <li>Tent</li>');
    await vi.waitFor(() => expect(disk.get('p.html')).toBe(moved));
    await p.loaded();

    // An element without a number (made by the script) and one whose name no longer fits.
    await p.send({ __varzoEdit: 'del', element: null, name: 'div' });
    expect(p.status()).toBe("This block is not written in the file (the page's script makes it), so it can't be deleted or moved here.");
    await p.loaded();
    await p.send({ __varzoEdit: 'del', element: 0, name: 'p' });
    await p.loaded();
    expect(disk.get('p.html')).toBe(moved);

    await p.send({ __varzoEdit: 'del', element: 0, name: 'h1' });
    await vi.waitFor(() => expect(disk.get('p.html')).toBe(moved.replace('\n<h1>Plan</h1>', '')));
    await p.loaded();

    // Undo brings the heading back.
    await p.press('Undo');
    await vi.waitFor(() => expect(disk.get('p.html')).toBe(moved));
    p.r.unmount();
  });

  it('changes text the script writes in the script, or puts it back with a message', async () => {
    const p = await open();
    await p.edit();
    await p.send({ __varzoEdit: 'script', sid: 1, edits: [{ was: 'Made by script', now: 'Made by hand' }], el: 5 });
    await vi.waitFor(() => expect(disk.get('p.html')).toBe(PAGE.replace('"Made by script"', '"Made by hand"')));

    await p.send({ __varzoEdit: 'script', sid: 2, edits: [{ was: 'Not in any script', now: 'x' }], el: null });
    expect(p.sent.at(-1)).toMatchObject({ __varzoEdit: 'revertScript', sid: 2 });
    expect(p.status()).toBe('The page writes this text from its script, and it could not be found there. Ask your AI Agent to change it.');

    // A block change that cannot be carried into the source.
    await p.send({ __varzoEdit: 1, id: 1, html: 'Other words', was: 'Not what the file holds' });
    expect(p.sent.at(-1)).toMatchObject({ __varzoEdit: 'revert', id: 1, html: 'Not what the file holds' });
    expect(p.status()).toBe("This text is written by the page itself and can't be changed here.");
    p.r.unmount();
  });

  it('shows the format capsule at a selection and sends its commands; Chat goes to the tray with the line', async () => {
    const tray = { add: vi.fn(), reveal: vi.fn(), attach: vi.fn(async () => {}) };
    quoteTray.set(tray);
    localStorage.removeItem('varzo.desktop.html.textColor');
    const p = await open();
    await p.edit();
    await p.send({ __varzoEdit: 'sel', rect: { left: 10, top: 80, width: 40, height: 16 }, text: 'day', block: 1, b: true, i: false, u: false });
    expect(p.button('Bold')?.getAttribute('aria-pressed')).toBe('true');
    expect(p.button('Italic')?.getAttribute('aria-pressed')).toBe('false');
    await p.press('Italic');
    expect(p.sent.at(-1)).toMatchObject({ __varzoEdit: 'cmd', cmd: 'italic' });

    await p.press('Text color');
    await p.press('Text color #0070c0');
    expect(p.sent.at(-1)).toMatchObject({ __varzoEdit: 'cmd', cmd: 'color', value: '#0070c0' });
    expect(localStorage.getItem('varzo.desktop.html.textColor')).toBe('#0070c0');

    // Links: javascript: addresses are ignored.
    for (const address of ['javascript:alert(1)', ' https://example.org/a ']) {
      await p.press('Link');
      const field = p.r.container.querySelector<HTMLInputElement>('input[type="url"]')!;
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, address);
        field.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await p.press('Apply');
    }
    const links = p.sent.filter((m) => m.cmd === 'link');
    expect(links).toEqual([expect.objectContaining({ value: 'https://example.org/a' })]);

    await p.press('Chat');
    expect(tray.add).toHaveBeenCalledWith({ source: 'file', path: 'p.html', text: 'day', locator: { line: 4 } });
    expect(tray.reveal).toHaveBeenCalled();
    p.r.unmount();
  });

  it('replaces a picked image with a picked file linked from the page', async () => {
    const page = '<p>Look:</p>\n<img src="old.png" alt="sea">\n';
    const p = await open(page);
    await p.edit();
    await p.send({ __varzoEdit: 'pick', rect: { left: 0, top: 40, width: 100, height: 60 }, x: '', element: 1, name: 'img', image: true, prev: null, next: null });
    expect(p.button('Move up')?.disabled).toBe(true);
    pickNoteFiles.mockResolvedValueOnce({ copied: ['p.assets/new sea.png'], skipped: [], tooLarge: [], failed: [] });
    await p.press('Replace image');
    expect(pickNoteFiles).toHaveBeenCalledWith('image', 'p.html');
    await vi.waitFor(() => expect(disk.get('p.html')).toBe('<p>Look:</p>\n<img src="p.assets/new%20sea.png" alt="sea">\n'));
    p.r.unmount();
  });

  it('offers Chat at a selection only while a tray is there and not editing; a press hides it', async () => {
    const p = await open();
    const sel = { __varzoSel: 1, text: 'First day', left: 5, top: 50, width: 60, height: 14 };
    await p.send(sel);
    expect(p.button('Chat')).toBeUndefined();
    const tray = { add: vi.fn(), reveal: vi.fn(), attach: vi.fn(async () => {}) };
    await act(async () => quoteTray.set(tray));
    await p.send(sel);
    await p.send({ __varzoPress: 1 });
    expect(p.button('Chat')).toBeUndefined();
    await p.send(sel);
    await p.press('Chat');
    expect(tray.add).toHaveBeenCalledWith({ source: 'file', path: 'p.html', text: 'First day', locator: {} });
    p.r.unmount();
  });
});

describe('an animating page', () => {
  it('gets Pause and Play while not editing, and its frame is told', async () => {
    const p = await open();
    expect(p.button('Pause')).toBeUndefined();
    await p.send({ __varzoAnim: 'animates' });
    await p.press('Pause');
    expect(p.sent.at(-1)).toMatchObject({ __varzoAnim: 'pause' });
    await p.press('Play');
    expect(p.sent.at(-1)).toMatchObject({ __varzoAnim: 'play' });
    await p.edit();
    await p.send({ __varzoAnim: 'animates' });
    expect(p.button('Pause')).toBeUndefined();
    p.r.unmount();
  });
});

describe('link addresses of the format capsule', () => {
  it.each<[string, boolean]>([
    ['https://example.org/a?b=1', true],
    ['notes/other.html#part', true],
    ['mailto:someone@example.org', true],
    ['JavaScript:alert(1)', false],
    ['  javascript:alert(1)', false],
    ['java\tscript:alert(1)', false],
    ['vbscript:msgbox', false],
    ['data:text/html,<script>alert(1)</script>', false],
    ['   ', false],
  ])('%s', (address, ok) => {
    expect(usableLink(address)).toBe(ok);
  });
});
