import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { act } from 'react';
import { MemoryRouter } from 'react-router';
import { render, settle, testTexts, type Rendered } from '../../frame/testing/render';
import type { Quiz, ReviewEntry } from '../records';
import { MemoryRepository } from '../repository/memoryRepository';
import { sampleNode } from '../testing/repositorySuite';
import { createWiki } from '../store';
import { addWikiTexts } from '../texts';
import { DevOnlySettings, InternalizationSettings, isDeveloperAccount } from './MemorySettings';
import { ROUND_SIZE_KEY } from './planner';
import { MEMORY_SETTINGS_KEY } from './settings';
import { memoryStorage } from './storage';
import { startStatsRecorder } from './today';
import { TodayIndicator } from './TodayIndicator';

beforeAll(() => addWikiTexts(testTexts()));
let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

const NOW = Date.parse('2026-07-14T12:00:00.000Z');
const quizzes: Quiz[] = Array.from({ length: 5 }, (_, i) => ({ id: `n_0001_aaaa_q${i}`, nodeId: 'n_0001_aaaa', kind: 'truefalse', prompt: 'p', answer: 'true' }));
const answer = (i: number): ReviewEntry => ({ nodeId: 'n_0001_aaaa', quizId: `n_0001_aaaa_q${i}`, reviewedAt: new Date(NOW - 60_000).toISOString(), correct: true });

async function wikiWith(reviewLog: ReviewEntry[], storage = memoryStorage({ [ROUND_SIZE_KEY]: '5' })) {
  const repo = new MemoryRepository({ nodes: [sampleNode('n_0001_aaaa')], quizzes, reviewLog });
  const wiki = createWiki({ repository: repo, now: () => NOW, storage });
  await wiki.hydrate();
  return { wiki, repo, storage };
}

describe('today', () => {
  it.each([
    [0, null],
    [2, '40'],
    [5, '100'],
  ])('the indicator after %i of 5 answers shows %s', async (n, want) => {
    const { wiki } = await wikiWith(Array.from({ length: n }, (_, i) => answer(i)));
    shown = await render(
      <MemoryRouter>
        <TodayIndicator wiki={wiki} />
      </MemoryRouter>,
    );
    const link = shown.container.querySelector('a');
    expect(link?.getAttribute('data-today-percent') ?? null).toBe(want);
    if (want) expect(link!.getAttribute('aria-label')).toBe(`Today ${want}%`);
  });

  it('the recorder writes today\'s row once and again only when a figure changes', async () => {
    const { wiki, repo } = await wikiWith([answer(0)]);
    const stop = startStatsRecorder(wiki);
    await settle();
    let rows = await repo.loadDailyStats();
    expect(rows).toEqual([expect.objectContaining({ id: '2026-07-14|t_0001', totalPages: 1, goal: 5, checkedIn: false })]);
    const first = rows[0]!.updatedAt;
    wiki.set({ nodes: [...wiki.get().nodes] });
    await settle();
    expect((await repo.loadDailyStats())[0]!.updatedAt).toBe(first);
    for (let i = 1; i < 5; i++) await wiki.gradeReview('n_0001_aaaa', true, `n_0001_aaaa_q${i}`);
    await settle();
    rows = await repo.loadDailyStats();
    expect(rows[0]).toMatchObject({ checkedIn: true, goal: 5 });
    stop();
  });
});

describe('memory settings rows', () => {
  it('write the mode and dials to "qv.memory" and the round size to its own key', async () => {
    const { wiki, storage } = await wikiWith([]);
    shown = await render(<InternalizationSettings wiki={wiki} />);
    const c = shown.container;
    const btn = (label: string) => [...c.querySelectorAll('button')].find((b) => b.textContent === label)!;
    expect(btn('Serious').disabled).toBe(true);
    await act(async () => btn('Manual').click());
    await act(async () => btn('Serious').click());
    await act(async () => btn('Slow').click());
    await act(async () => btn('10').click());
    expect(JSON.parse(storage.getItem(MEMORY_SETTINGS_KEY)!)).toMatchObject({ auto: false, intensity: 'serious', forgetSpeed: 'slow' });
    expect(storage.getItem(ROUND_SIZE_KEY)).toBe('10');
    expect(btn('10').getAttribute('aria-pressed')).toBe('true');
    expect(wiki.algorithmParams()).toMatchObject({ rho_target: 0.95, k_S: 1.3 });
  });

  it('the dev row shows only for a listed account and resets the volume', async () => {
    const { wiki } = await wikiWith([answer(0)]);
    expect(isDeveloperAccount({ email: 'dev@x.org' }, [])).toBe(false);
    wiki.set({ user: { email: 'dev@x.org' } });
    shown = await render(<DevOnlySettings wiki={wiki} developers={[]} />);
    expect(shown.container.textContent).toBe('');
    shown.unmount();
    shown = await render(<DevOnlySettings wiki={wiki} developers={['dev@x.org']} />);
    const c = shown.container;
    await act(async () => [...c.querySelectorAll('button')].find((b) => b.textContent === 'Reset')!.click());
    expect(c.textContent).toContain("Reset this volume's memory state?");
    await act(async () => [...c.querySelectorAll('.qv-btn-danger')][0]!.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    await settle();
    expect(wiki.get().reviewLog).toEqual([]);
    expect(c.querySelector('[role="alertdialog"]')).toBeNull();
  });
});
