// The review view ("/internalize"): "For you" with the day's round card, new knowledge and the
// week, and "All quizzes" with every due quiz as one deck and the memory figures.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate } from 'react-router';
import { readKey, writeKey } from '../storage';
import { isInternalized } from '../knowledge';
import { KnowledgeDot } from '../KnowledgeDot';
import { reviewIntervalDays } from '../model';
import { setReopenMark, takeReopenMark, roundMinutes, buildDueQueue } from '../planner';
import { toQuizView } from '../quizzes';
import { oneAwayPages, tomorrowLoad, tomorrowNine } from '../stats';
import { useNarrow } from '../../../shared/narrow';
import { QuizCard } from '../cards/QuizCard';
import { wikiStore, type Wiki } from '../../store';
import { useTodayBase, type TodayBase } from '../today';
import { advanceKey, constellation, plainStem, remembered, roundCardMode, roundReason, segments } from './roundView';
import { useRound, type RoundController } from './useRound';
import { markPageBusy } from '../../../shared/pageBusy';
import { CheckInHistory, GrowthCard, NewsCard, WeekCard, readHistoryOpen, useForYouFigures, writeHistoryOpen } from './ForYouCards';
import { MemoryFigures } from './MemoryFigures';
import './internalize.css';

export const PANEL_KEY = 'varzo.internalizePanel.v1';
const session = (): Storage | null => {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
};

function Ring({ size, value, of, children }: { size: number; value: number; of: number; children?: React.ReactNode }) {
  const r = (size - 6) / 2;
  const c = 2 * Math.PI * r;
  const share = of > 0 ? Math.min(1, value / of) : 0;
  return (
    <span className="iz-ring" style={{ width: size, height: size }}>
      <svg width={size} height={size} aria-hidden="true">
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="var(--border)" strokeWidth={5} />
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="#e0a526" strokeWidth={5} strokeLinecap="round" strokeDasharray={`${c * share} ${c}`} transform={`rotate(-90 ${size / 2} ${size / 2})`} />
      </svg>
      <span className="iz-ring-text">{children}</span>
    </span>
  );
}

