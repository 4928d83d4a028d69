// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const disk = new Map<string, string>();
vi.mock('../../desktop/workspace', () => ({
  workspace: {
    readDocument: vi.fn(async (path: string) => new TextEncoder().encode(disk.get(path) ?? '').buffer),
    writeText: vi.fn(async (path: string, content: string) => void disk.set(path, content)),
    stamp: vi.fn(async () => ({ size: 1, modified: 1 })),
  },
}));
vi.mock('../../desktop/transport', () => ({ listen: () => () => {}, emit: async () => {}, invoke: async () => null, nativeWindowLabel: () => 'main' }));

Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const { render, testTexts } = await import('../../frame/testing/render');
const { addSourcesTexts } = await import('../texts');
const { sourcesRuntime, resetSourcesRuntimeForTest } = await import('../runtime');
const { default: CsvFile, firstFrameRows } = await import('./CsvFile');
const { quoteTray } = await import('../../shared/quoteTray');

beforeEach(() => {
  disk.clear();
  resetSourcesRuntimeForTest();
  addSourcesTexts(testTexts());
  sourcesRuntime().state.setWorkspace('/ws');
});
afterEach(() => {
  quoteTray.set(null);
  resetSourcesRuntimeForTest();
});

async function selectIn(cell: Element) {
  await act(async () => {
    const range = document.createRange();
    range.selectNodeContents(cell);
    getSelection()!.removeAllRanges();
    getSelection()!.addRange(range);
    cell.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
  });
}

describe('CSV grid', () => {
  it('offers Chat at a selection only while a quote tray is there, with the row it starts in', async () => {
    disk.set('t.csv', 'name,amount\nAnn,3\nBob,4\n');
    const r = await render(<CsvFile tabKey="t.csv" kind="csv" active />);
    const cell = await vi.waitFor(() => r.container.querySelector('td[aria-label="Cell A3"]')!, { timeout: 5000 });
    await selectIn(cell);
    expect(document.querySelector('.vz-csv-chat')).toBeNull();

    const tray = { add: vi.fn(), reveal: vi.fn(), attach: vi.fn(async () => {}) };
    await act(async () => quoteTray.set(tray));
    await selectIn(cell);
    const chat = await vi.waitFor(() => document.querySelector<HTMLButtonElement>('.vz-csv-chat')!);
    await act(async () => chat.click());
    expect(tray.add).toHaveBeenCalledWith({ source: 'file', path: 't.csv', text: 'Bob', locator: { row: 3 } });
    expect(tray.reveal).toHaveBeenCalled();
    expect(document.querySelector('.vz-csv-chat')).toBeNull();

    // Scrolling hides it.
    await selectIn(cell);
    await vi.waitFor(() => expect(document.querySelector('.vz-csv-chat')).not.toBeNull(), { timeout: 10000 });
    await act(async () => r.container.querySelector('.vz-csv-scroll')!.dispatchEvent(new Event('scroll')));
    expect(document.querySelector('.vz-csv-chat')).toBeNull();
    r.unmount();
  });

  it('draws the rows a window shows first, the rest of the step 150 a frame once the room kept for them nears the view, and edits a cell from a double click or Enter', async () => {
    // The page's intersection reports, driven by the test: `near` says whether the room below the rows is near the view.
    let near = false;
    const observers: { report: () => void }[] = [];
    class FakeObserver {
      constructor(private readonly seen: (entries: { isIntersecting: boolean }[]) => void) {}
      observe() {
        const report = () => this.seen([{ isIntersecting: near }]);
        observers.push({ report });
        queueMicrotask(report);
      }
      disconnect() {}
    }
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const frames = (n: number) => act(async () => {
      for (let i = 0; i < n; i++) await new Promise((ok) => requestAnimationFrame(() => ok(null)));
    });

    const rows = ['n,v', ...Array.from({ length: 1999 }, (_, i) => `r${i + 1},${i}`)];
    disk.set('big.csv', rows.join('\r\n'));
    const r = await render(<CsvFile tabKey="big.csv" kind="csv" active />);
    await vi.waitFor(() => expect(r.container.querySelector('.vz-csv-grid tbody tr')).not.toBeNull(), { timeout: 5000 });
    const count = () => r.container.querySelectorAll('.vz-csv-grid tbody tr[data-row]').length;
    const first = firstFrameRows(window.innerHeight);
    expect(first).toBeLessThan(150);
    await frames(3);
    expect(count()).toBe(first);
    expect(r.container.querySelector<HTMLElement>('.vz-csv-rest')!.style.height).toBe(`${(1000 - first) * 26}px`);

    near = true;
    await act(async () => observers.at(-1)!.report());
    await vi.waitFor(() => expect(count()).toBe(1000), { timeout: 10000 });
    expect(r.container.querySelector('.vz-csv-rest')).toBeNull();
    expect(r.container.querySelector('.vz-csv-note')!.textContent).toContain('1000');
    vi.unstubAllGlobals();

    const cell = (name: string) => r.container.querySelector<HTMLElement>(`td[aria-label="Cell ${name}"]`)!;
    const commit = async (value: string) => {
      const input = await vi.waitFor(
        () => {
          const field = r.container.querySelector<HTMLInputElement>('.vz-csv-input');
          if (!field) throw new Error('no cell input');
          return field;
        },
        { timeout: 10000 },
      );
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await act(async () => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    };
    await act(async () => cell('B3').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    await commit('changed');
    await vi.waitFor(() => expect(disk.get('big.csv')).toBe(rows.join('\r\n').replace('r2,1\r\n', 'r2,changed\r\n')), { timeout: 10000 });
    await act(async () => cell('A1').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await commit('name');
    await vi.waitFor(() => expect(disk.get('big.csv')!.startsWith('name,v\r\nr1,0\r\nr2,changed\r\n')).toBe(true), { timeout: 10000 });
    expect(cell('A1').textContent).toBe('name');
    r.unmount();
  });
});
