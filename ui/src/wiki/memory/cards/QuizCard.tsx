// One quiz on a card: the header, the stem, the choices, and after a pick the explanation, the
// owner's feedback and the advance button. Used by the review rounds and decks.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useDialogFocus } from '../../../frame/dialogFocus';
import { useTranslation } from 'react-i18next';
import { useNarrow } from '../../../shared/narrow';
import { desktopOs } from '../../../shared/platform';
import type { KnowledgeState } from '../knowledge';
import { clozeBlank, isRightPick, type QuizView } from '../quizzes';
import { DeleteQuizButton, DeleteQuizDialog } from './DeleteQuiz';
import { InlineMarkdown } from './InlineMarkdown';
import { QuizChoices, choicesOf } from './QuizChoices';
import { QuizHeader } from './QuizHeader';
import './cards.css';

/** A mouse pick counts only this long after the card appeared. */
export const PICK_GUARD_MS = 400;
const SWIPE_LOCK = 8;
const SWIPE_MAX = 130;
const SWIPE_GO = 56;

export interface RoundCardOptions {
  cardKey?: string;
  initialPicked?: string | null;
  feedback?: (correct: boolean) => ReactNode;
  headerExtra?: ReactNode;
  advanceLabel?: string;
  keyboard?: boolean;
  hidePager?: boolean;
  onPick?: (value: string) => void;
  sheet?: ReactNode;
}

export interface QuizCardProps {
  quiz: QuizView | null | undefined;
  index: number;
  total: number;
  dir?: 1 | -1;
  onPrev?: () => void;
  onNext?: () => void;
  onGraded?: (correct: boolean) => void;
  onAdvance?: () => void;
  onClose?: () => void;
  onEdit?: () => void;
  onDelete?: { open: () => void; keyboard?: boolean };
  wash?: boolean;
  round?: RoundCardOptions;
  /** The page's knowledge state, for its dot in the header. */
  pageState?: KnowledgeState | null;
  /** Clock for the pick guard (tests). */
  now?: () => number;
}

export const inTextField = (el: EventTarget | null) =>
  el instanceof HTMLElement && (el.isContentEditable || el.closest('input, textarea, select, [contenteditable="true"]') !== null);

function Stem({ quiz, picked }: { quiz: QuizView; picked: string | null }) {
  const blank = quiz.kind === 'cloze' ? clozeBlank(quiz.prompt) : null;
  if (!blank) {
    return (
      <div className="qv-stem">
        <InlineMarkdown text={quiz.prompt} />
      </div>
    );
  }
  const state = picked === null ? undefined : isRightPick(picked, quiz) ? 'right' : 'wrong';
  return (
    <div className="qv-stem qv-stem-cloze">
      {blank.before}
      <span className="qv-blank" data-blank={state}>
        {picked ?? '\u00a0'}
      </span>
      {blank.after}
    </div>
  );
}