function RoundCard({ ctl, base, wiki }: { ctl: RoundController; base: TodayBase; wiki: Wiki }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const narrow = useNarrow();
  const { state, next, practice } = ctl;
  const mode = roundCardMode(state, next.quizzes.length, practice.length);
  const active = state.active;
  const size = mode === 'mid' ? active!.quizIds.length : mode === 'calm' ? practice.length : mode === 'done' ? next.quizzes.length || practice.length : next.quizzes.length;
  const n = mode === 'done' ? state.roundsDone : state.roundsDone + 1;
  const eyebrow = n > 1 ? t('internalize.roundN', { n }) : t('internalize.todaysRound');
  const questions = active ? active.quizIds.map((id) => base.quizById.get(id)).filter((q) => !!q) : next.quizzes;
  const oneAway = useMemo(
    () => oneAwayPages(base.snapshot, (id) => base.items.filter((i) => i.quiz.nodeId === id).map((i) => i.quiz.id), (qid) => base.items.find((i) => i.quiz.id === qid)?.attempts ?? []),
    [base],
  );
  const reason = roundReason(questions, oneAway.map((p) => ({ id: p.id, title: p.title })), (qid) => base.items.find((i) => i.quiz.id === qid)?.attempts ?? []);
  const pageIds = [...new Set((mode === 'done' ? next.quizzes.length ? next.quizzes : practice : questions).map((q) => q.nodeId))];
  const titles = pageIds.map((id) => base.nodes.find((p) => p.id === id)?.title ?? '').filter(Boolean);
  const wrongPages = new Set(active ? active.quizIds.filter((id, i) => active.picks[i] != null && active.picks[i] !== base.quizById.get(id)?.answer).map((id) => base.quizById.get(id)?.nodeId) : []);
  const tomorrow = tomorrowLoad(base.items, tomorrowNine(wiki.now()), base.roundSize, base.params);
  const answeredNow = active ? active.picks.filter((p) => p != null).length : 0;
  const retries = active && active.picks.every((p) => p != null) && active.retryQueue.length > 0 ? active.retryQueue.length : 0;
  return (
    <section className="iz-card iz-round" data-tour="todayRound" data-round-mode={mode}>
      <p className="iz-eyebrow">{eyebrow}</p>
      {(mode === 'calm' || mode === 'empty') && (
        <div className="iz-round-body">
          <span className="iz-book" aria-hidden="true">📖</span>
          <h2>{mode === 'calm' ? t('internalize.calmTitle') : t('internalize.emptyTitle')}</h2>
          <p>{mode === 'calm' ? t('internalize.calmBody') : t('internalize.emptyBody')}</p>
          <div className="iz-actions">
            <button type="button" className="qv-btn" onClick={() => navigate('/ingest')}>
              {t('internalize.addKnowledge')}
            </button>
            {mode === 'calm' && size > 0 && (
              <button type="button" className="qv-btn qv-btn-primary" data-round-start="" onClick={ctl.start}>
                {t('internalize.practiceAhead')}
              </button>
            )}
          </div>
        </div>
      )}
      {mode === 'done' && (
        <div className="iz-round-body">
          <Ring size={84} value={1} of={1}>✓</Ring>
          <h2>{t('internalize.doneTitle')}</h2>
          <p>
            {t('internalize.tomorrow', { count: tomorrow })}
            {size > 0 && ' ' + t('internalize.anotherReady')}
          </p>
          {size > 0 && (
            <button type="button" className="qv-btn qv-btn-primary" data-round-start="" onClick={ctl.start}>
              {t('internalize.anotherRound')}
            </button>
          )}
        </div>
      )}
      {(mode === 'ready' || mode === 'mid') && (
        <div className="iz-round-body">
          <Ring size={84} value={mode === 'mid' ? answeredNow : size} of={size}>
            {retries > 0 ? (
              <>
                <b>{retries}</b>
                <small>{t('internalize.toRetryUnder')}</small>
              </>
            ) : mode === 'mid' ? (
              <b>
                {answeredNow}/{size}
              </b>
            ) : (
              <b>{size}</b>
            )}
          </Ring>
          <h2>
            {retries > 0
              ? t('internalize.retryTitle', { count: retries })
              : mode === 'mid'
                ? t('internalize.leftInRound', { count: size - answeredNow })
                : t('internalize.aboutMinutes', { minutes: roundMinutes(size) })}
          </h2>
          <p className="iz-reason">{retries > 0 ? t('internalize.retryBody') : t('internalize.reason.' + reason.key, { title: reason.title })}</p>
          <button type="button" className="qv-btn qv-btn-primary" data-round-start="" onClick={ctl.start}>
            {mode === 'mid' ? t('internalize.continue') : t('internalize.start')}
          </button>
        </div>
      )}
      {(mode === 'ready' || mode === 'mid' || mode === 'done') && pageIds.length > 0 && (
        <div className="iz-from">
          <span>{t('internalize.fromPages', { count: pageIds.length })}</span>
          {pageIds.map((id) => {
            const row = base.snapshot.find((x) => x.n.id === id);
            return <KnowledgeDot key={id} state={row?.st ?? null} size={10} dim={wrongPages.has(id)} />;
          })}
          {!narrow && <span className="iz-titles">{titles.slice(0, 3).join(i18n.language === 'zh' ? '、' : ', ')}</span>}
        </div>
      )}
    </section>
  );
}

