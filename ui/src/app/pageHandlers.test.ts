import { afterEach, describe, expect, it, vi } from 'vitest';

const native = { text: null as string | null, png: new ArrayBuffer(0) as ArrayBuffer | null, fail: false };
vi.mock('../desktop/files', () => ({
  clipboard: {
    readText: async () => {
      if (native.fail) throw 'clipboard';
      return native.text;
    },
    readPng: async () => native.png,
  },
}));
vi.mock('../desktop/windows', () => ({ windowApi: { startDragging: vi.fn(async () => null), toggleMaximize: vi.fn(async () => null) } }));

import { windowApi } from '../desktop/windows';
import { installClipboardReading, installContextMenu, installDragRegions, installImeGuard } from './pageHandlers';

const offs: (() => void)[] = [];
afterEach(() => {
  offs.splice(0).forEach((o) => o());
  document.body.innerHTML = '';
});

describe('input-method keys', () => {
  it('stops the composition keys before page handlers, and only those', () => {
    offs.push(installImeGuard());
    const seen: string[] = [];
    const page = (e: KeyboardEvent) => seen.push(e.key);
    window.addEventListener('keydown', page, true);
    offs.push(() => window.removeEventListener('keydown', page, true));
    const input = document.createElement('input');
    document.body.append(input);
    for (const [key, isComposing] of [['Enter', true], ['ArrowDown', true], ['x', true], ['Enter', false]] as const) {
      input.dispatchEvent(new KeyboardEvent('keydown', { key, isComposing, bubbles: true }));
    }
    expect(seen).toEqual(['x', 'Enter']);
  });
});

describe('context menu', () => {
  it('leaves editable fields to the web view and offers Copy for a selection elsewhere', () => {
    offs.push(installContextMenu(() => 'Copy'));
    document.body.innerHTML = '<p id="p">some text</p><textarea id="t"></textarea>';
    const menu = (el: Element) => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
      el.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(menu(document.getElementById('t')!)).toBe(false);
    expect(menu(document.getElementById('p')!)).toBe(true);
    expect(document.querySelector('.vz-context-menu')).toBeNull();
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('p')!);
    getSelection()!.removeAllRanges();
    getSelection()!.addRange(range);
    menu(document.getElementById('p')!);
    expect(document.querySelector('.vz-context-menu [role="menuitem"]')?.textContent).toBe('Copy');
  });

  it('does not count a Control-click that opened the menu as a click', () => {
    offs.push(installContextMenu(() => 'Copy'));
    const b = document.createElement('button');
    document.body.append(b);
    const clicked = vi.fn();
    b.addEventListener('click', clicked);
    b.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, ctrlKey: true }));
    b.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 0, ctrlKey: true }));
    b.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ctrlKey: true }));
    b.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(clicked).toHaveBeenCalledTimes(1);
  });
});

describe('clipboard reading', () => {
  it('asks the native pasteboard first and falls back to the web view', async () => {
    const own = { readText: vi.fn(async () => 'web'), read: vi.fn(async () => ['web-item']) };
    const nav = { clipboard: own } as unknown as Navigator;
    installClipboardReading(nav);
    native.text = 'native';
    expect(await nav.clipboard.readText()).toBe('native');
    native.text = null;
    expect(await nav.clipboard.readText()).toBe('web');
    native.fail = true;
    expect(await nav.clipboard.readText()).toBe('web');
    expect(await nav.clipboard.read()).toEqual(['web-item']);
    native.fail = false;
    native.png = new Uint8Array([137, 80]).buffer;
    (globalThis as { ClipboardItem?: unknown }).ClipboardItem ??= class {
      constructor(private parts: Record<string, Blob>) {}
      get types() {
        return Object.keys(this.parts);
      }
    };
    const [item] = await nav.clipboard.read();
    expect(item!.types).toEqual(['image/png']);
    native.text = 'both';
    const [both] = await nav.clipboard.read();
    expect([...both!.types].sort()).toEqual(['image/png', 'text/plain']);
  });
});

describe('drag regions', () => {
  const mouse = (type: string, id: string | null, init: MouseEventInit) =>
    (id ? document.getElementById(id)! : window).dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init }));
  const press = (id: string, detail = 1, x = 100, y = 10) => mouse('mousedown', id, { detail, clientX: x, clientY: y, buttons: 1 });
  const move = (x: number, y: number, buttons = 1) => mouse('mousemove', null, { clientX: x, clientY: y, buttons });

  afterEach(() => vi.mocked(windowApi.startDragging).mockClear());

  it('moves the window once the pointer leaves the threshold with the button held, from the region only', () => {
    offs.push(installDragRegions('win-2'));
    document.body.innerHTML = '<div data-drag-region=""><span id="s">title</span><button id="b">x</button></div><p id="p">page</p>';
    for (const id of ['b', 'p']) {
      press(id);
      move(160, 40);
    }
    press('s');
    move(104, 13);
    expect(windowApi.startDragging).not.toHaveBeenCalled();
    move(110, 10);
    move(140, 30);
    expect(windowApi.startDragging).toHaveBeenCalledTimes(1);
    expect(windowApi.startDragging).toHaveBeenCalledWith('win-2');
    // A press released in place, or a move with the button already up, does not move it.
    press('s');
    mouse('mouseup', 's', {});
    move(160, 40, 0);
    press('s');
    move(160, 40, 0);
    expect(windowApi.startDragging).toHaveBeenCalledTimes(1);
  });

  it('toggles the maximised state on a double press of the region only', () => {
    offs.push(installDragRegions('main'));
    document.body.innerHTML = '<div data-drag-region=""><span id="s">title</span><button id="b">x</button></div>';
    press('b', 2);
    expect(windowApi.toggleMaximize).not.toHaveBeenCalled();
    press('s', 1);
    press('s', 2);
    press('s', 3);
    move(160, 40);
    expect(windowApi.startDragging).not.toHaveBeenCalled();
    expect(windowApi.toggleMaximize).toHaveBeenCalledTimes(1);
    expect(windowApi.toggleMaximize).toHaveBeenCalledWith('main');
  });
});
