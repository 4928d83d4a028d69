// The guided tour's engine: one per window, not kept across reloads.
import { desktopExtension, services } from '../registry';
import { createStore } from '../../shared/store';
import { DESKTOP_TOUR_STEPS, type TourEvent, type TourStep } from './steps';

export const TOUR_DONE_KEY = 'varzo.tourDone';
export const STARTER_KEY = 'varzo.starterInbox';
export const STARTER_ID = 'local_starter';
export const NARROW_MAX = 767;
export const STALL_MS = 6000;
export const STALL_NOTHING_MS = 50;

// `seq` changes with every step shown, so a timer can tell whether its step is still current.
export type TourState = { active: boolean; stepIndex: number; steps: readonly TourStep[]; seq: number };

export const tourState = createStore<TourState>({ active: false, stepIndex: 0, steps: [], seq: 0 });

function steps(): readonly TourStep[] {
  return desktopExtension()?.tourSteps ?? DESKTOP_TOUR_STEPS;
}

function storage(): Storage | null {
  try {
    return localStorage;
  } catch {
    return null;
  }
}

export function hasSeenTour(): boolean {
  try {
    return storage()?.getItem(TOUR_DONE_KEY) === '1';
  } catch {
    return false;
  }
}

function finish(): void {
  try {
    storage()?.setItem(TOUR_DONE_KEY, '1');
  } catch {
    // the tour still ends for this page
  }
  tourState.set((s) => ({ ...s, active: false, stepIndex: 0, seq: s.seq + 1 }));
}

export const tour = {
  start(): void {
    tourState.set((s) => ({ active: true, stepIndex: 0, steps: steps(), seq: s.seq + 1 }));
  },
  replay(): void {
    try {
      storage()?.removeItem(TOUR_DONE_KEY);
      storage()?.setItem(STARTER_KEY, 'forced');
    } catch {
      // replay anyway
    }
    tour.start();
  },
  next(): void {
    const s = tourState.get();
    if (!s.active) return;
    if (s.stepIndex >= s.steps.length - 1) finish();
    else tourState.set({ ...s, stepIndex: s.stepIndex + 1, seq: s.seq + 1 });
  },
  skip(): void {
    finish();
  },
  notify(event: TourEvent): void {
    const s = tourState.get();
    const step = s.active ? s.steps[s.stepIndex] : undefined;
    if (step && effectiveStep(step, adjustContext()).advanceOn === event) tour.next();
  },
};

/** Starts the tour when the main window's frame first appears, unless seen or opened on "/account". */
export function autoStartTour(firstPath: string): void {
  if (tourState.get().active || hasSeenTour()) return;
  if (trimPath(firstPath) === '/account') return;
  tour.start();
}

export function trimPath(path: string): string {
  const p = path.replace(/\/+$/, '');
  return p === '' ? '/' : p;
}

export type AdjustContext = { starterInInbox: boolean; starterOffered: boolean; starterUnderReview: boolean; narrow: boolean };

export function adjustContext(): AdjustContext {
  const wiki = services.wiki.state.get();
  return {
    starterInInbox: wiki.inboxItems.some((i) => i.id === STARTER_ID),
    starterOffered: services.wiki.starterOffered(),
    starterUnderReview: wiki.pendingReview?.inboxId === STARTER_ID,
    narrow: typeof window !== 'undefined' && window.innerWidth <= NARROW_MAX,
  };
}

/** The step as it is drawn now: the inbox step without its starter item reads only, and so on. */
export function effectiveStep(step: TourStep, c: AdjustContext): TourStep {
  let s = step;
  if (s.id === 'messages' && !c.starterInInbox && !c.starterOffered) {
    s = { ...s, advanceOn: undefined, action: undefined, textKey: s.textKeyHave ?? s.textKey };
  }
  if (s.action === 'addToWiki' && c.starterUnderReview) s = { ...s, anchor: 'review' };
  if (s.anchorWideOnly && c.narrow) s = { ...s, anchor: undefined, placement: 'center' };
  return s;
}
