import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { MemoryRouter } from 'react-router';
import { render, settle, testTexts, type Rendered } from '../../../frame/testing/render';
import type { Node } from '../../records';
import { MemoryRepository } from '../../repository/memoryRepository';
import { sampleNode } from '../../testing/repositorySuite';
import { memoryStorage } from '../../memory/storage';
import { NEW_FLAGS_KEY } from '../../pages/flags';
import { createWiki } from '../../store';
import { addWikiTexts } from '../../texts';
import { readCollapsed, setCollapsed } from '../collapsed';
import { chapterSuggestions, trashDaysLeft } from './dialogs';
import { FIRST_ROWS } from './ChapterTree';
import TocPage from './TocPage';

beforeAll(() => addWikiTexts(testTexts()));
let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});
const NOW = Date.parse('2026-08-01T12:00:00.000Z');
const DAY = 86_400_000;

async function toc(nodes: Node[], state: unknown = null, storage = memoryStorage()) {
  const wiki = createWiki({ repository: new MemoryRepository({ nodes }), now: () => NOW, storage });
  await wiki.hydrate();
  shown = await render(
    <MemoryRouter initialEntries={[{ pathname: '/toc', state }]}>
      <TocPage wiki={wiki} />
    </MemoryRouter>,
  );
  await settle();
  return { wiki, c: shown.container, storage };
}
const pageIds = (c: HTMLElement) => [...c.querySelectorAll('[data-page]')].map((e) => e.getAttribute('data-page'));

