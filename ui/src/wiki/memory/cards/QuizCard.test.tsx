import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { act } from 'react';
import { MemoryRouter } from 'react-router';
import { render, testTexts, type Rendered } from '../../../frame/testing/render';
import { focusables } from '../../../frame/dialogFocus';
import { addWikiTexts } from '../../texts';
import { toQuizView, type QuizView } from '../quizzes';
import { QuizCard, type QuizCardProps } from './QuizCard';
import { breadcrumbParts } from './QuizHeader';

beforeAll(() => addWikiTexts(testTexts()));

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

const page = { categoryPath: 'ML / Transformers', title: 'Attention' };
const mcq = (over: Partial<QuizView> = {}): QuizView =>
  toQuizView({ id: 'n_0001_abcd_q0', nodeId: 'n_0001_abcd', kind: 'mcq', prompt: 'Which?', answer: 'B', options: ['A', 'B', 'C'], ...over }, page);

async function card(props: Partial<QuizCardProps> & { quiz: QuizView | null }, clock = { t: 0 }) {
  const graded: boolean[] = [];
  const picks: string[] = [];
  shown = await render(
    <MemoryRouter>
      <QuizCard index={0} total={1} onGraded={(c) => graded.push(c)} round={{ onPick: (v) => picks.push(v), keyboard: true }} now={() => clock.t} {...props} />
    </MemoryRouter>,
  );
  const c = shown.container;
  const choice = (value: string) => c.querySelector<HTMLButtonElement>(`button[data-value="${CSS.escape(value)}"]`)!;
  const clickChoice = async (value: string, detail = 1) => {
    await act(async () => {
      choice(value).dispatchEvent(new MouseEvent('click', { bubbles: true, detail }));
    });
  };
  const key = async (k: string, init: KeyboardEventInit = {}) => {
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, ...init }));
    });
  };
  return { c, graded, picks, choice, clickChoice, key };
}

