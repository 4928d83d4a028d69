import { describe, expect, it } from 'vitest';
import { createSourcesState, RECENT_KEY, TABS_KEY, type SourcesDeps } from './sourcesState';

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
  };
}

function make(over: Partial<SourcesDeps> & { stored?: Record<string, string>; gone?: Set<string> } = {}) {
  const storage = memoryStorage(over.stored);
  const gone = over.gone ?? new Set<string>();
  let clock = 1000;
  let ids = 0;
  const state = createSourcesState({
    isMain: true,
    storage,
    now: () => clock++,
    webSaveFormat: () => 'mhtml',
    goneWithDraft: (k) => gone.has(k),
    takeStartFile: () => null,
    randomId: () => `id${++ids}`.padEnd(8, '0'),
    ...over,
  });
  state.setWorkspace('/ws');
  return { state, storage, gone, s: () => state.get() };
}

describe('tabs', () => {
  it('replaces the active tab with a fifth file, keeping its history', () => {
    const { state, s } = make();
    for (const f of ['a.md', 'b.md', 'c.md', 'd.md']) state.openInNewTab(f);
    state.activate(1);
    state.openInNewTab('e.md');
    expect(s().tabs).toEqual(['a.md', 'e.md', 'c.md', 'd.md']);
    expect(s().openPath).toBe('e.md');
    expect(s().history['e.md']).toEqual({ back: ['b.md'], forward: [] });
    state.goBack('e.md');
    expect(s().tabs[1]).toBe('b.md');
    expect(s().history['b.md']).toEqual({ back: [], forward: ['e.md'] });
  });

  it('keeps a tab whose vanished file holds a draft', () => {
    const { state, s, gone } = make();
    state.open('lost.md');
    gone.add('lost.md');
    state.open('next.md');
    expect(s().tabs).toEqual(['lost.md', 'next.md']);
    state.activate(0);
    state.close('lost.md');
    expect(s().tabs).toEqual(['lost.md', 'next.md']);
    state.activate(1);
    state.close('lost.md');
    expect(s().tabs).toEqual(['lost.md', 'next.md']);
    expect(s().openPath).toBe('lost.md');
  });

  it('replaces another tab than the one with a draft when four are open', () => {
    const { state, s, gone } = make();
    for (const f of ['a.md', 'b.md', 'c.md', 'd.md']) state.openInNewTab(f);
    gone.add('d.md');
    state.open('e.md');
    expect(s().tabs).toEqual(['a.md', 'b.md', 'e.md', 'd.md']);
  });

  it('activates the neighbour when the active tab closes', () => {
    const { state, s } = make();
    for (const f of ['a.md', 'b.md', 'c.md']) state.openInNewTab(f);
    state.close();
    expect(s().openPath).toBe('b.md');
    state.openInNewTab('c.md');
    state.close('a.md');
    expect(s().tabs).toEqual(['b.md', 'c.md']);
    expect(s().openPath).toBe('c.md');
    state.activate(0);
    state.close();
    expect(s().openPath).toBe('c.md');
  });

  it('uses one tab for a name in both normalization forms', () => {
    const { state, s } = make();
    state.open('R\u00e9sum\u00e9.md');
    state.openInNewTab('Re\u0301sume\u0301.md');
    expect(s().tabs).toHaveLength(1);
  });

  it('keeps web tabs and saved pages out of the history and drops the oldest of 51 steps', () => {
    const { state, s } = make();
    state.open('a.md');
    state.open('page.mhtml');
    state.open('b.md');
    expect(s().history['b.md']).toBeUndefined();
    for (let i = 0; i < 52; i++) state.open(`n${i}.md`);
    const back = s().history['n51.md']!.back;
    expect(back).toHaveLength(50);
    expect(back[0]).toBe('n1.md');
    expect(back[49]).toBe('n50.md');
    const web = state.openWeb('https://example.com/');
    expect(s().history[web]).toBeUndefined();
  });

  it('follows a moved folder and forgets a removed one', () => {
    const { state, s } = make();
    state.openInNewTab('plan/a.md');
    state.openInNewTab('plan/b.md');
    state.openInNewTab('other.md');
    state.select('plan');
    state.moved('plan', 'archive/plan');
    expect(s().tabs).toEqual(['archive/plan/a.md', 'archive/plan/b.md', 'other.md']);
    expect(s().recent.map((r) => r.path)).toEqual(['other.md', 'archive/plan/b.md', 'archive/plan/a.md']);
    expect(s().selectedDir).toBe('archive/plan');
    state.activate(1);
    state.removed('archive/plan');
    expect(s().tabs).toEqual(['other.md']);
    expect(s().recent.map((r) => r.path)).toEqual(['other.md']);
    expect(s().selectedDir).toBe('');
  });

  it('drops history entries that a removal makes repeat', () => {
    const { state, s } = make();
    state.open('a.md');
    state.open('x.md');
    state.open('a.md');
    state.open('b.md');
    expect(s().history['b.md']!.back).toEqual(['a.md', 'x.md', 'a.md']);
    state.removed('x.md');
    expect(s().history['b.md']!.back).toEqual(['a.md']);
  });
});

describe('stored tabs', () => {
  const record = JSON.stringify({
    tabs: ['a.md', 'ext:/tmp/x.md', 'web:nourl000', 'web:site0000', 'b.md', 'c.md', 'd.md'],
    active: 9,
    layout: 'grid',
    web: { site0000: { url: 'https://example.com/' }, nourl000: { title: 'x' } },
  });

  it('restores the first four valid tabs with a checked layout and active index', () => {
    const { s } = make({ stored: { [TABS_KEY + '/ws']: record } });
    expect(s().tabs).toEqual(['a.md', 'web:site0000', 'b.md', 'c.md']);
    expect(s().web).toEqual({ site0000: { url: 'https://example.com/', title: '' } });
    expect(s().layout).toBe('single');
    expect(s().activeTab).toBe(3);
  });

  it('falls back to the older single-file record, and to nothing on bad JSON', () => {
    expect(make({ stored: { ['varzo.desktop.openFile./ws']: '"old.md"' } }).s().tabs).toEqual(['old.md']);
    expect(make({ stored: { [TABS_KEY + '/ws']: '{bad' } }).s().tabs).toEqual([]);
  });

  it('writes tabs without outside files, and the recent list, only in the main window', () => {
    const { state, storage } = make();
    state.openInNewTab('a.md');
    state.openInNewTab('ext:/tmp/x.md');
    state.openInNewTab('b.md');
    state.setLayout('row');
    expect(JSON.parse(storage.map.get(TABS_KEY + '/ws')!)).toEqual({ tabs: ['a.md', 'b.md'], active: 1, layout: 'row', web: {} });
    expect(JSON.parse(storage.map.get(RECENT_KEY + '/ws')!).map((r: { path: string }) => r.path)).toEqual(['b.md', 'a.md']);

    const other = make({ isMain: false, stored: { [TABS_KEY + '/ws']: record } });
    expect(other.s().tabs).toEqual([]);
    other.state.open('z.md');
    expect(other.storage.map.has(RECENT_KEY + '/ws')).toBe(false);
  });

  it('opens the start file once the workspace is known', () => {
    let start: string | null = 'docs/x.md';
    const { s } = make({
      takeStartFile: () => {
        const f = start;
        start = null;
        return f;
      },
    });
    expect(s().tabs).toEqual(['docs/x.md']);
  });
});