describe('TocPage', () => {
  it('trash countdown: one day left at 29.5 days, soon after 30, 30 for an unreadable time', () => {
    const cases: [string | null, number][] = [
      [new Date(NOW - 29.5 * DAY).toISOString(), 1],
      [new Date(NOW - 31 * DAY).toISOString(), -1],
      [new Date(NOW).toISOString(), 30],
      ['garbage', 30],
    ];
    for (const [at, days] of cases) expect(trashDaysLeft(at, NOW)).toBe(days);
  });

  it('suggests every chapter path and its prefixes, sorted', () => {
    expect(chapterSuggestions([{ categoryPath: 'B/x' }, { categoryPath: '' }, { categoryPath: 'A' }], ['C/y'])).toEqual(['A', 'B', 'B/x', 'C', 'C/y']);
  });

  it('a chapter with only one childless sub-chapter shows its pages directly; the flagged filter keeps new pages', async () => {
    const storage = memoryStorage({ [NEW_FLAGS_KEY]: JSON.stringify(['n_0002_aaaa']) });
    const { c } = await toc(
      [sampleNode('n_0001_aaaa', { categoryPath: 'A/Only' }), sampleNode('n_0002_aaaa', { categoryPath: 'B' }), sampleNode('n_0003_aaaa', { categoryPath: 'B', flag: 'mergeable' })],
      null,
      storage,
    );
    expect(c.querySelector('[data-chapter="A/Only"]')).toBeNull();
    expect(c.querySelector('[data-chapter="A"] [data-page="n_0001_aaaa"]')).not.toBeNull();
    await act(async () => [...c.querySelectorAll('.toc-filter button')][1]!.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    expect(pageIds(c).sort()).toEqual(['n_0002_aaaa', 'n_0003_aaaa']);
  });

  it('the flag menu dismisses "mergeable" and "conflict" only; a click outside closes it', async () => {
    const flags = ['mergeable', 'conflict', 'unclassified', 'none'];
    const { wiki, c } = await toc(flags.map((flag, i) => sampleNode(`n_000${i + 1}_aaaa`, { categoryPath: 'A', flag })));
    const pill = (id: string) => c.querySelector(`[data-page="${id}"] .qv-flag`) as HTMLElement | null;
    expect(flags.map((_, i) => [pill(`n_000${i + 1}_aaaa`)?.tagName ?? null, pill(`n_000${i + 1}_aaaa`)?.textContent ?? null])).toEqual([
      ['BUTTON', '⚑ Possible duplicate'], ['BUTTON', '⚑ Conflict'], ['SPAN', '⚑ Unclassified'], [null, null],
    ]);
    const click = (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    await click(pill('n_0001_aaaa')!);
    expect(c.querySelector('[role="menu"]')?.textContent).toBe('Dismiss flag');
    await act(async () => void document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
    expect(c.querySelector('[role="menu"]')).toBeNull();
    await click(pill('n_0002_aaaa')!);
    await click(c.querySelector('[role="menuitem"]')!);
    await settle();
    expect(wiki.get().nodes.map((n) => n.flag)).toEqual(['mergeable', 'none', 'unclassified', 'none']);
    expect(pill('n_0002_aaaa')).toBeNull();
  });

  it('with 500 live pages "New" and "+" are disabled; trashed pages do not count', async () => {
    const many = Array.from({ length: 500 }, (_, i) => sampleNode(`n_${String(i + 1).padStart(4, '0')}_x`, { categoryPath: 'C' + (i % 3) }));
    const { c } = await toc(many);
    expect(c.querySelector<HTMLButtonElement>('[data-toc-new]')!.disabled).toBe(true);
    shown!.unmount();
    const fewer = [...many.slice(0, 499), sampleNode('n_0999_x', { deletedAt: new Date(NOW).toISOString() })];
    const second = await toc(fewer);
    expect(second.c.querySelector<HTMLButtonElement>('[data-toc-new]')!.disabled).toBe(false);
    // A thousand pages drawn: slow under a loaded machine.
  }, 30_000);

  it('collapsing a chapter hides its pages and the state is kept', async () => {
    const storage = memoryStorage();
    setCollapsed(storage, 'A', true);
    const { c } = await toc([sampleNode('n_0001_aaaa', { categoryPath: 'A' }), sampleNode('n_0002_aaaa', { categoryPath: 'B' })], null, storage);
    expect(pageIds(c)).toEqual(['n_0002_aaaa']);
    await act(async () => (c.querySelector('[data-chapter="A"] > .toc-row') as HTMLElement).click());
    expect(pageIds(c)).toEqual(['n_0001_aaaa', 'n_0002_aaaa']);
    expect(readCollapsed(storage).has('A')).toBe(false);
  });

  it('the change run: counts by kind, stepping, the current page revealed in its collapsed chapter, closed on leaving', async () => {
    const storage = memoryStorage();
    setCollapsed(storage, 'B', true);
    const { c, wiki } = await toc(
      [sampleNode('n_0001_aaaa', { categoryPath: 'A', title: 'One' }), sampleNode('n_0002_aaaa', { categoryPath: 'B', title: 'Two' }), sampleNode('n_0003_aaaa', { categoryPath: '', title: 'Three' })],
      null,
      storage,
    );
    await act(async () => wiki.startChangeRun([{ id: 'n_0001_aaaa', kind: 'new' }, { id: 'n_0002_aaaa', kind: 'moved' }, { id: 'n_0003_aaaa', kind: 'moved' }]));
    await settle();
    const panel = c.querySelector('[data-change-run]')!;
    expect([...panel.querySelectorAll('[data-kind-count]')].map((b) => b.textContent)).toEqual(['New 1', 'Moved 2']);
    expect(c.querySelector('[data-page="n_0003_aaaa"] .toc-badge-moved')?.textContent).toBe('Moved');
    const button = (label: string) => panel.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
    await act(async () => button('Next').click());
    expect(wiki.get().changeCursorId).toBe('n_0002_aaaa');
    // The focused page's chapter opens, and the focus is consumed once its row is scrolled to.
    await act(async () => new Promise((r) => setTimeout(r, 120)));
    expect(pageIds(c)).toContain('n_0002_aaaa');
    expect(readCollapsed(storage).has('B')).toBe(false);
    expect(wiki.get().changeFocus).toBeNull();
    expect(c.querySelector('[data-page="n_0002_aaaa"]')?.classList.contains('toc-current')).toBe(true);
    await act(async () => button('Expand').click());
    const entries = [...c.querySelectorAll('[data-change]')];
    expect(entries.map((e) => e.textContent)).toEqual(['NewOneA', 'MovedTwoB', 'MovedThreeUncategorized']);
    await act(async () => (entries[2] as HTMLElement).click());
    expect(wiki.get().changeCursorId).toBe('n_0003_aaaa');
    shown!.unmount();
    shown = null;
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(wiki.get().changeRun).toBeNull();
  });

  it('a run of one entry cannot be stepped', async () => {
    const { c, wiki } = await toc([sampleNode('n_0001_aaaa', { categoryPath: 'A' })]);
    await act(async () => wiki.startChangeRun([{ id: 'n_0001_aaaa', kind: 'updated' }]));
    expect(c.querySelector<HTMLButtonElement>('[data-change-run] button[aria-label="Next"]')!.disabled).toBe(true);
    await act(async () => c.querySelector<HTMLButtonElement>('[data-change-run] button[aria-label="Close"]')!.click());
    expect(c.querySelector('[data-change-run]')).toBeNull();
    expect(wiki.get().changeRun).toBeNull();
  });

  it('a large volume draws its first sections at once and the rest in the next frames; a chapter to reveal draws all', async () => {
    const many = Array.from({ length: 480 }, (_, i) => sampleNode(`n_${String(i + 1).padStart(4, '0')}_x`, { categoryPath: `C${String(i % 12).padStart(2, '0')}` }));
    const uncategorized = Array.from({ length: 5 }, (_, i) => sampleNode(`n_${String(i + 900).padStart(4, '0')}_u`, { categoryPath: '' }));
    const wiki = createWiki({ repository: new MemoryRepository({ nodes: [...many, ...uncategorized] }), now: () => NOW, storage: memoryStorage() });
    await wiki.hydrate();
    const frames: FrameRequestCallback[] = [];
    const raf = vi.spyOn(globalThis, 'requestAnimationFrame').mockImplementation((f) => frames.push(f));
    shown = await render(
      <MemoryRouter initialEntries={['/toc']}>
        <TocPage wiki={wiki} />
      </MemoryRouter>,
    );
    const c = shown.container;
    const first = pageIds(c).length;
    expect(first).toBeGreaterThanOrEqual(40);
    expect(first).toBeLessThanOrEqual(FIRST_ROWS);
    // Every chapter row is there at once, so "+" and drops onto chapters work from the start.
    expect(c.querySelectorAll('[data-chapter]')).toHaveLength(12);
    let turns = 0;
    while (frames.length > 0 && turns++ < 20) await act(async () => frames.shift()!(0));
    raf.mockRestore();
    expect(turns).toBeGreaterThan(1);
    expect(c.querySelector('.toc-tree')?.getAttribute('data-drawn')).toBe('all');
    expect(pageIds(c)).toHaveLength(485);
    expect(pageIds(c).slice(-5)).toEqual(uncategorized.map((n) => n.id));
    shown!.unmount();
    const revealing = await toc(many, { focusCategory: 'C11' });
    expect(pageIds(revealing.c)).toHaveLength(480);
  }, 30_000);
});