function RoundOverlay({ ctl, base, wiki }: { ctl: RoundController; base: TodayBase; wiki: Wiki }) {
  const { t } = useTranslation();
  const narrow = useNarrow();
  const [sheet, setSheet] = useState(false);
  const r = ctl.state.active!;
  const quizById = useMemo(() => new Map(wiki.get().quizzes.map((q) => [q.id, q])), [ctl.state, wiki]);
  useEffect(() => {
    const prev = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (e.key === 'Escape') ctl.setOpen(false);
      else if (r.phase === 'main' && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
        const i = r.cur + (e.key === 'ArrowLeft' ? -1 : 1);
        if (i >= 0 && i < r.quizIds.length) ctl.jump(i);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      document.body.style.overflow = prev;
      window.removeEventListener('keydown', onKey);
    };
  }, [ctl, r]);
  const segs = segments(r, quizById);
  const answered = r.picks.filter((p) => p != null).length;
  const page = (id: string) => base.nodes.find((n) => n.id === id) ?? wiki.getNode(id);
  if (r.phase === 'summary') return <RoundSummary ctl={ctl} base={base} wiki={wiki} quizById={quizById} />;
  const quiz = ctl.current;
  const view = quiz ? toQuizView(quiz, page(quiz.nodeId) ?? { categoryPath: '', title: '' }) : null;
  const picked = r.phase === 'retry' ? r.retryPicked : r.picks[r.cur] ?? null;
  const label = { next: t('quiz.advance'), retryWrong: t('internalize.retryWrong'), seeRound: t('internalize.seeRound') }[advanceKey(r, quizById)];
  const feedback = (correct: boolean) => {
    if (!quiz) return null;
    const p = page(quiz.nodeId);
    if (r.phase === 'retry') return correct ? <p className="iz-feedback">{t('internalize.corrected')}</p> : null;
    if (!correct) {
      return (
        <p className="iz-feedback">
          {t('internalize.comesBack')}{' '}
          <Link
            to={'/node/' + quiz.nodeId}
            state={{ from: 'internalize' }}
            onClick={() => {
              // Coming back to the view reopens the round where it was.
              setReopenMark(session());
              ctl.setOpen(false);
            }}
          >
            {t('internalize.read', { title: p?.title ?? '' })}
          </Link>
        </p>
      );
    }
    const days = Math.max(1, Math.round(reviewIntervalDays(p?.S ?? base.params.S0, base.params)));
    const was = r.start[quiz.nodeId]?.internalized;
    const row = base.snapshot.find((x) => x.n.id === quiz.nodeId);
    return (
      <>
        <p className="iz-feedback">{t('internalize.stronger', { count: days })}</p>
        {!was && isInternalized(row?.st) && (
          <div className="iz-gold">
            <KnowledgeDot state={row!.st} size={28} />
            <div>
              <b>{t('internalize.nowInternalized', { title: p?.title ?? '' })}</b>
              <p>{t('internalize.nowInternalizedBody')}</p>
            </div>
          </div>
        )}
      </>
    );
  };
  return (
    <div className="iz-overlay" role="dialog" aria-modal="true" aria-label={t('internalize.title')}>
      <div className="iz-overlay-top">
        <button type="button" className="qv-btn qv-btn-quiet" title={t('internalize.leaveHint')} onClick={() => ctl.setOpen(false)}>
          ‹ {t('internalize.title')}
        </button>
        <div className="iz-bar">
          {segs.map((s, i) => (
            <button
              key={i}
              type="button"
              className={`iz-seg iz-seg-${s}` + (r.phase === 'main' && i === r.cur ? ' iz-seg-cur' : '')}
              aria-label={String(i + 1)}
              disabled={r.phase !== 'main'}
              onClick={() => ctl.jump(i)}
            />
          ))}
        </div>
        <span className="iz-count">{r.phase === 'retry' ? t('internalize.toRetry', { count: r.retryQueue.length }) : t('internalize.answered', { n: answered, total: r.quizIds.length })}</span>
        {r.phase === 'retry' && <span className="iz-badge">{t('internalize.notScored')}</span>}
      </div>
      <div className="iz-overlay-card" data-tour="roundQuiz">
        <QuizCard
          quiz={view}
          index={r.cur}
          total={r.quizIds.length}
          onPrev={() => ctl.jump(r.cur - 1)}
          onNext={() => ctl.jump(r.cur + 1)}
          onAdvance={ctl.advance}
          onDelete={quiz ? { open: () => void ctl.remove(quiz.id), keyboard: !narrow } : undefined}
          pageState={quiz ? base.snapshot.find((x) => x.n.id === quiz.nodeId)?.st ?? null : null}
          round={{
            cardKey: `${r.phase}:${r.phase === 'retry' ? r.retryQueue.length : r.cur}:${quiz?.id}`,
            initialPicked: picked,
            feedback,
            advanceLabel: label,
            keyboard: !narrow,
            hidePager: r.phase === 'retry',
            onPick: ctl.pick,
            headerExtra: (
              <button type="button" className="qv-icon-btn" aria-pressed={sheet} onClick={() => setSheet((s) => !s)}>
                {t('internalize.all')}
              </button>
            ),
            sheet: sheet ? (
              <div className="iz-sheet">
                <p>{t('internalize.sheetHead', { count: r.quizIds.length })}</p>
                <ol>
                  {r.quizIds.map((id, i) => {
                    const q = quizById.get(id);
                    return (
                      <li key={id}>
                        <button type="button" disabled={r.phase !== 'main'} onClick={() => (ctl.jump(i), setSheet(false))}>
                          <span>{i + 1}</span> <b>{page(q?.nodeId ?? '')?.title}</b> {plainStem(q?.prompt ?? '')} <em>{t('internalize.seg.' + segs[i])}</em>
                        </button>
                      </li>
                    );
                  })}
                </ol>
              </div>
            ) : undefined,
          }}
        />
      </div>
    </div>
  );
}

