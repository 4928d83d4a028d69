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
const { default: CsvFile } = await import('./CsvFile');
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

    const tray = { add: vi.fn(), reveal: vi.fn() };
    await act(async () => quoteTray.set(tray));
    await selectIn(cell);
    const chat = await vi.waitFor(() => document.querySelector<HTMLButtonElement>('.vz-csv-chat')!);
    await act(async () => chat.click());
    expect(tray.add).toHaveBeenCalledWith({ source: 'file', path: 't.csv', text: 'Bob', locator: { row: 3 } });
    expect(tray.reveal).toHaveBeenCalled();
    expect(document.querySelector('.vz-csv-chat')).toBeNull();

    // Scrolling hides it.
    await selectIn(cell);
    await vi.waitFor(() => expect(document.querySelector('.vz-csv-chat')).not.toBeNull());
    await act(async () => r.container.querySelector('.vz-csv-scroll')!.dispatchEvent(new Event('scroll')));
    expect(document.querySelector('.vz-csv-chat')).toBeNull();
    r.unmount();
  });
});