export function QuizCard(props: QuizCardProps) {
  const { quiz, index, total, dir = 1, round, onDelete } = props;
  const { t } = useTranslation();
  const narrow = useNarrow();
  const now = props.now ?? Date.now;
  const key = round?.cardKey ?? quiz?.id ?? '';
  const [picked, setPicked] = useState<string | null>(round?.initialPicked ?? null);
  const [confirming, setConfirming] = useState(false);
  const [full, setFull] = useState(false);
  const [drag, setDrag] = useState(0);
  const [leaving, setLeaving] = useState<0 | 1 | -1>(0);
  const shownAt = useRef(now());
  const hooks = useRef(props);
  hooks.current = props;

  // A new card: its own pick, a fresh guard.
  const lastKey = useRef(key);
  if (lastKey.current !== key) {
    lastKey.current = key;
    shownAt.current = now();
    setPicked(round?.initialPicked ?? null);
    setDrag(0);
    setLeaving(0);
  }

  const choose = useCallback(
    (value: string, click: { detail: number } | null) => {
      const q = hooks.current.quiz;
      if (!q || picked !== null) return;
      if (click) {
        if (click.detail > 1) return;
        if (click.detail === 1 && now() - shownAt.current < PICK_GUARD_MS) return;
      }
      setPicked(value);
      hooks.current.round?.onPick?.(value);
      hooks.current.onGraded?.(isRightPick(value, q));
    },
    [picked, now],
  );

  // Keyboard: digits pick, Enter advances, Delete opens the confirmation.
  useEffect(() => {
    if (!quiz) return;
    const apple = desktopOs.get() === 'macos';
    const onKey = (e: KeyboardEvent) => {
      if (confirming || e.defaultPrevented || e.metaKey || e.ctrlKey || e.altKey || inTextField(e.target)) return;
      const p = hooks.current;
      if (p.onDelete?.keyboard && (e.key === 'Delete' || (apple && e.key === 'Backspace'))) {
        e.preventDefault();
        setConfirming(true);
        return;
      }
      if (!p.round?.keyboard) return;
      if (picked === null && /^[1-9]$/.test(e.key)) {
        const { choices } = choicesOf(quiz, { true: '', false: '' });
        const c = choices[Number(e.key) - 1];
        if (c) {
          e.preventDefault();
          choose(c.value, null);
        }
      } else if (picked !== null && e.key === 'Enter' && !(e.target instanceof HTMLButtonElement)) {
        e.preventDefault();
        p.onAdvance?.();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [quiz, picked, confirming, choose]);

  // Full screen: Tab stays inside, Escape leaves, the page behind stays put.
  const fullRef = useRef<HTMLDivElement>(null);
  useDialogFocus(fullRef, { active: full, modal: true, level: 2 });
  useEffect(() => {
    if (!full) return;
    const prev = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !confirming) {
        e.preventDefault();
        setFull(false);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      document.body.style.overflow = prev;
      window.removeEventListener('keydown', onKey);
    };
  }, [full, confirming]);
  useEffect(() => {
    if (!narrow) setFull(false);
  }, [narrow]);

  // Touch: a sideways drag follows the finger and, far enough, turns the card.
  const touch = useRef<{ x: number; y: number; locked: boolean | null } | null>(null);
  const onTouchStart = (e: React.TouchEvent) => {
    const p = e.touches[0];
    if (p && e.touches.length === 1) touch.current = { x: p.clientX, y: p.clientY, locked: null };
  };
  const onTouchMove = (e: React.TouchEvent) => {
    const st = touch.current;
    const p = e.touches[0];
    if (!st || !p) return;
    const dx = p.clientX - st.x;
    const dy = p.clientY - st.y;
    if (st.locked === null && Math.hypot(dx, dy) >= SWIPE_LOCK) st.locked = Math.abs(dx) > Math.abs(dy);
    if (!st.locked) return;
    const edge = (dx > 0 && index <= 0) || (dx < 0 && index >= total - 1);
    const d = Math.max(-SWIPE_MAX, Math.min(SWIPE_MAX, dx));
    setDrag(edge ? d * 0.3 : d);
  };
  const onTouchEnd = () => {
    const st = touch.current;
    touch.current = null;
    if (!st?.locked) return;
    const p = hooks.current;
    if (drag < -SWIPE_GO && index < total - 1 && p.onNext) {
      setLeaving(-1);
      setTimeout(() => hooks.current.onNext?.(), 150);
    } else if (drag > SWIPE_GO && index > 0 && p.onPrev) {
      setLeaving(1);
      setTimeout(() => hooks.current.onPrev?.(), 150);
    } else setDrag(0);
  };

  if (!quiz) {
    return (
      <div className="qv-card qv-card-empty">
        <span className="qv-empty-check" aria-hidden="true">✓</span>
        <p>{t('quiz.allCaughtUp')}</p>
        {props.onClose && (
          <button type="button" className="qv-btn" onClick={props.onClose}>
            {t('quiz.close')}
          </button>
        )}
      </div>
    );
  }

  const deleteButton = onDelete ? <DeleteQuizButton keyboard={!!onDelete.keyboard} onOpen={() => setConfirming(true)} /> : null;
  const controls = (
    <>
      {!round?.hidePager && total > 0 && (
        <span className="qv-pager">
          <button type="button" className="qv-icon-btn" aria-label={t('quiz.prev')} disabled={index <= 0 || !props.onPrev} onClick={props.onPrev}>
            ‹
          </button>
          <span className="qv-position">{t('quiz.position', { index: index + 1, total })}</span>
          <button type="button" className="qv-icon-btn" aria-label={t('quiz.next')} disabled={index >= total - 1 || !props.onNext} onClick={props.onNext}>
            ›
          </button>
        </span>
      )}
      {round?.headerExtra}
      {!narrow && deleteButton}
      {narrow && (
        <button type="button" className="qv-icon-btn qv-full-toggle" aria-pressed={full} onClick={() => setFull((f) => !f)}>
          {full ? t('quiz.exitFullscreen') : t('quiz.fullscreen')}
        </button>
      )}
      {props.onClose && (
        <button type="button" className="qv-icon-btn" aria-label={t('quiz.close')} onClick={props.onClose}>
          ✕
        </button>
      )}
    </>
  );
  const offset = leaving !== 0 ? leaving * 400 : drag;
  const card = (
    <div
      key={key}
      className={`qv-card ${dir < 0 ? 'qv-card-enter-prev' : 'qv-card-enter-next'}`}
      data-quiz-card={quiz.id}
      style={offset ? { transform: `translateX(${offset}px)`, transition: touch.current ? 'none' : undefined } : undefined}
      onTouchStart={onTouchStart}
      onTouchMove={onTouchMove}
      onTouchEnd={onTouchEnd}
    >
      <QuizHeader source={quiz.source} nodeId={quiz.nodeId} state={props.pageState ?? null} controls={controls} wash={props.wash} />
      <div className="qv-body">
        {round?.sheet}
        <Stem quiz={quiz} picked={picked} />
        <QuizChoices quiz={quiz} picked={picked} onChoose={choose} />
        {picked !== null && (
          <div className="qv-after">
            {quiz.explanation && (
              <div className="qv-explanation">
                <InlineMarkdown text={quiz.explanation} />
              </div>
            )}
            {round?.feedback?.(isRightPick(picked, quiz))}
            <button type="button" className="qv-btn qv-btn-primary qv-advance" onClick={props.onAdvance}>
              {round?.advanceLabel ?? t('quiz.advance')}
            </button>
          </div>
        )}
        {(props.onEdit || (narrow && deleteButton)) && (
          <div className="qv-foot">
            {props.onEdit && (
              <button type="button" className="qv-btn qv-btn-quiet" onClick={props.onEdit}>
                {t('quiz.edit')}
              </button>
            )}
            {narrow && deleteButton}
          </div>
        )}
      </div>
      {confirming && (
        <DeleteQuizDialog
          onCancel={() => setConfirming(false)}
          onConfirm={() => {
            setConfirming(false);
            onDelete?.open();
          }}
        />
      )}
    </div>
  );
  if (!full) return card;
  return createPortal(
    <div className="qv-fullscreen" role="dialog" aria-modal="true" ref={fullRef}>
      {card}
    </div>,
    document.body,
  );
}
