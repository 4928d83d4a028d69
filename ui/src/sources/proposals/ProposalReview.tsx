// The review of an agent's pending proposal in its note's pane: the card with the agent, the time,
// the changes left, the summary and the buttons, and below it the note as it would read, rendered,
// with each change framed (removed, added, changed with its words marked, moved) and decided on
// its own.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { reviewUnits, withDefinitions, wordMarks, type ReviewUnit } from '../../shared/diff';
import type { Annotation } from '../../shared/markdown/annotations';
import { MarkdownView, type ImageRenderer } from '../../shared/markdown/MarkdownView';
import { useStore } from '../../shared/store';
import type { NoteProposals } from './noteProposals';
import './proposals.css';

type Props = {
  proposals: NoteProposals;
  path: string;
  /** the note's text as the user sees it */
  current: string;
  /** puts a decided text into the note, saved as a normal edit */
  apply: (text: string) => void;
  /** draws the images of both texts */
  images?: ImageRenderer;
};

type Changed = Exclude<ReviewUnit, { kind: 'equal' }>;
type Pair = Extract<ReviewUnit, { kind: 'pair' }>;

/** Adjacent units of one decision drawn together; `decides` is false at the far end of a move. */
type Segment =
  | { kind: 'equal'; text: string }
  | { kind: 'change'; id: string; units: Changed[]; decides: boolean }
  | { kind: 'edits'; unit: Pair & { edits: NonNullable<Pair['edits']> } };

function segmentsOf(units: readonly ReviewUnit[]): { segments: Segment[]; count: number } {
  const segments: Segment[] = [];
  const seen = new Set<string>();
  for (const u of units) {
    if (u.kind === 'equal') {
      segments.push({ kind: 'equal', text: u.text });
      continue;
    }
    if (u.kind === 'pair' && u.edits) {
      segments.push({ kind: 'edits', unit: u as Pair & { edits: NonNullable<Pair['edits']> } });
      for (const e of u.edits) seen.add(e.id);
      continue;
    }
    const last = segments[segments.length - 1];
    if (last?.kind === 'change' && last.id === u.id) last.units.push(u);
    else segments.push({ kind: 'change', id: u.id, units: [u], decides: !seen.has(u.id) });
    seen.add(u.id);
  }
  return { segments, count: seen.size };
}

