// The review of an agent's pending proposal in its note's pane: the card with the agent, the time,
// the changes left, the summary and the buttons, and below it each change with its decision.
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { reviewUnits, type ReviewUnit } from '../../shared/diff';
import { MarkdownView } from '../../shared/markdown/MarkdownView';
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
};

/** One decision of the comparison: the removed and added texts it stands for. */
type Change = { id: string; removed: string[]; added: string[] };

function changesOf(units: readonly ReviewUnit[]): Change[] {
  const byId = new Map<string, Change>();
  const at = (id: string) => {
    let c = byId.get(id);
    if (!c) byId.set(id, (c = { id, removed: [], added: [] }));
    return c;
  };
  for (const u of units) {
    if (u.kind === 'equal') continue;
    if (u.kind === 'pair' && u.edits) {
      for (const e of u.edits) {
        const c = at(e.id);
        if (e.oldText.trim()) c.removed.push(e.oldText.trim());
        const added = u.new.slice(e.start - u.newSpan.start, e.end - u.newSpan.start).trim();
        if (added) c.added.push(added);
      }
    } else if (u.kind === 'pair') {
      at(u.id).removed.push(u.old);
      at(u.id).added.push(u.new);
    } else if (u.kind === 'remove') at(u.id).removed.push(u.text);
    else at(u.id).added.push(u.text);
  }
  return [...byId.values()];
}

export function ProposalReview({ proposals, path, current, apply }: Props) {
  const { t } = useTranslation();
  const state = useStore(proposals.store.state);
  const [later, setLater] = useState<string | null>(null);
  const pendingId = state.pending[path];
  // state: a decision or a rebase changes the stored proposal
  const shown = useMemo(() => (pendingId ? proposals.preview(pendingId, current) : null), [pendingId, proposals, current, state]);
  const changes = useMemo(() => (shown && shown.status === 'pending' ? changesOf(reviewUnits(current, shown.proposed).units) : []), [shown, current]);
  const settled = shown !== null && shown.status === 'pending' && changes.length === 0;
  useEffect(() => {
    // the user's own edits left nothing to decide: the proposal ends by the status rule
    if (settled && pendingId) proposals.review(pendingId, current);
  }, [settled, pendingId, proposals, current]);
  if (!shown || shown.status !== 'pending' || changes.length === 0) return null;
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
  const time = new Date(shown.at).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  return (
    <section className="vz-proposal" aria-label={t('desktop.sources.proposal.title', { agent })} data-proposal={shown.id}>
      <header className="vz-proposal-card">
        <span className="vz-proposal-avatar" aria-hidden="true">{agent.slice(0, 1)}</span>
        <div className="vz-proposal-head">
          <div className="vz-proposal-title">
            <strong>{t('desktop.sources.proposal.title', { agent })}</strong>
            <span className="vz-proposal-time">{time}</span>
            <span className="vz-proposal-count">{t('desktop.sources.proposal.count', { count: changes.length })}</span>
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
      <ol className="vz-proposal-changes">
        {changes.map((c) => (
          <li key={c.id} className="vz-proposal-change" data-change={c.id}>
            <div className="vz-proposal-texts">
              {c.removed.map((text, k) => (
                <del key={`r${k}`} aria-label={t('desktop.sources.proposal.removed')}>
                  {text}
                </del>
              ))}
              {c.added.map((text, k) => (
                <ins key={`a${k}`} aria-label={t('desktop.sources.proposal.added')}>
                  {text}
                </ins>
              ))}
            </div>
            <div className="vz-proposal-decide">
              <button type="button" className="vz-button" onClick={() => decide('reject', [c.id])}>
                {t('desktop.sources.proposal.reject')}
              </button>
              <button type="button" className="vz-button vz-button-accent" onClick={() => decide('accept', [c.id])}>
                {t('desktop.sources.proposal.accept')}
              </button>
            </div>
          </li>
        ))}
      </ol>
    </section>
  );
}
