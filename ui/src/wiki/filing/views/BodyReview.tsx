// The page view's review of a proposed body: unchanged blocks rendered, added and removed blocks
// framed, changed blocks with their words marked, and an apply and a keep control per decision.
import { Fragment, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { decisionIds, mergeLines, reviewUnits, withDefinitions, wordMarks, type ReviewUnit } from '../../../shared/diff';
import { MarkdownView } from '../../../shared/markdown/MarkdownView';
import { sentenceRuns } from '../pending';
import './ingest.css';

type Range = [number, number];
type Marks = { del: readonly Range[]; ins: readonly Range[] };

const headingLevel = (block: string) => /^ {0,3}(#{1,6})(?:\s|$)/.exec(block)?.[1]?.length ?? 0;

/** A text with its deleted and inserted ranges marked, and controls after given offsets. */
function Marked({ text, marks, controls }: { text: string; marks: Marks; controls?: { at: number; node: ReactNode }[] }) {
  const cuts = new Set<number>([0, text.length]);
  for (const [a, b] of [...marks.del, ...marks.ins]) {
    cuts.add(a);
    cuts.add(b);
  }
  for (const c of controls ?? []) cuts.add(c.at);
  const points = [...cuts].filter((x) => x >= 0 && x <= text.length).sort((a, b) => a - b);
  const inside = (list: readonly Range[], a: number, b: number) => list.some(([s, e]) => a >= s && b <= e);
  const out: ReactNode[] = [];
  for (let k = 0; k < points.length; k++) {
    const at = points[k]!;
    for (const c of controls ?? []) if (c.at === at) out.push(<Fragment key={`c${at}-${out.length}`}>{c.node}</Fragment>);
    const next = points[k + 1];
    if (next === undefined || next === at) continue;
    const piece = text.slice(at, next);
    if (inside(marks.del, at, next)) out.push(<del key={`d${at}`} className="vz-br-del">{piece}</del>);
    else if (inside(marks.ins, at, next)) out.push(<ins key={`i${at}`} className="vz-br-ins">{piece}</ins>);
    else out.push(piece);
  }
  return <>{out}</>;
}

type Props = {
  base: string;
  proposal: string;
  busy?: boolean;
  onDecide(id: string, accept: boolean): void;
};

export function BodyReview({ base, proposal, busy, onDecide }: Props) {
  const { t } = useTranslation();
  const { units } = reviewUnits(base, proposal);
  const ids = decisionIds(units);
  const total = ids.length;
  const placed = new Set<string>();

  const controls = (id: string) => {
    if (placed.has(id)) return null;
    placed.add(id);
    const index = ids.indexOf(id) + 1;
    return (
      <span className="vz-br-controls" data-decision={id}>
        <button type="button" className="vz-br-apply" disabled={busy} aria-label={t('ingest.body.apply', { index, total })} title={t('ingest.body.apply', { index, total })} onClick={() => onDecide(id, true)}>✓</button>
        <button type="button" className="vz-br-keep" disabled={busy} aria-label={t('ingest.body.keep', { index, total })} title={t('ingest.body.keep', { index, total })} onClick={() => onDecide(id, false)}>✕</button>
      </span>
    );
  };
  /** The marker on the first unit of a run decided together. */
  const marker = (u: Extract<ReviewUnit, { kind: 'add' | 'remove' }>, previous: ReviewUnit | undefined) => {
    if (previous && previous.kind === u.kind && 'id' in previous && previous.id === u.id) return null;
    const label = u.moved ? t('ingest.body.moved') : u.kind === 'add' ? (headingLevel(u.text) ? t('ingest.body.addedHeading') : t('ingest.body.added')) : t('ingest.body.removed');
    return <span className="vz-br-marker">{label}</span>;
  };
  const prose = (text: string, marks: Marks, extra?: { at: number; node: ReactNode }[]) => {
    const level = headingLevel(text);
    return (
      <div className={level ? `vz-br-text vz-br-heading vz-br-h${level}` : 'vz-br-text'}>
        <Marked text={text} marks={marks} controls={extra} />
      </div>
    );
  };

  return (
    <div className="vz-br" data-testid="body-review">
      {units.map((u, k) => {
        if (u.kind === 'equal') {
          return <MarkdownView key={k} className="vz-br-equal" text={withDefinitions(u.text, proposal)} />;
        }
        if (u.kind === 'add' || u.kind === 'remove') {
          const head = marker(u, units[k - 1]);
          return (
            <div key={k} className={u.kind === 'add' ? 'vz-br-block vz-br-added' : 'vz-br-block vz-br-removed'} data-unit={u.id}>
              <div className="vz-br-head">{head}{controls(u.id)}</div>
              <MarkdownView text={withDefinitions(u.text, u.kind === 'add' ? proposal : base)} />
            </div>
          );
        }
        const merged = u.inline || u.edits ? mergeLines(u.old, u.new) : null;
        if (merged) {
          const edits = u.edits ?? [];
          const extra = edits.length
            ? edits.map((e) => ({ at: Math.min(...[...e.del, ...e.ins].map(([a]) => a), merged.merged.length), node: controls(e.id) }))
            : [{ at: Math.min(...[...merged.del, ...merged.ins].map(([a]) => a), merged.merged.length), node: controls(u.id) }];
          return (
            <div key={k} className="vz-br-block vz-br-pair" data-unit={u.id}>
              {prose(merged.merged, merged, extra)}
            </div>
          );
        }
        const marks = wordMarks(u.old, u.new);
        return (
          <div key={k} className="vz-br-block vz-br-pair" data-unit={u.id}>
            <div className="vz-br-removed">{prose(u.old, { del: marks.old, ins: [] }, [{ at: marks.old[0]?.[0] ?? 0, node: controls(u.id) }])}</div>
            <div className="vz-br-added">{prose(u.new, { del: [], ins: marks.new })}</div>
          </div>
        );
      })}
    </div>
  );
}

/** The sentence-level before/after of two texts; `empty` when nothing changed. */
export function SentenceDiff({ before, after, empty }: { before: string; after: string; empty: string }) {
  const runs = sentenceRuns(before, after);
  if (runs.length === 0) return <p className="vz-ing-muted">{empty}</p>;
  return (
    <div className="vz-br-sentences" data-testid="sentence-diff">
      {runs.map((r, k) => (
        <Fragment key={k}>
          {r.removed && <p className="vz-br-sentence vz-br-sentence-del">- {r.removed}</p>}
          {r.added && <p className="vz-br-sentence vz-br-sentence-ins">+ {r.added}</p>}
        </Fragment>
      ))}
    </div>
  );
}
