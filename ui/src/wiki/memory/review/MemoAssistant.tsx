// The memo assistant over the knowledge globe: the active volume's pages to read, to recall and
// fading, a deck for each group, and the memory report ("assistant=report" in the URL).
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useSearchParams } from 'react-router';
import { useWiki, wikiStore, type Wiki } from '../../store';
import { QuizCard } from '../cards/QuizCard';
import { triagePages } from '../knowledge';
import { assistantQueue } from '../planner';
import { toQuizView } from '../quizzes';
import { readKey, writeKey, type KeyValueStorage } from '../storage';
import { useTodayBase, type TodayBase } from '../today';
import { MemoReader } from './MemoReader';
import { memoFacts, memoNarrative, type MemoFacts } from './memo';
import './internalize.css';

export const VARIANT_KEY = 'varzo.memoVariant';
let memoryCounter = 0;

/** The next report variant: the local counter plus one (modulo 1,000,000), kept for the session. */
export function nextVariant(local: KeyValueStorage | null, session: KeyValueStorage | null, restored: boolean): number {
  const kept = readKey(session, VARIANT_KEY);
  if (restored && kept !== null && Number.isFinite(Number(kept))) return Number(kept);
  const stored = readKey(local, VARIANT_KEY);
  const before = stored === null || !Number.isFinite(Number(stored)) ? memoryCounter : Number(stored);
  const next = (before + 1) % 1_000_000;
  if (!writeKey(local, VARIANT_KEY, String(next))) memoryCounter = next;
  writeKey(session, VARIANT_KEY, String(next));
  return next;
}

function sessionStore(): KeyValueStorage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

/** The narrative with each quoted title of a page of the volume made a link to it. */
function Linked({ text, base }: { text: string; base: TodayBase }) {
  const byTitle = new Map(base.nodes.map((n) => [n.title, n.id]));
  const parts = text.split(/(“[^”]+”|《[^》]+》|„[^“]+“)/u);
  return (
    <p className="memo-text">
      {parts.map((p, i) => {
        const id = byTitle.get(p.slice(1, -1));
        return id ? (
          <Link key={i} to={'/node/' + id} state={{ from: 'report' }} data-memo-link={id}>
            {p}
          </Link>
        ) : (
          <span key={i}>{p}</span>
        );
      })}
    </p>
  );
}

function MemoReport({ facts, base, restored, wiki }: { facts: MemoFacts; base: TodayBase; restored: boolean; wiki: Wiki }) {
  const { t } = useTranslation();
  const [variant] = useState(() => nextVariant(wiki.storage, sessionStore(), restored));
  const [ready, setReady] = useState(restored);
  useEffect(() => {
    if (ready) return;
    const timer = setTimeout(() => setReady(true), 1000);
    return () => clearTimeout(timer);
  }, [ready]);
  return (
    <div className="memo-report">
      <h3>{t('memo.snapshot')}</h3>
      <p className="memo-figures">{t('memo.figures', { pct: facts.masteryPct, gold: facts.goldCount })}</p>
      {facts.backlog && <p className="memo-backlog">{t('memo.backlog', { count: facts.counts.toRead })}</p>}
      {ready ? <Linked text={memoNarrative(facts, { variant })} base={base} /> : <p className="memo-reading">{t('memo.reading')}</p>}
    </div>
  );
}

type Group = 'read' | 'recall' | 'fading';

export function MemoAssistant({ wiki = wikiStore }: { wiki?: Wiki }) {
  const base = useTodayBase(wiki);
  return base ? <Assistant wiki={wiki} base={base} /> : null;
}

function Assistant({ wiki, base }: { wiki: Wiki; base: TodayBase }) {
  const { t, i18n } = useTranslation();
  const [params, setParams] = useSearchParams();
  const [open, setOpen] = useState(false);
  const [group, setGroup] = useState<Group | null>(null);
  const [restored] = useState(() => params.get('assistant') === 'report');
  const trees = useWiki((s) => s.trees, wiki);
  const now = wiki.now();
  const stateOf = useMemo(() => {
    const m = new Map(base.snapshot.map((x) => [x.n.id, x.st]));
    return (id: string) => m.get(id);
  }, [base]);
  const tri = useMemo(() => triagePages(base.nodes, stateOf, now), [base, stateOf, now]);
  const name = trees.find((x) => x.id === base.treeId)?.name ?? '';
  const facts = useMemo(() => memoFacts(base.nodes, stateOf, now, name, i18n.language), [base, stateOf, now, name, i18n.language]);
  const report = params.get('assistant') === 'report';
  const empty = tri.toRead.length + tri.toTest.length + tri.fading.length === 0;
  useEffect(() => {
    if (empty && report) {
      const next = new URLSearchParams(params);
      next.delete('assistant');
      setParams(next, { replace: true });
    }
  }, [empty, report, params, setParams]);
  if (empty) return null;
  const showReport = (on: boolean) => {
    const next = new URLSearchParams(params);
    if (on) next.set('assistant', 'report');
    else next.delete('assistant');
    setParams(next, { replace: true });
  };
  if (!open && !report) {
    return (
      <button type="button" className="memo-capsule" data-assistant-capsule="" onClick={() => setOpen(true)}>
        {t('memo.title')}
      </button>
    );
  }
  const rows: [Group, number, string, string][] = [
    ['read', tri.toRead.length, t('memo.toRead'), t('memo.toReadHint')],
    ['recall', tri.toTest.length, t('memo.toRecall'), t('memo.toRecallHint')],
    ['fading', tri.fading.length, t('memo.fading'), t('memo.fadingHint')],
  ];
  const pages = group === 'read' ? tri.toRead : group === 'recall' ? tri.toTest : group === 'fading' ? tri.fading : [];
  const deck =
    group && group !== 'read'
      ? assistantQueue(
          pages.map((p) => ({ id: p.id, quizzes: base.items.filter((i) => i.quiz.nodeId === p.id).map((i) => base.quizById.get(i.quiz.id)!), attempts: base.attemptsByNode.get(p.id) ?? {}, S: p.S })),
          now,
          base.params,
        )
      : [];
  return (
    <div className="memo-card">
      <button type="button" className="qv-icon-btn memo-collapse" aria-label={t('quiz.close')} onClick={() => (setOpen(false), setGroup(null), showReport(false))}>
        ✕
      </button>
      {report ? (
        <MemoReport facts={facts} base={base} restored={restored} wiki={wiki} />
      ) : group === null ? (
        <>
          {rows.map(([g, n, label, hint]) =>
            n > 0 ? (
              <button key={g} type="button" className="memo-row" onClick={() => setGroup(g)}>
                <span className="memo-badge">{n}</span> {n} {label} · <span className="memo-hint">{hint}</span>
              </button>
            ) : null,
          )}
          <button type="button" className="memo-row" onClick={() => showReport(true)}>
            {t('memo.report')} · <span className="memo-hint">{t('memo.reportHint')}</span>
          </button>
        </>
      ) : group === 'read' ? (
        <MemoReader pages={pages} wiki={wiki} onDone={() => setGroup(null)} />
      ) : (
        <QuizCard
          quiz={deck[0] ? toQuizView(deck[0], base.nodes.find((n) => n.id === deck[0]!.nodeId) ?? { categoryPath: '', title: '' }) : null}
          index={0}
          total={deck.length}
          onGraded={(correct) => deck[0] && void wiki.gradeReview(deck[0].nodeId, correct, deck[0].id)}
          onAdvance={() => setGroup(group)}
          onClose={() => setGroup(null)}
          round={{ cardKey: deck[0]?.id }}
        />
      )}
    </div>
  );
}
