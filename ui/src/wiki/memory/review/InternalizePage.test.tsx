import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { MemoryRouter, Route, Routes, Link } from 'react-router';
import { render, settle, testTexts, type Rendered } from '../../../frame/testing/render';
import type { Quiz } from '../../records';
import { MemoryRepository } from '../../repository/memoryRepository';
import { sampleNode } from '../../testing/repositorySuite';
import { createWiki, type Wiki } from '../../store';
import { addWikiTexts } from '../../texts';
import { ROUND_STATE_KEY } from '../planner';
import { memoryStorage } from '../storage';
import InternalizePage from './InternalizePage';
import { pageBusy } from '../../../shared/pageBusy';

beforeAll(() => addWikiTexts(testTexts()));
beforeEach(() => sessionStorage.clear());
let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

const quizzes: Quiz[] = [0, 1, 2].map((i) => ({ id: `n_000${i + 1}_aaaa_q0`, nodeId: `n_000${i + 1}_aaaa`, kind: 'truefalse', prompt: `Claim ${i}`, answer: 'true' }));
let clock = Date.parse('2026-07-14T10:00:00.000Z');

async function page(wiki?: Wiki) {
  const w =
    wiki ??
    createWiki({
      repository: new MemoryRepository({ nodes: [0, 1, 2].map((i) => sampleNode(`n_000${i + 1}_aaaa`, { title: `Page ${i}`, viewCount: 1, firstViewedAt: '2026-07-01T00:00:00.000Z' })), quizzes }),
      now: () => clock,
      storage: memoryStorage(),
    });
  if (!wiki) await w.hydrate();
  shown = await render(
    <MemoryRouter initialEntries={['/internalize']}>
      <Routes>
        <Route path="/internalize" element={<InternalizePage wiki={w} />} />
        <Route path="/node/:id" element={<Link to="/internalize">back</Link>} />
      </Routes>
    </MemoryRouter>,
  );
  await settle();
  const c = shown.container;
  const click = async (el: Element | null | undefined) => {
    clock += 1000;
    await act(async () => el!.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 0 })));
    await settle();
  };
  const btn = (text: string) => [...c.querySelectorAll('button')].find((b) => b.textContent === text);
  const choose = (value: string) => click(c.querySelector(`.iz-overlay button[data-value="${value}"]`));
  return { w, c, click, btn, choose };
}

describe('InternalizePage', () => {
  it('a round answered right throughout skips the retry and says all were remembered', async () => {
    const { c, click, btn, choose, w } = await page();
    expect(c.querySelector('.iz-round')?.getAttribute('data-round-mode')).toBe('ready');
    expect(pageBusy()).toBe(false);
    await click(c.querySelector('[data-round-start]'));
    expect(pageBusy()).toBe(true); // mid-quiz: an agent's page opening is refused
    for (let i = 0; i < 3; i++) {
      await choose('true');
      await click(c.querySelector('.iz-overlay .qv-advance'));
    }
    expect(c.querySelector('.iz-remembered')?.textContent).toBe('All 3 remembered');
    expect(w.get().reviewLog).toHaveLength(3);
    expect(pageBusy()).toBe(false);
    await click(btn('Done'));
    expect(c.querySelector('.iz-overlay')).toBeNull();
    expect(c.querySelector('.iz-round')?.getAttribute('data-round-mode')).toBe('done');
    expect(JSON.parse(w.storage!.getItem(ROUND_STATE_KEY)!)).toMatchObject({ roundsDone: 1, active: null });
  });

  it('a missed question comes back unscored in the retry pass', async () => {
    const { c, click, choose, w } = await page();
    await click(c.querySelector('[data-round-start]'));
    await choose('false');
    expect(c.textContent).toContain('It comes back once at the end of this round');
    await click(c.querySelector('.iz-overlay .qv-advance'));
    await choose('true');
    await click(c.querySelector('.iz-overlay .qv-advance'));
    await choose('true');
    expect(c.querySelector('.iz-overlay .qv-advance')?.textContent).toBe('Retry the wrong ones');
    await click(c.querySelector('.iz-overlay .qv-advance'));
    expect(c.querySelector('.iz-badge')?.textContent).toBe('Try again, not scored');
    await choose('true');
    expect(c.textContent).toContain('Corrected.');
    await click(c.querySelector('.iz-overlay .qv-advance'));
    expect(c.querySelector('.iz-remembered')?.textContent).toBe('2 of 3 remembered');
    expect(w.get().reviewLog.map((e) => e.correct)).toEqual([false, true, true]);
  });

  it('leaving through a missed question\'s page link and coming back reopens the round where it was', async () => {
    const { c, click, choose, w } = await page();
    await click(c.querySelector('[data-round-start]'));
    await choose('false');
    await click(c.querySelector('.iz-overlay .iz-feedback a'));
    expect(c.querySelector('.iz-page')).toBeNull();
    await click(c.querySelector('a[href="/internalize"]'));
    expect(c.querySelector('.iz-overlay')).not.toBeNull();
    expect(c.querySelector('.iz-overlay .qv-advance')).not.toBeNull();
    expect(c.querySelector('.iz-count')?.textContent).toBe('1/3 answered');
    void w;
  });

  it('without quizzes says there are no questions yet', async () => {
    const w = createWiki({ repository: new MemoryRepository({ nodes: [sampleNode('n_0001_aaaa')] }), now: () => clock, storage: memoryStorage() });
    await w.hydrate();
    const { c } = await page(w);
    expect(c.querySelector('.iz-round')?.getAttribute('data-round-mode')).toBe('empty');
    expect(c.textContent).toContain('No questions yet');
  });
});

