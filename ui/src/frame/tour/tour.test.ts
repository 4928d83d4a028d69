import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createStore } from '../../shared/store';
import { provideServices, resetServices, type WikiState } from '../registry';
import { pressPrimary } from './actions';
import { DESKTOP_TOUR_STEPS } from './steps';
import { autoStartTour, effectiveStep, hasSeenTour, tour, tourState } from './tour';

function fakeWiki(init: Partial<WikiState> = {}, offered = true) {
  const state = createStore<WikiState>({ hydrated: true, hydrateError: null, inboxItems: [], pendingReview: null, activeNodes: [], ...init });
  const wiki = {
    state,
    hydrate: async () => {},
    loadInbox: vi.fn(async () => {
      if (offered) state.set((s) => ({ ...s, inboxItems: [{ id: 'local_starter' }] }));
    }),
    relanguageOnboarding() {},
    beginInboxReview: vi.fn((id: string) => state.set((s) => ({ ...s, pendingReview: { inboxId: id } }))),
    starterOffered: () => offered,
  };
  provideServices({ wiki });
  return wiki;
}

const ids = () => tourState.get().steps[tourState.get().stepIndex]?.id;
const host = { navigate: vi.fn(), doc: document };

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  tourState.set({ active: false, stepIndex: 0, steps: [], seq: 0 });
});
afterEach(() => {
  vi.useRealTimers();
  resetServices();
  document.body.innerHTML = '';
});

describe('tour lifecycle', () => {
  it('starts automatically once, not on "/account", and finishing marks it seen', () => {
    autoStartTour('/account/');
    expect(tourState.get().active).toBe(false);
    autoStartTour('/sources');
    expect(ids()).toBe('welcome');
    for (let i = 0; i < DESKTOP_TOUR_STEPS.length; i++) tour.next();
    expect(tourState.get().active).toBe(false);
    expect(hasSeenTour()).toBe(true);
    autoStartTour('/sources');
    expect(tourState.get().active).toBe(false);
  });

  it('replay clears the seen flag and offers the starter item again', () => {
    localStorage.setItem('varzo.tourDone', '1');
    localStorage.setItem('varzo.starterInbox', 'consumed');
    tour.replay();
    expect(tourState.get().active).toBe(true);
    expect(localStorage.getItem('varzo.tourDone')).toBeNull();
    expect(localStorage.getItem('varzo.starterInbox')).toBe('forced');
  });

  it('advances a waiting step on its event only', () => {
    fakeWiki({ inboxItems: [{ id: 'local_starter' }] });
    tour.start();
    tour.next();
    tour.next();
    expect(ids()).toBe('messages');
    tour.notify('openedNode');
    expect(ids()).toBe('messages');
    tour.notify('committed');
    expect(ids()).toBe('wiki');
  });
});

describe('step adjustments', () => {
  const messages = DESKTOP_TOUR_STEPS[2]!;
  const ctx = { starterInInbox: false, starterOffered: false, starterUnderReview: false, narrow: false };
  it('reads only, with its other text, when the starter item is gone', () => {
    const s = effectiveStep(messages, ctx);
    expect([s.advanceOn, s.action, s.textKey]).toEqual([undefined, undefined, 'desktop.tour.messagesHave']);
  });
  it('points at the file button while the starter item is under review', () => {
    expect(effectiveStep(messages, { ...ctx, starterInInbox: true, starterUnderReview: true }).anchor).toBe('review');
  });
  it('drops a wide-only anchor on a narrow screen', () => {
    const s = effectiveStep({ ...messages, anchorWideOnly: true }, { ...ctx, starterInInbox: true, narrow: true });
    expect([s.anchor, s.placement]).toEqual([undefined, 'center']);
  });
});

describe('primary button and the anti-stall guard', () => {
  it('goes on 50 ms later when the action found nothing to do', async () => {
    fakeWiki();
    tour.start();
    for (let i = 0; i < 5; i++) tour.next();
    expect(ids()).toBe('internalize');
    await pressPrimary(host);
    expect(ids()).toBe('internalize');
    await vi.advanceTimersByTimeAsync(50);
    expect(ids()).toBe('signin');
  });

  it('goes on 6 s after an action that did not complete the step', async () => {
    fakeWiki();
    document.body.innerHTML = '<div data-tour="todayRound"><button data-round-start></button></div>';
    const clicked = vi.fn();
    document.querySelector('button')!.addEventListener('click', clicked);
    tour.start();
    for (let i = 0; i < 5; i++) tour.next();
    await pressPrimary(host);
    expect(clicked).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(5999);
    expect(ids()).toBe('internalize');
    await vi.advanceTimersByTimeAsync(1);
    expect(ids()).toBe('signin');
  });

  it('does not skip a later step when the event already advanced', async () => {
    const wiki = fakeWiki({ activeNodes: [{ id: 'p 1' }] });
    tour.start();
    for (let i = 0; i < 4; i++) tour.next();
    expect(ids()).toBe('home');
    await pressPrimary(host);
    expect(host.navigate).toHaveBeenCalledWith('/node/p%201', { fromGlobe: true });
    tour.notify('openedNode');
    expect(ids()).toBe('internalize');
    await vi.advanceTimersByTimeAsync(7000);
    expect(ids()).toBe('internalize');
    expect(wiki.beginInboxReview).not.toHaveBeenCalled();
  });

  it('files the starter item: offers it, opens it and presses the file button once enabled', async () => {
    const wiki = fakeWiki();
    document.body.innerHTML = '<button data-tour="review" disabled></button>';
    const button = document.querySelector('button')!;
    const filed = vi.fn(() => tour.notify('committed'));
    button.addEventListener('click', filed);
    tour.start();
    tour.next();
    tour.next();
    const pressed = pressPrimary(host);
    await vi.advanceTimersByTimeAsync(120);
    expect(wiki.loadInbox).toHaveBeenCalled();
    expect(wiki.beginInboxReview).toHaveBeenCalledWith('local_starter');
    expect(filed).not.toHaveBeenCalled();
    button.disabled = false;
    await vi.advanceTimersByTimeAsync(60);
    await pressed;
    expect(filed).toHaveBeenCalledTimes(1);
    expect(ids()).toBe('wiki');
  });

  it('a reading step goes on at once', async () => {
    tour.start();
    await pressPrimary(host);
    expect(ids()).toBe('sources');
  });
});
