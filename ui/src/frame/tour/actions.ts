// What the tour's primary button does, and the guard that keeps the tour from stalling.
import { services } from '../registry';
import { STALL_MS, STALL_NOTHING_MS, STARTER_ID, adjustContext, effectiveStep, tour, tourState } from './tour';
import type { TourAction } from './steps';

export type TourHost = {
  navigate(path: string, state?: unknown): void;
  doc: Document;
};

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

async function waitFor<T>(probe: () => T | null | undefined, every: number, max: number): Promise<T | null> {
  const end = Date.now() + max;
  for (;;) {
    const v = probe();
    if (v) return v;
    if (Date.now() >= end) return null;
    await sleep(every);
  }
}

const underReview = () => services.wiki.state.get().pendingReview?.inboxId === STARTER_ID;

async function openStarter(): Promise<boolean> {
  const c = adjustContext();
  if (!c.starterInInbox && c.starterOffered) {
    await Promise.race([services.wiki.loadInbox().catch(() => {}), sleep(1500)]);
  }
  if (!services.wiki.state.get().inboxItems.some((i) => i.id === STARTER_ID)) return false;
  await services.wiki.beginInboxReview(STARTER_ID);
  if (!underReview()) return false;
  tour.notify('reviewing');
  return true;
}

/** Runs an action; answers whether it found something to do. */
export async function runTourAction(action: TourAction, host: TourHost): Promise<boolean> {
  switch (action) {
    case 'openMessage':
      return openStarter();
    case 'addToWiki': {
      const open = underReview() || (services.wiki.state.get().pendingReview === null && (await openStarter()));
      if (!open) return false;
      const button = await waitFor(() => {
        const b = host.doc.querySelector<HTMLButtonElement>('[data-tour="review"]');
        return b && !b.disabled ? b : null;
      }, 50, 2000);
      if (!button || !underReview()) return false;
      button.click();
      return true;
    }
    case 'startRound': {
      const b = host.doc.querySelector<HTMLButtonElement>('[data-tour="todayRound"] [data-round-start]');
      if (!b || b.disabled) return false;
      b.click();
      return true;
    }
    case 'openPage': {
      const first = services.wiki.state.get().activeNodes[0];
      if (!first) return false;
      host.navigate('/node/' + encodeURIComponent(first.id), { fromGlobe: true });
      return true;
    }
  }
}

/** The primary button of the current step. */
export async function pressPrimary(host: TourHost): Promise<void> {
  const s = tourState.get();
  const raw = s.active ? s.steps[s.stepIndex] : undefined;
  if (!raw) return;
  const step = effectiveStep(raw, adjustContext());
  if (!step.action) {
    tour.next();
    return;
  }
  const did = await runTourAction(step.action, host).catch(() => false);
  setTimeout(() => {
    const now = tourState.get();
    if (now.active && now.seq === s.seq) tour.next();
  }, did ? STALL_MS : STALL_NOTHING_MS);
}