function RoundSummary({ ctl, base, wiki, quizById }: { ctl: RoundController; base: TodayBase; wiki: Wiki; quizById: Map<string, { answer: string; nodeId: string }> }) {
  const { t } = useTranslation();
  const r = ctl.state.active!;
  const score = remembered(r, quizById);
  const pages = [...new Set(r.quizIds.map((id) => quizById.get(id)?.nodeId).filter((x): x is string => !!x))];
  const became = pages.filter((id) => !r.start[id]?.internalized && isInternalized(base.snapshot.find((x) => x.n.id === id)?.st));
  const title = (id: string) => base.nodes.find((n) => n.id === id)?.title ?? wiki.getNode(id)?.title ?? '';
  return (
    <div className="iz-overlay iz-summary" role="dialog" aria-modal="true" aria-label={t('internalize.roundDone')}>
      <h2>{t('internalize.roundDone')}</h2>
      <p className="iz-remembered" data-remembered={`${score.right}/${score.total}`}>
        {score.all ? t('internalize.allRemembered', { count: score.total }) : t('internalize.someRemembered', { right: score.right, total: score.total })}
      </p>
      <div className="iz-constellation">
        <svg className="iz-lines" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
          {pages.slice(1).map((_, i) => {
            const a = constellation(i, pages.length);
            const b = constellation(i + 1, pages.length);
            return <line key={i} x1={a.x} y1={a.y} x2={b.x} y2={b.y} />;
          })}
        </svg>
        {pages.map((id, i) => {
          const at = constellation(i, pages.length);
          const st = base.snapshot.find((x) => x.n.id === id)?.st ?? null;
          return (
            <span key={id} className="iz-star" style={{ left: `${at.x}%`, top: `${at.y}%` }}>
              <KnowledgeDot state={st} size={became.includes(id) ? 32 : 20} />
              <small>{title(id)}</small>
            </span>
          );
        })}
      </div>
      {became.length > 0 && <p>{t('internalize.internalizedThisRound', { titles: became.map((id) => `《${title(id)}》`).join('') })}</p>}
      <div className="iz-actions">
        <button type="button" className="qv-btn" onClick={() => ctl.finish(false)}>
          {t('internalize.done')}
        </button>
        {ctl.canAnother && (
          <button type="button" className="qv-btn qv-btn-primary" onClick={() => ctl.finish(true)}>
            {t('internalize.anotherRound')}
          </button>
        )}
      </div>
    </div>
  );
}

let deckMemory: { removed: Set<string>; index: number } = { removed: new Set(), index: 0 };