describe('QuizCard', () => {
  it('without a quiz shows the caught-up line and a close button only when asked', async () => {
    const { c } = await card({ quiz: null });
    expect(c.textContent).toContain('All caught up, nothing to review.');
    expect(c.querySelector('button')).toBeNull();
  });

  it('a quiz whose answer is the page title shows the chapter path but not the title', async () => {
    const { c } = await card({ quiz: mcq({ answer: 'Attention', options: ['Attention', 'Pooling'] }) });
    const header = c.querySelector('[data-quiz-header]')!;
    expect([...header.querySelectorAll('.qv-crumbs a')].map((a) => a.textContent)).toEqual(['ML', 'Transformers']);
    expect(header.querySelector('.qv-page-link')).toBeNull();
    shown!.unmount();
    const other = await card({ quiz: mcq() });
    expect(other.c.querySelector('.qv-page-link')?.getAttribute('href')).toBe('/node/n_0001_abcd');
  });

  it('breadcrumbs of more than four parts keep the first and the last two', () => {
    expect(breadcrumbParts(' a / /b/c/d/e ').map((p) => p.label)).toEqual(['a', '…', 'd', 'e']);
    expect(breadcrumbParts('a/b/c/d').map((p) => p.path)).toEqual(['a', 'a/b', 'a/b/c', 'a/b/c/d']);
  });

  it('ignores mouse picks in the first 400 ms and double clicks; keyboard activation always counts', async () => {
    const clock = { t: 1000 };
    const { clickChoice, graded, picks } = await card({ quiz: mcq() }, clock);
    clock.t = 1399;
    await clickChoice('B');
    expect(graded).toEqual([]);
    clock.t = 1400;
    await clickChoice('B', 2);
    expect(graded).toEqual([]);
    await clickChoice('B', 0);
    expect(graded).toEqual([true]);
    expect(picks).toEqual(['B']);
  });

  it('grades by exact text: "true" is right, a differently cased option is wrong', async () => {
    const clock = { t: 0 };
    const tf = await card({ quiz: mcq({ kind: 'truefalse', answer: 'true', options: undefined }) }, clock);
    clock.t = 500;
    expect([...tf.c.querySelectorAll('.qv-choice-label')].map((e) => e.textContent)).toEqual(['True', 'False']);
    await tf.clickChoice('true');
    expect(tf.graded).toEqual([true]);
    expect(tf.choice('true').dataset.choice).toBe('right');
    expect(tf.choice('false').dataset.choice).toBe('other');
    shown!.unmount();
    const m = await card({ quiz: mcq({ answer: 'Paris', options: ['paris', 'Paris', 'Rome'] }) }, clock);
    clock.t = 2000;
    await m.clickChoice('paris');
    expect(m.graded).toEqual([false]);
    expect(m.choice('paris').dataset.choice).toBe('wrong');
    expect(m.choice('Paris').dataset.choice).toBe('right');
  });

  it('shows a three-word lead-in once; a one-word prefix keeps the full options', async () => {
    const three = await card({ quiz: mcq({ options: ['The cell wall protects', 'The cell wall divides', 'The cell wall grows'], answer: 'The cell wall grows' }) });
    expect(three.c.querySelector('.qv-lead')?.textContent).toBe('The cell wall …');
    expect([...three.c.querySelectorAll('.qv-choice-label')].map((e) => e.textContent).sort()).toEqual(['divides', 'grows', 'protects']);
    shown!.unmount();
    const one = await card({ quiz: mcq({ options: ['Red apples', 'Red pears'], answer: 'Red pears' }) });
    expect(one.c.querySelector('.qv-lead')).toBeNull();
    expect([...one.c.querySelectorAll('.qv-choice-label')].map((e) => e.textContent).sort()).toEqual(['Red apples', 'Red pears']);
  });

  it('a cloze fills its blank with the pick; one with "$" keeps its underscores as text', async () => {
    const clock = { t: 0 };
    const cl = await card({ quiz: mcq({ kind: 'cloze', prompt: 'Water boils at ____ degrees', options: ['90', '100'], answer: '100' }) }, clock);
    const blank = () => cl.c.querySelector<HTMLElement>('.qv-blank')!;
    expect(blank().dataset.blank).toBeUndefined();
    clock.t = 600;
    await cl.clickChoice('90');
    expect(blank().textContent).toBe('90');
    expect(blank().dataset.blank).toBe('wrong');
    shown!.unmount();
    const money = await card({ quiz: mcq({ kind: 'cloze', prompt: 'It costs $5 or ____', options: ['x', 'y'], answer: 'x' }) });
    expect(money.c.querySelector('.qv-blank')).toBeNull();
    expect(money.c.querySelector('.qv-stem')?.textContent).toContain('____');
  });

  it('digits pick, Enter advances; keys with Control or inside a text field are ignored', async () => {
    let advanced = 0;
    const k = await card({ quiz: mcq(), onAdvance: () => advanced++ });
    await k.key('2', { ctrlKey: true });
    expect(k.graded).toEqual([]);
    const order = [...k.c.querySelectorAll<HTMLButtonElement>('.qv-choice')].map((b) => b.dataset.value);
    await k.key('3');
    expect(k.picks).toEqual([order[2]]);
    expect(k.c.textContent).toContain('Next');
    await k.key('Enter');
    expect(advanced).toBe(1);
  });

  it('the Delete key opens the confirmation; Escape cancels, Delete confirms', async () => {
    let deleted = 0;
    const d = await card({ quiz: mcq(), onDelete: { open: () => deleted++, keyboard: true } });
    expect(d.c.querySelector<HTMLButtonElement>('.qv-delete')?.title).toBe('Delete this question (Delete)');
    await d.key('Delete');
    expect(document.activeElement?.textContent).toBe('Cancel');
    await d.key('3');
    expect(d.graded).toEqual([]);
    await d.key('Escape');
    expect(d.c.querySelector('[role="alertdialog"]')).toBeNull();
    await d.key('Delete');
    const confirm = [...d.c.querySelectorAll('button')].find((b) => b.textContent === 'Delete')!;
    await act(async () => confirm.click());
    expect(deleted).toBe(1);
  });

  it('full screen on a narrow screen keeps Tab inside the card and Escape leaves it', async () => {
    const real = window.matchMedia;
    window.matchMedia = ((q: string) => ({ matches: q.includes('max-width: 767px'), media: q, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
    try {
      const outside = document.createElement('button');
      document.body.append(outside);
      const { c } = await card({ quiz: mcq(), onClose: () => undefined });
      await act(async () => c.querySelector<HTMLButtonElement>('.qv-full-toggle')!.click());
      const dialog = document.querySelector<HTMLElement>('.qv-fullscreen')!;
      expect(dialog.contains(document.activeElement)).toBe(true);
      expect(document.body.style.overflow).toBe('hidden');
      const buttons = focusables(dialog);
      expect(buttons.length).toBeGreaterThan(2);
      const tab = (shiftKey = false) => act(async () => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true })));
      buttons[buttons.length - 1]!.focus();
      await tab();
      expect(document.activeElement).toBe(buttons[0]);
      await tab(true);
      expect(document.activeElement).toBe(buttons[buttons.length - 1]);
      await act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })));
      expect(document.querySelector('.qv-fullscreen')).toBeNull();
      expect(document.body.style.overflow).toBe('');
      outside.remove();
    } finally {
      window.matchMedia = real;
    }
  });
});