/** The marked words of a block as annotations of its rendering (found without their inline marks). */
function wordAnnotations(text: string, ranges: readonly (readonly [number, number])[], kind: 'del' | 'ins'): Annotation[] {
  const collapse = (s: string) => s.replace(/\*+|~~|==|`+/g, '').replace(/\s+/g, ' ');
  // words marked one after another, with only spaces between them, make one mark
  const runs: [number, number][] = [];
  for (const [a, b] of ranges) {
    const last = runs[runs.length - 1];
    if (last && text.slice(last[1], a).trim() === '') last[1] = b;
    else runs.push([a, b]);
  }
  return runs
    .filter(([a, b]) => collapse(text.slice(a, b)).trim() !== '')
    .map(([a, b], k) => ({
      id: `${kind}${k}`,
      quote: collapse(text.slice(a, b)).trim(),
      prefix: collapse(text.slice(Math.max(0, a - 30), a)),
      suffix: collapse(text.slice(b, b + 30)),
      hasNote: false,
      color: `proposal-${kind}`,
      label: '',
    }));
}

export function ProposalReview({ proposals, path, current, apply, images }: Props) {
  const { t } = useTranslation();
  const state = useStore(proposals.store.state);
  const [later, setLater] = useState<string | null>(null);
  const pendingId = state.pending[path];
  // state: a decision or a rebase changes the stored proposal
  const shown = useMemo(() => (pendingId ? proposals.preview(pendingId, current) : null), [pendingId, proposals, current, state]);
  const proposed = shown && shown.status === 'pending' ? shown.proposed : null;
  const { segments, count } = useMemo(() => (proposed === null ? { segments: [], count: 0 } : segmentsOf(reviewUnits(current, proposed).units)), [proposed, current]);
  const settled = shown !== null && shown.status === 'pending' && count === 0;
  useEffect(() => {
    // the user's own edits left nothing to decide: the proposal ends by the status rule
    if (settled && pendingId) proposals.review(pendingId, current);
  }, [settled, pendingId, proposals, current]);
  if (!shown || proposed === null || count === 0) return null;
  const agent = shown.agent;

  if (later === shown.id) {
    return (
      <div className="vz-proposal-waiting" role="status">
        <span className="vz-proposal-avatar" aria-hidden="true">{agent.slice(0, 1)}</span>
        <span>{t('desktop.sources.proposal.waiting', { agent })}</span>
        <button type="button" className="vz-button" onClick={() => setLater(null)}>
          {t('desktop.sources.proposal.open')}
        </button>
      </div>
    );
  }
  const decide = (verdict: 'accept' | 'reject', ids?: string[]) => {
    const next = proposals.decide(shown.id, current, verdict, ids);
    if (next !== current) apply(next);
  };
  const buttons = (id: string) => (
    <div className="vz-proposal-decide">
      <button type="button" className="vz-button" onClick={() => decide('reject', [id])}>
        {t('desktop.sources.proposal.reject')}
      </button>
      <button type="button" className="vz-button vz-button-accent" onClick={() => decide('accept', [id])}>
        {t('desktop.sources.proposal.accept')}
      </button>
    </div>
  );
  const block = (text: string, body: string, side: 'old' | 'new', marks?: Annotation[]) => (
    <div className={`vz-proposal-${side}`} aria-label={t(side === 'old' ? 'desktop.sources.proposal.removed' : 'desktop.sources.proposal.added')}>
      <MarkdownView text={withDefinitions(text, body)} renderImage={images} annotations={marks} />
    </div>
  );
  const pair = (u: Pair) => <PairBlocks unit={u} render={(text, side, marks) => block(text, side === 'old' ? current : proposed, side, marks)} />;
  const label = (units: readonly Changed[]) => {
    const u = units[0]!;
    const key = u.kind !== 'pair' && u.moved ? 'moved' : u.kind === 'add' ? 'added' : u.kind === 'remove' ? 'removed' : 'changed';
    return <span className="vz-proposal-label">{t(`desktop.sources.proposal.${key}`)}</span>;
  };
  const time = new Date(shown.at).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });

  return (
    <section className="vz-proposal" aria-label={t('desktop.sources.proposal.title', { agent })} data-proposal={shown.id}>
      <header className="vz-proposal-card">
        <span className="vz-proposal-avatar" aria-hidden="true">{agent.slice(0, 1)}</span>
        <div className="vz-proposal-head">
          <div className="vz-proposal-title">
            <strong>{t('desktop.sources.proposal.title', { agent })}</strong>
            <span className="vz-proposal-time">{time}</span>
            <span className="vz-proposal-count">{t('desktop.sources.proposal.count', { count })}</span>
          </div>
          {shown.summary && <MarkdownView className="vz-proposal-summary" text={shown.summary} />}
          {shown.dropped > 0 && <p className="vz-proposal-dropped">{t('desktop.sources.proposal.dropped', { count: shown.dropped })}</p>}
        </div>
        <div className="vz-proposal-buttons">
          <button type="button" className="vz-button" onClick={() => setLater(shown.id)}>
            {t('desktop.sources.proposal.later')}
          </button>
          <button type="button" className="vz-button" onClick={() => decide('reject')}>
            {t('desktop.sources.proposal.rejectAll')}
          </button>
          <button type="button" className="vz-button vz-button-accent" onClick={() => decide('accept')}>
            {t('desktop.sources.proposal.acceptAll')}
          </button>
        </div>
      </header>
      <div className="vz-proposal-note">
        {segments.map((s, k): ReactNode => {
          if (s.kind === 'equal') return <MarkdownView key={k} className="vz-proposal-equal" text={withDefinitions(s.text, proposed)} renderImage={images} />;
          if (s.kind === 'edits') {
            const u = s.unit;
            return (
              <div key={k} className="vz-proposal-pair">
                <div className="vz-proposal-head-row">{label([u])}</div>
                {pair(u)}
                <ol className="vz-proposal-edits">
                  {u.edits.map((e) => (
                    <li key={e.id} className="vz-proposal-change vz-proposal-edit" data-change={e.id}>
                      <span className="vz-proposal-words">
                        {e.oldText.trim() && <del>{e.oldText.trim()}</del>}
                        {u.new.slice(e.start - u.newSpan.start, e.end - u.newSpan.start).trim() && (
                          <ins>{u.new.slice(e.start - u.newSpan.start, e.end - u.newSpan.start).trim()}</ins>
                        )}
                      </span>
                      {buttons(e.id)}
                    </li>
                  ))}
                </ol>
              </div>
            );
          }
          return (
            <div key={k} className={s.decides ? 'vz-proposal-change' : 'vz-proposal-moved'} data-change={s.decides ? s.id : undefined} data-unit={s.id}>
              <div className="vz-proposal-head-row">
                {label(s.units)}
                {s.decides && buttons(s.id)}
              </div>
              {s.units.map((u, x) => (
                <div key={x}>{u.kind === 'pair' ? pair(u) : block(u.text, u.kind === 'add' ? proposed : current, u.kind === 'add' ? 'new' : 'old')}</div>
              ))}
            </div>
          );
        })}
      </div>
    </section>
  );
}

/** A changed block: the removed one with its dropped words marked, then the new one with its added words. */
function PairBlocks({ unit, render }: { unit: Pair; render: (text: string, side: 'old' | 'new', marks: Annotation[]) => ReactNode }) {
  const marks = useMemo(() => {
    const m = wordMarks(unit.old, unit.new);
    return { old: wordAnnotations(unit.old, m.old, 'del'), new: wordAnnotations(unit.new, m.new, 'ins') };
  }, [unit.old, unit.new]);
  return (
    <>
      {render(unit.old, 'old', marks.old)}
      {render(unit.new, 'new', marks.new)}
    </>
  );
}