function AllQuizzesPanel({ base, wiki }: { base: TodayBase; wiki: Wiki }) {
  const [, force] = useState(0);
  const queue = buildDueQueue(base.items, wiki.now(), base.params).filter((i) => !deckMemory.removed.has(i.quiz.id));
  const index = Math.min(deckMemory.index, Math.max(0, queue.length - 1));
  const item = queue[index];
  const quiz = item ? base.quizById.get(item.quiz.id) : undefined;
  const page = quiz ? base.nodes.find((n) => n.id === quiz.nodeId) : undefined;
  const graded = useRef<string | null>(null);
  const go = (d: number) => {
    deckMemory.index = Math.max(0, Math.min(queue.length - 1, index + d));
    force((n) => n + 1);
  };
  return (
    <div className="iz-all">
      <QuizCard
        quiz={quiz && page ? toQuizView(quiz, page) : null}
        index={index}
        total={queue.length}
        onPrev={() => go(-1)}
        onNext={() => go(1)}
        onGraded={(correct) => {
          if (!quiz) return;
          graded.current = quiz.id;
          void wiki.gradeReview(quiz.nodeId, correct, quiz.id);
        }}
        onAdvance={() => {
          if (graded.current) deckMemory.removed.add(graded.current);
          graded.current = null;
          force((n) => n + 1);
        }}
        round={{ keyboard: true, cardKey: quiz?.id }}
        pageState={quiz ? base.snapshot.find((x) => x.n.id === quiz.nodeId)?.st ?? null : null}
      />
      <MemoryFigures base={base} wiki={wiki} />
    </div>
  );
}

function ForYou({ ctl, base, wiki }: { ctl: RoundController; base: TodayBase; wiki: Wiki }) {
  const figures = useForYouFigures(wiki, base);
  const narrow = useNarrow();
  const [history, setHistory] = useState(() => readHistoryOpen(wiki));
  const showHistory = (open: boolean) => {
    setHistory(open);
    writeHistoryOpen(wiki, open);
  };
  return (
    <div className="iz-foryou">
      <RoundCard ctl={ctl} base={base} wiki={wiki} />
      <NewsCard base={base} figures={figures} />
      <WeekCard figures={figures} historyOpen={history} onHistory={() => showHistory(!history)} />
      {history && <CheckInHistory figures={figures} narrow={narrow} onHide={() => showHistory(false)} />}
      <GrowthCard figures={figures} />
    </div>
  );
}

export default function InternalizePage({ wiki = wikiStore }: { wiki?: Wiki }) {
  const base = useTodayBase(wiki);
  if (!base) return null;
  return <Internalize wiki={wiki} base={base} />;
}

function Internalize({ wiki, base }: { wiki: Wiki; base: TodayBase }) {
  const { t } = useTranslation();
  const [panel, setPanel] = useState(() => (readKey(wiki.storage, PANEL_KEY) === 'all' ? 'all' : 'forYou'));
  const ctl = useRound(wiki, base);
  const openRef = useRef(false);
  openRef.current = ctl.open && !!ctl.state.active && ctl.state.active.phase !== 'summary';
  // A round on screen keeps agents from opening another page over it.
  const midRound = openRef.current;
  useEffect(() => (midRound ? markPageBusy() : undefined), [midRound]);
  useEffect(() => {
    if (takeReopenMark(session()) && ctl.state.active) ctl.setOpen(true);
    return () => {
      if (openRef.current) setReopenMark(session());
    };
  }, []);
  const choose = (p: 'forYou' | 'all') => {
    setPanel(p);
    writeKey(wiki.storage, PANEL_KEY, p === 'all' ? 'all' : 'forYou');
  };
  return (
    <div className="iz-page">
      <header className="iz-header">
        <h1>{t('internalize.title')}</h1>
        <div className="vz-segmented" role="group">
          <button type="button" className="vz-button" aria-pressed={panel === 'forYou'} onClick={() => choose('forYou')}>
            {t('internalize.forYou')}
          </button>
          <button type="button" className="vz-button" aria-pressed={panel === 'all'} onClick={() => choose('all')}>
            {t('internalize.allQuizzes')}
          </button>
        </div>
      </header>
      {panel === 'forYou' ? (
        <ForYou ctl={ctl} base={base} wiki={wiki} />
      ) : (
        <AllQuizzesPanel base={base} wiki={wiki} />
      )}
      {ctl.open && ctl.state.active && <RoundOverlay ctl={ctl} base={base} wiki={wiki} />}
    </div>
  );
}

export function resetDeckForTest(): void {
  deckMemory = { removed: new Set(), index: 0 };
}
