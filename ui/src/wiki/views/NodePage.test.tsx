import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { render, settle, type Rendered } from '../../frame/testing/render';
import { memoryStorage } from '../memory/storage';
import { MemoryRepository } from '../repository/memoryRepository';
import type { Node } from '../records';
import { createWiki, type Wiki } from '../store';
import { sampleNode } from '../testing/repositorySuite';
import { NodePageView, pageRanges } from './NodePage';
import { backTarget, conceptState, Dwell } from './nodePageModel';

const T = Date.parse('2026-08-01T10:00:00.000Z');

describe('back control and trail', () => {
  const live = (id: string) => id !== 'n_gone';
  const trail = ['n_1', 'n_2', 'n_gone', 'n_3', 'n_4', 'n_5', 'n_6', 'n_7'].map((id) => ({ id, title: id.toUpperCase() }));

  it.each([
    [{ from: 'graph' as const }, '/', 'nav.memoryState'],
    [{ from: 'report' as const }, '/?assistant=report', 'nav.memoryReport'],
    [{ from: 'ingest' as const }, '/ingest', 'nav.ingest'],
    [{}, '/toc', 'nav.toc'],
    [null, '/toc', 'nav.toc'],
  ])('%j goes to %s', (state, route, label) => {
    expect(backTarget(state, live, 'n_self')).toMatchObject({ route, labelKey: label });
  });

  it('keeps the last five live entries of a trail and goes back to the last one', () => {
    const back = backTarget({ from: 'toc', viaTrail: trail }, live, 'n_self');
    expect(back).toMatchObject({ route: '/node/n_7', labelKey: 'node.back', tooltip: { key: 'node.backTo', title: 'N_7' } });
    expect(back.state?.viaTrail?.map((e) => e.id)).toEqual(['n_3', 'n_4', 'n_5', 'n_6']);
    const onward = conceptState({ viaTrail: trail }, { id: 'n_self', title: 'Self' }, live);
    expect(onward).toEqual({ from: 'node', viaTrail: ['n_4', 'n_5', 'n_6', 'n_7', 'n_self'].map((id) => ({ id, title: id === 'n_self' ? 'Self' : id.toUpperCase() })) });
  });

  it('writes page numbers as ranges', () => {
    expect(pageRanges([9, 3, 4, 5, 4])).toBe('3-5, 9');
  });
});

describe('dwell', () => {
  it('counts 5 s in total, not 4 s, and pauses while covered', () => {
    let now = 0;
    const d = new Dwell(() => now);
    d.start();
    now = 4000;
    expect(d.counts()).toBe(false);
    d.pause();
    now = 60_000;
    d.start();
    now = 61_000;
    expect(d.counts()).toBe(true);
    d.restart();
    expect(d.elapsed()).toBe(0);
  });
});

function Where() {
  const l = useLocation();
  return <output data-testid="where">{l.pathname}</output>;
}