describe('For you cards', () => {
  const NOW = Date.parse('2026-07-15T10:00:00.000Z'); // a Wednesday
  const ago = (days: number) => new Date(NOW - days * 86_400_000).toISOString();
  async function forYou(storage = memoryStorage()) {
    clock = NOW;
    const w = createWiki({
      repository: new MemoryRepository({
        nodes: [
          // Read three times, no quizzes: internalized.
          sampleNode('n_0001_gold', { title: 'Gold page', categoryPath: 'ML/Basics', viewCount: 3, firstViewedAt: ago(1), lastViewedAt: ago(0.01), createdAt: ago(2) }),
          sampleNode('n_0002_news', { title: 'Fresh page', categoryPath: 'Cooking', createdAt: ago(0.1), bodyMd: 'word '.repeat(450) }),
          sampleNode('n_0003_news', { title: 'Older page', categoryPath: 'Cooking', createdAt: ago(1) }),
          sampleNode('n_0004_read', { title: 'Read page', categoryPath: '', viewCount: 1, firstViewedAt: ago(2), lastViewedAt: ago(2), createdAt: ago(20) }),
        ],
        quizzes: [{ id: 'n_0004_read_q0', nodeId: 'n_0004_read', kind: 'truefalse', prompt: 'Claim', answer: 'true' }],
      }),
      now: () => clock,
      storage,
    });
    await w.hydrate();
    return page(w);
  }

  it('lists new pages by domain with their day and reading time, and the recently read pages', async () => {
    const { c } = await forYou();
    const group = c.querySelector('.iz-news-group[data-domain="Cooking"]')!;
    expect(group.querySelector('.iz-news-domain')?.textContent).toBe('Cooking 2 unread');
    const items = [...group.querySelectorAll('.iz-news-item')].map((b) => b.textContent);
    expect(items).toEqual(['Fresh pageToday · about 3 minNew', 'Older pageYesterday · about 1 minNew']);
    expect(c.querySelector('.iz-recent')?.textContent).toBe('Recently readRead page1 to answer');
  });

  it('records the page that became internalized and shows it among this week\'s chips', async () => {
    const { c, w } = await forYou();
    await settle();
    expect(w.get().internalizedEvents.map((e) => [e.nodeId, e.kind])).toEqual([['n_0001_gold', 'entered']]);
    expect([...c.querySelectorAll('.iz-chip[data-chip]')].map((a) => a.textContent)).toEqual(['Gold page']);
    expect(c.querySelector('[data-internalized-now]')?.textContent).toBe('1');
    expect(c.querySelector('[data-growth-empty]')).toBeNull();
    // Days before the first page are not drawn; the series runs from the first page's day to today.
    expect(c.querySelector('.iz-chart-axis')?.textContent).toContain('Today');
  });

  it('opens the check-in history from the week card, remembers it, and shows a chosen day\'s line', async () => {
    const storage = memoryStorage();
    const { c, click } = await forYou(storage);
    expect(c.querySelector('.iz-history')).toBeNull();
    await click(c.querySelector('[data-history-toggle]'));
    expect(storage.getItem('varzo.checkInHistoryOpen')).toBe('1');
    const today = c.querySelector('[data-cell="2026-07-15"]')!;
    expect(today.getAttribute('data-state')).toBe('miss');
    await click(today);
    expect(c.querySelector('[data-history-line]')?.textContent).toMatch(/ · goal 1, none answered$/);
    expect(c.querySelector('[data-cell="2026-07-16"]')?.getAttribute('data-state')).toBe('future');
    await click([...c.querySelectorAll('.iz-history button')].find((b) => b.textContent === 'Hide'));
    expect(c.querySelector('.iz-history')).toBeNull();
    expect(storage.getItem('varzo.checkInHistoryOpen')).toBe('0');
  });

  it('shows the memory tiles, the tier distribution and the domains weakest first under all quizzes', async () => {
    const { c, click } = await forYou();
    await click([...c.querySelectorAll('button')].find((b) => b.textContent === 'All quizzes'));
    const tiles = Object.fromEntries([...c.querySelectorAll('[data-tile]')].map((el) => [el.getAttribute('data-tile'), el.getAttribute('data-value')]));
    expect(tiles).toEqual({ toRead: '2', learning: '1', internalized: '1', familiarity: expect.any(String) });
    expect([...c.querySelectorAll('[data-tier-count]')].map((el) => el.textContent?.trim())).toEqual(['New 2', 'Learning 1', 'Internalized 1']);
    const domains = [...c.querySelectorAll('.iz-domains li')].map((li) => li.getAttribute('data-domain'));
    expect(domains[domains.length - 1]).toBe('ML');
    expect(domains.indexOf('Cooking')).toBeLessThan(domains.indexOf('Other'));
    const tile = c.querySelector('[data-tile="toRead"]')!;
    const hover = async () => {
      await act(async () => tile.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: document.body })));
      const shown = !!tile.querySelector('[role="tooltip"]');
      await act(async () => tile.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body })));
      return shown;
    };
    const seen = [await hover(), await hover(), await hover(), await hover()];
    expect(seen).toEqual([true, true, true, false]);
  });
});
