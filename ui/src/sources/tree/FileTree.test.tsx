import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Entry, Listing } from '../../desktop/workspace';

const listings = new Map<string, Listing>();
const listed: string[] = [];
vi.mock('../../desktop/workspace', () => ({
  workspace: {
    listTreeFolder: vi.fn(async (dir: string) => {
      listed.push(dir);
      return listings.get(dir) ?? { entries: [], more: 0 };
    }),
    list: vi.fn(async (dir: string) => listings.get(dir)?.entries ?? []),
  },
}));
vi.mock('../../desktop/transport', () => ({ listen: () => () => {}, emit: async () => {}, invoke: async () => null, nativeWindowLabel: () => 'main' }));

const { render, settle, click, testTexts } = await import('../../frame/testing/render');
const { addSourcesTexts } = await import('../texts');
const { sourcesRuntime, resetSourcesRuntimeForTest } = await import('../runtime');
const { FileTree } = await import('./FileTree');
const { registerPane, resetPanesForTest } = await import('../panes/registry');

const entry = (path: string, isDir = false): Entry => ({ name: path.split('/').pop()!, path, isDir, modified: 0 });
const rows = (c: HTMLElement) => [...c.querySelectorAll('.vz-tree-row')].map((r) => r.getAttribute('data-path'));

beforeEach(() => {
  listings.clear();
  listed.length = 0;
  localStorage.clear();
  resetSourcesRuntimeForTest();
  addSourcesTexts(testTexts());
  sourcesRuntime().state.setWorkspace('/ws');
});
afterEach(() => {
  resetSourcesRuntimeForTest();
  resetPanesForTest();
});

describe('FileTree', () => {
  it('lets the pane of a file it opens in a new tab start its read at the click, not that of an open tab', async () => {
    listings.set('', { entries: [entry('a.md'), entry('b.md'), entry('c.png')], more: 0 });
    const prepared: string[] = [];
    registerPane(['note'], async () => ({ default: () => null }), (path) => prepared.push(path));
    const r = await render(<FileTree />);
    await settle();
    await click(r.container.querySelector('[data-path="a.md"]'));
    expect(prepared).toEqual(['a.md']);
    expect(sourcesRuntime().state.get().tabs).toEqual(['a.md']);
    await click(r.container.querySelector('[data-path="a.md"]'));
    await click(r.container.querySelector('[data-path="c.png"]'));
    expect(prepared).toEqual(['a.md']);
    r.unmount();
  });

  it('shows folders first, keeps an owned assets folder inside its note, and tells how many are left out', async () => {
    listings.set('', {
      entries: [entry('Plan.md'), entry('Plan.assets', true), entry('page.html'), entry('b', true), entry('Other.assets', true)],
      more: 3,
    });
    listings.set('Plan.assets', { entries: [entry('Plan.assets/a.png')], more: 0 });
    const r = await render(<FileTree />);
    await settle();
    expect(rows(r.container)).toEqual(['b', 'Other.assets', 'page.html', 'Plan.md']);
    expect(r.container.querySelector('.vz-tree-more')?.textContent).toBe('3 more not shown. Search to find them.');
    await click(r.container.querySelector('[data-path="Plan.md"] .vz-assets-toggle'));
    await settle();
    expect(rows(r.container)).toContain('Plan.assets/a.png');
    r.unmount();
  });

  it('opens at most 200 folders for "Expand all" and closes again one with more than 500 entries', async () => {
    const folders = Array.from({ length: 250 }, (_, i) => entry(`f${String(i).padStart(3, '0')}`, true));
    listings.set('', { entries: folders, more: 0 });
    listings.set('f001', { entries: Array.from({ length: 450 }, (_, i) => entry(`f001/x${i}`)), more: 60 });
    const r = await render(<FileTree />);
    await settle();
    await act(async () => sourcesRuntime().state.toggleExpandAll());
    await settle();
    await settle();
    const opened = new Set(listed.filter((d) => d !== ''));
    expect(opened.size).toBe(200);
    expect(opened.has('f000') && opened.has('f199') && !opened.has('f200')).toBe(true);
    expect(r.container.querySelector('[data-drop-dir="f001"]')?.getAttribute('aria-expanded')).toBe('false');
    expect(r.container.querySelector('[data-drop-dir="f000"]')?.getAttribute('aria-expanded')).toBe('true');
    // Collapsing closes everything; the next "Expand all" has a fresh budget.
    await act(async () => sourcesRuntime().state.toggleExpandAll());
    await settle();
    expect(r.container.querySelectorAll('[aria-expanded="true"]').length).toBe(0);
    r.unmount();
  }, 30_000);

  it('opens the folder of a file shown in a tab, and re-lists on a refresh', async () => {
    listings.set('', { entries: [entry('docs', true)], more: 0 });
    listings.set('docs', { entries: [entry('docs/a.md')], more: 0 });
    const r = await render(<FileTree />);
    await settle();
    await act(async () => sourcesRuntime().state.open('docs/a.md'));
    await settle();
    expect(r.container.querySelector('[data-path="docs/a.md"]')?.getAttribute('aria-current')).toBe('true');
    const before = listed.length;
    await act(async () => sourcesRuntime().state.refreshTree());
    await settle();
    expect(listed.slice(before).sort()).toEqual(['', 'docs']);
    r.unmount();
  });
});