async function openAt(wiki: Wiki, path: string, state?: unknown): Promise<Rendered> {
  return render(
    <MemoryRouter initialEntries={[{ pathname: path, state }]}>
      <Routes>
        <Route path="/node/:id" element={<NodePageView wiki={wiki} />} />
        <Route path="*" element={<div />} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

describe('NodePage', () => {
  let wiki: Wiki;
  let repo: MemoryRepository;
  let view: Rendered | null = null;
  const pages: Node[] = [
    sampleNode('n_0001_aaaa', { title: 'Alpha', categoryPath: 'Ch', sortOrder: 1, bodyMd: 'About Beta here.', summary: 'A first.' }),
    sampleNode('n_0002_aaaa', { title: 'Beta', categoryPath: 'Ch', sortOrder: 2, bodyMd: 'Second.' }),
    sampleNode('n_0003_aaaa', { title: 'Gamma', categoryPath: 'Other', sortOrder: 1, bodyMd: 'Alone.' }),
  ];
  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(T);
    repo = new MemoryRepository({ nodes: pages });
    wiki = createWiki({ repository: repo, storage: memoryStorage(), log: { error() {}, warn() {} } });
    await wiki.hydrate();
  });
  afterEach(() => {
    view?.unmount();
    view = null;
    vi.useRealTimers();
  });
  const where = () => view!.container.querySelector('[data-testid="where"]')!.textContent;

  it('shows the chapter position, the pager and the title; hides the chapter handle for a lone page', async () => {
    view = await openAt(wiki, '/node/n_0001_aaaa');
    await settle(20);
    const c = view.container;
    expect(c.querySelector('h1')!.textContent).toBe('Alpha');
    expect(c.querySelector('.vz-chapter-handle')!.textContent).toBe('1 / 2');
    expect([...c.querySelectorAll('.vz-pager a')].map((a) => a.getAttribute('aria-label'))).toEqual(['Next page: Beta']);
    view.unmount();
    view = await openAt(wiki, '/node/n_0003_aaaa');
    await settle(20);
    expect(view.container.querySelector('.vz-chapter-handle')).toBeNull();
  });

  it('the flag pill of a possible duplicate dismisses the flag from its menu', async () => {
    await repo.upsertNode({ ...pages[0]!, flag: 'mergeable' });
    await wiki.hydrate();
    view = await openAt(wiki, '/node/n_0001_aaaa');
    await settle(20);
    const pill = view.container.querySelector('.vz-node-header .qv-flag') as HTMLButtonElement;
    expect([pill.tagName, pill.textContent]).toEqual(['BUTTON', '⚑ Possible duplicate']);
    await act(async () => void pill.click());
    await act(async () => void (view!.container.querySelector('[role="menuitem"]') as HTMLButtonElement).click());
    await settle(20);
    expect(wiki.get().nodes.find((n) => n.id === 'n_0001_aaaa')!.flag).toBe('none');
    expect(view.container.querySelector('.vz-node-header .qv-flag')).toBeNull();
  });

  it('follows a merge to the surviving page and says "Node not found." for an unknown id', async () => {
    wiki.set({ mergeRedirects: { n_old: 'n_gone', n_gone: 'n_0002_aaaa' } });
    view = await openAt(wiki, '/node/n_old');
    await settle(20);
    expect(where()).toBe('/node/n_0002_aaaa');
    expect(view.container.querySelector('h1')!.textContent).toBe('Beta');
    view.unmount();
    view = await openAt(wiki, '/node/n_nothing');
    await settle(0);
    expect(view.container.textContent).toContain('Node not found.');
    expect(view.container.querySelector('a[href="/toc"]')!.textContent).toBe('← Wiki');
  });

  it('counts a view after 5 s when the page is left, none after 4 s, leaving updatedAt alone', async () => {
    view = await openAt(wiki, '/node/n_0001_aaaa');
    vi.setSystemTime(T + 4000);
    view.unmount();
    view = null;
    expect(wiki.getNode('n_0001_aaaa')!.viewCount).toBe(0);
    view = await openAt(wiki, '/node/n_0001_aaaa');
    vi.setSystemTime(T + 4000 + 6000);
    view.unmount();
    view = null;
    const n = wiki.getNode('n_0001_aaaa')!;
    expect(n).toMatchObject({ viewCount: 1, lastViewedAt: new Date(T + 10_000).toISOString(), updatedAt: pages[0]!.updatedAt });
    expect((await repo.loadNodes()).find((x) => x.id === n.id)!.viewCount).toBe(1);
  });

  it('counts the dwell before an import as a view one millisecond before it', async () => {
    view = await openAt(wiki, '/node/n_0001_aaaa');
    vi.setSystemTime(T + 10_000);
    const imported = new Date(T + 9_000).toISOString();
    await act(async () => {
      wiki.set((s) => ({ nodes: s.nodes.map((n) => (n.id === 'n_0001_aaaa' ? { ...n, lastImportedAt: imported } : n)) }));
    });
    expect(wiki.getNode('n_0001_aaaa')).toMatchObject({ viewCount: 1, lastViewedAt: new Date(T + 8_999).toISOString() });
    vi.setSystemTime(T + 12_000);
    view.unmount();
    view = null;
    expect(wiki.getNode('n_0001_aaaa')!.viewCount).toBe(1);
  });

  it('locks with "Locked by you" and deletes to the trash, going back to the contents', async () => {
    view = await openAt(wiki, '/node/n_0002_aaaa', { from: 'toc' });
    await settle(20);
    const button = (text: string) => [...view!.container.querySelectorAll('button')].find((b) => b.textContent === text)!;
    await act(async () => button('Lock').click());
    expect(wiki.getNode('n_0002_aaaa')).toMatchObject({ locked: true, provenance: 'user_locked' });
    expect(view.container.textContent).toContain('🔒 Locked');
    expect(view.container.textContent).toContain('Locked by you');
    await act(async () => button('Delete').click());
    await settle(0);
    expect(wiki.getNode('n_0002_aaaa')).toBeUndefined();
    expect(wiki.get().trashedNodes.map((n) => n.id)).toEqual(['n_0002_aaaa']);
    expect(where()).toBe('/toc');
  });
});
