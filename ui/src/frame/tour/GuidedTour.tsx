import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router';
import { useDialogFocus } from '../dialogFocus';
import { useStore } from '../../shared/store';
import { services } from '../registry';
import { pressPrimary } from './actions';
import { placeCard, type Rect } from './placement';
import { stepText } from './steps';
import { NARROW_MAX, adjustContext, effectiveStep, tour, tourState, trimPath } from './tour';

const HOLE_PAD = 8;
const ANCHOR_WAIT_MS = 400;
const CARD_WIDTH = 320;

function sameRect(a: Rect | null, b: Rect | null): boolean {
  return a === b || (!!a && !!b && a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height);
}

/** The first-run walkthrough drawn over the frame. */
export function GuidedTour() {
  const { t } = useTranslation();
  const state = useStore(tourState);
  useStore(services.wiki.state);
  const navigate = useNavigate();
  const location = useLocation();
  const raw = state.active ? state.steps[state.stepIndex] : undefined;
  const step = raw ? effectiveStep(raw, adjustContext()) : undefined;
  const [hole, setHole] = useState<Rect | null>(null);
  const [timedOut, setTimedOut] = useState(false);
  const [cardHeight, setCardHeight] = useState(0);
  const cardRef = useRef<HTMLDivElement>(null);
  const routedSeq = useRef<number | null>(null);
  const path = trimPath(location.pathname);

  // Keep the user on the step's view: a waiting step routes once, a reading step whenever the path moves.
  useEffect(() => {
    if (!step) return;
    if (step.advanceOn === 'openedNode' && path.startsWith('/node/')) {
      tour.notify('openedNode');
      return;
    }
    if (step.advanceOn && routedSeq.current === state.seq) return;
    routedSeq.current = state.seq;
    if (path !== trimPath(step.route)) void navigate(step.route, step.ingestTab ? { state: { ingestTab: step.ingestTab } } : undefined);
  }, [step?.id, state.seq, path]);

  // Follow the anchor on every frame; show the card centred if it has not appeared after 400 ms.
  useEffect(() => {
    setHole(null);
    setTimedOut(false);
    if (!step?.anchor) return;
    const anchor = step.anchor;
    let frame = 0;
    let scrolled = false;
    let last: Rect | null = null;
    const timer = setTimeout(() => setTimedOut(true), ANCHOR_WAIT_MS);
    const look = () => {
      const el = document.querySelector(`[data-tour="${CSS.escape(anchor)}"]`);
      if (el) {
        if (!scrolled) {
          scrolled = true;
          el.scrollIntoView?.({ block: 'center', inline: 'center' });
        }
        const r = el.getBoundingClientRect();
        const next = { left: r.left - HOLE_PAD, top: r.top - HOLE_PAD, width: r.width + 2 * HOLE_PAD, height: r.height + 2 * HOLE_PAD };
        if (!sameRect(last, next)) setHole((last = next));
      }
      frame = requestAnimationFrame(look);
    };
    look();
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [step?.anchor, state.seq]);

  useLayoutEffect(() => {
    const h = cardRef.current?.offsetHeight ?? 0;
    if (h !== cardHeight) setCardHeight(h);
  });

  // Each card takes the focus once it shows; one that blocks the page behind it holds Tab.
  const hidden = !!step?.anchor && hole === null && !timedOut;
  const blocks = !step?.passthrough;
  useDialogFocus(cardRef, {
    active: !!step,
    modal: blocks && !hidden,
    level: 90,
    focusKey: hidden ? null : `${state.seq}:${state.stepIndex}`,
  });

  if (!step) return null;
  const first = state.stepIndex === 0;
  const last = state.stepIndex === state.steps.length - 1;
  const anchored = !!step.anchor && hole !== null;
  const view = { width: window.innerWidth, height: window.innerHeight };
  const narrow = view.width <= NARROW_MAX;
  const width = Math.min(CARD_WIDTH, view.width * 0.88);
  const place = anchored && hole ? placeCard(hole, { width, height: cardHeight }, view, narrow) : null;

  const skip = () => {
    tour.skip();
    void navigate('/account');
  };
  const primary = () => void pressPrimary({ navigate: (p, s) => void navigate(p, { state: s }), doc: document });
  const label = last ? t('tour.done') : step.action ? t(`tour.do.${step.action}`) : t('tour.next');

  return (
    <div className="vz-tour" data-over-settings="" style={{ visibility: hidden ? 'hidden' : 'visible' }}>
      {anchored && hole ? (
        <>
          {[
            { left: 0, top: 0, width: view.width, height: Math.max(0, hole.top) },
            { left: 0, top: hole.top + hole.height, width: view.width, height: Math.max(0, view.height - hole.top - hole.height) },
            { left: 0, top: hole.top, width: Math.max(0, hole.left), height: hole.height },
            { left: hole.left + hole.width, top: hole.top, width: Math.max(0, view.width - hole.left - hole.width), height: hole.height },
          ].map((r, i) => (
            <div key={i} className="vz-tour-dim" style={{ ...r, pointerEvents: blocks ? 'auto' : 'none' }} />
          ))}
          <div className="vz-tour-ring" style={hole} />
        </>
      ) : (
        <div className="vz-tour-dim" style={{ inset: 0, pointerEvents: blocks ? 'auto' : 'none' }} />
      )}
      <div
        ref={cardRef}
        role="dialog"
        aria-modal={blocks ? 'true' : undefined}
        aria-label={first ? t('tour.welcomeTitle') : undefined}
        tabIndex={-1}
        className={`vz-tour-card${first ? ' vz-tour-welcome' : ''}${place ? ` vz-side-${place.side}` : ' vz-centred'}`}
        style={place ? { width, left: place.left, top: place.top } : { width: first ? undefined : width }}
      >
        {place?.arrow != null && (
          <span
            className="vz-tour-arrow"
            style={place.side === 'below' || place.side === 'above' ? { left: place.arrow } : { top: place.arrow }}
          />
        )}
        {first ? (
          <>
            <div className="vz-tour-icon" aria-hidden="true">✦</div>
            <h2>{t('tour.welcomeTitle')}</h2>
            <p>{t(stepText(step))}</p>
            <div className="vz-tour-buttons">
              <button type="button" className="vz-button-quiet" onClick={skip}>{t('tour.skip')}</button>
              <button type="button" className="vz-button vz-button-accent" onClick={() => tour.next()}>{t('tour.start')}</button>
            </div>
          </>
        ) : (
          <>
            <div className="vz-tour-head">
              <span className="vz-tour-dots">
                {state.steps.map((s, i) => (
                  <span key={s.id} className={i === state.stepIndex ? 'current' : i < state.stepIndex ? 'done' : undefined} />
                ))}
              </span>
              <button type="button" className="vz-button-quiet" onClick={skip}>{t('tour.skip')}</button>
            </div>
            <p>{t(stepText(step))}</p>
            <div className="vz-tour-buttons">
              {step.advanceOn && (
                <span className="vz-tour-hint">
                  <span className="vz-pulse" aria-hidden="true" /> {t('tour.actionHint')}
                </span>
              )}
              <button type="button" className="vz-button vz-button-accent" onClick={primary}>{label}</button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
