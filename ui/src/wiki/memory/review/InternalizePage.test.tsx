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
