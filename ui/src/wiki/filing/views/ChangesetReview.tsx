// The review of a changeset: its operations, each checked or not and with its details, the
// before/after outline of structural changes, and "Accept".
import { useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import type { Node } from '../../records';
import { compareSortOrder, normalizeCategoryPath } from '../../pages/chapters';
import { useWiki, wikiStore, type Wiki } from '../../store';
import { volumeOf } from '../../store/volumes';
import { changesetOps, fromOtherVolume, hasStructuralOps, placeAmongSiblings, readPageRef, resolvePageRef, volumeWhenWritten, type ChangeResult } from '../envelopes';
import type { InboxItem } from '../inboxCore';
import { normaliseQuizzes } from '../reader';
import { changesetOutline, hasStructural, type OutlineChapter, type OutlineEntry } from '../outline';
import { LockedNotice, changeResultTexts } from './notices';
import { SentenceDiff } from './BodyReview';

type Obj = Record<string, unknown>;
type T = (key: string, o?: Record<string, unknown>) => string;

/** Whether an operation names a page outside the active volume (or the trash), so it is skipped. */
export function skippedOp(op: Obj, all: readonly Node[], activeId: string, otherVolume: boolean): boolean {
  const refs = op.kind === 'merge' ? [op.from, op.into] : op.kind === 'add_page' ? [] : [op.target];
  return refs.some((raw) => {
    const ref = readPageRef(raw);
    if (!ref?.id) return false;
    const page = all.find((n) => n.id === ref.id);
    return page ? !!page.deletedAt || volumeOf(page) !== activeId : otherVolume;
  });
}

/** One operation's line against the pages as the checked operations before it leave them. */
export function describeOp(op: Obj, pages: readonly Node[], t: T): string {
  const find = (raw: unknown) => {
    const id = resolvePageRef(pages, raw);
    return id ? pages.find((n) => n.id === id) : undefined;
  };
  const name = (raw: unknown) => find(raw)?.title ?? readPageRef(raw)?.title ?? '?';
  switch (op.kind) {
    case 'move': {
      const page = find(op.target);
      const dest = typeof op.to_category_path === 'string' ? normalizeCategoryPath(op.to_category_path) : page?.categoryPath ?? '';
      const siblings = pages.filter((n) => n.categoryPath === dest && n.id !== page?.id).sort(compareSortOrder);
      const placed = placeAmongSiblings(siblings, typeof op.position === 'object' && op.position ? (op.position as Obj) : undefined);
      const p = { slot: placed.slot, total: placed.total, after: placed.after, before: placed.before };
      const place = p.total === 1 ? t('ingest.changeset.placeOnly', p) : !p.after ? t('ingest.changeset.placeFirst', p) : !p.before ? t('ingest.changeset.placeLast', p) : t('ingest.changeset.placeMiddle', p);
      const head = page && dest === page.categoryPath
        ? t('ingest.changeset.reorder', { node: name(op.target), category: dest || t('ingest.candidates.uncategorized') })
        : t('ingest.changeset.move', { node: name(op.target), target: dest || t('ingest.candidates.uncategorized') });
      return `${head} · ${place}${placed.anchorMissing ? ` (${t('ingest.changeset.anchorMissing')})` : ''}`;
    }
    case 'merge':
      return t('ingest.changeset.merge', { from: name(op.from), into: name(op.into) });
    case 'delete':
      return t('ingest.changeset.delete', { node: name(op.target) });
    case 'rename': {
      const target = [typeof op.new_title === 'string' ? op.new_title : '', typeof op.new_category_path === 'string' ? op.new_category_path : ''].filter(Boolean).join(', ') || '-';
      return t('ingest.changeset.rename', { node: name(op.target), target });
    }
    case 'add_page': {
      const node = (op.node ?? {}) as Obj;
      return t('ingest.changeset.addPage', { node: String(node.title ?? '?'), category: String(node.category_path || t('ingest.candidates.uncategorized')) });
    }
    case 'update_page':
      return t('ingest.changeset.content', { node: name(op.target) });
    case 'edit_quizzes': {
      const add = normaliseQuizzes(op.add ?? []).length;
      const remove = Array.isArray(op.remove) ? op.remove.length : 0;
      const summary = Array.isArray(op.replace)
        ? t('ingest.changeset.quizReplaced', { count: normaliseQuizzes(op.replace).length })
        : [add ? t('ingest.changeset.quizAdded', { count: add }) : '', remove ? t('ingest.changeset.quizRemoved', { count: remove }) : ''].filter(Boolean).join(', ') || t('ingest.changeset.noChange');
      return t('ingest.changeset.quizzes', { node: name(op.target), summary });
    }
    default:
      return t('ingest.changeset.unsupported');
  }
}

/** The pages after an operation, for describing the next ones. */
function afterOp(op: Obj, pages: Node[]): Node[] {
  const id = op.kind === 'merge' ? resolvePageRef(pages, op.from) : resolvePageRef(pages, op.target);
  if (op.kind === 'delete' || op.kind === 'merge') return pages.filter((n) => n.id !== id);
  if (op.kind === 'move' && typeof op.to_category_path === 'string') {
    const path = normalizeCategoryPath(op.to_category_path);
    return pages.map((n) => (n.id === id ? { ...n, categoryPath: path, sortOrder: Number.MAX_SAFE_INTEGER } : n));
  }
  if (op.kind === 'rename') {
    return pages.map((n) => (n.id === id ? { ...n, ...(typeof op.new_title === 'string' && op.new_title.trim() ? { title: op.new_title.trim() } : {}) } : n));
  }
  return pages;
}

/** What "Show details" shows for one operation against the pages it would change. */
export function OpDetails({ op, pages, t }: { op: Obj; pages: readonly Node[]; t: T }): ReactNode {
  const id = resolvePageRef(pages, op.target);
  const page = id ? pages.find((n) => n.id === id) : undefined;
  if (op.kind === 'update_page') {
    const fields = (['summary', 'tags', 'links'] as const).filter((f) => op[f] !== undefined).map((f) => t(`ingest.changeset.field.${f}`));
    if (op.verified === true) fields.push(t('ingest.changeset.field.verified'));
    return (
      <>
        {typeof op.body_md === 'string' && <SentenceDiff before={page?.bodyMd ?? ''} after={op.body_md} empty={t('ingest.changeset.noChange')} />}
        {fields.length > 0 && <p className="vz-ing-muted">{t('ingest.changeset.updates', { fields: fields.join(', ') })}</p>}
      </>
    );
  }
  if (op.kind === 'edit_quizzes') {
    const added = normaliseQuizzes(Array.isArray(op.replace) ? op.replace : (op.add ?? []));
    return (
      <>
        {added.length > 0 && (
          <>
            <p className="vz-ing-muted">{t('ingest.changeset.addedQuestions')}</p>
            <ul className="vz-ing-questions">{added.map((q, k) => <li key={k}>{q.prompt}</li>)}</ul>
          </>
        )}
        <p className="vz-ing-muted">{describeOp(op, pages, t)}</p>
      </>
    );
  }
  return null;
}

const hasDetails = (op: Obj) => op.kind === 'update_page' || op.kind === 'edit_quizzes';

/** The before/after outline of the touched chapters; a rewrite or quiz mark opens its operation's details. */
function Outline({ chapters, onOpen, t }: { chapters: OutlineChapter[]; onOpen(index: number): void; t: T }) {
  const entry = (e: OutlineEntry, side: 'before' | 'after') => (
    <li key={e.id} className={`vz-ing-outline-page vz-ing-outline-${e.mark}`}>
      {side === 'before' && e.mark === 'moved' && <span aria-hidden="true">→ </span>}
      {side === 'after' && e.mark === 'added' && <span aria-hidden="true">+ </span>}
      <span>{e.title}</span>
      {side === 'after' && e.rewrite !== undefined && (
        <button type="button" className="vz-ing-outline-mark" title={t('ingest.changeset.legend.rewrite')} onClick={() => onOpen(e.rewrite!)}>✎</button>
      )}
      {side === 'after' && e.quiz !== undefined && (
        <button type="button" className="vz-ing-outline-mark" title={t('ingest.changeset.legend.quiz')} onClick={() => onOpen(e.quiz!)}>?</button>
      )}
    </li>
  );
  const column = (side: 'before' | 'after') => (
    <div className="vz-ing-outline-side">
      <h3 className="vz-ing-h3">{side === 'before' ? t('ingest.changeset.outlineBefore') : t('ingest.changeset.outlineAfter')}</h3>
      {chapters.map((c) => (
        <div key={c.path} className="vz-ing-outline-chapter" style={{ paddingLeft: c.depth * 14 }}>
          <div className="vz-ing-outline-name">{c.path.split('/').pop() || t('ingest.candidates.uncategorized')}</div>
          <ul>{c[side].map((e) => entry(e, side))}</ul>
        </div>
      ))}
    </div>
  );
  return (
    <div className="vz-ing-outline" data-testid="changeset-outline">
      <div className="vz-ing-outline-columns">
        {column('before')}
        {column('after')}
      </div>
      <p className="vz-ing-outline-legend vz-ing-muted">
        <span className="vz-ing-outline-added">+ {t('ingest.changeset.legend.added')}</span>
        <span>→ {t('ingest.changeset.legend.moved')}</span>
        <span className="vz-ing-outline-deleted">{t('ingest.changeset.legend.deleted')}</span>
        <span>✎ {t('ingest.changeset.legend.rewrite')}</span>
        <span>? {t('ingest.changeset.legend.quiz')}</span>
      </p>
    </div>
  );
}

export function ChangesetReview({ item, wiki = wikiStore }: { item: InboxItem; wiki?: Wiki }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const nodes = useWiki((s) => s.nodes, wiki);
  const trashed = useWiki((s) => s.trashedNodes, wiki);
  const trees = useWiki((s) => s.trees, wiki);
  const activeId = useWiki((s) => s.activeTreeId, wiki);
  const ops = changesetOps(item.payload);
  const other = fromOtherVolume(item, trees, activeId);
  const skipped = useMemo(() => ops.map((op) => skippedOp(op, [...nodes, ...trashed], activeId, other)), [ops, nodes, trashed, activeId, other]);
  const [checked, setChecked] = useState(() => new Set(ops.map((_, i) => i).filter((i) => !skipped[i] && ops[i]!.kind !== undefined)));
  const [open, setOpen] = useState(!hasStructuralOps(item.payload));
  const [result, setResult] = useState<ChangeResult | null>(null);
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const active = nodes.filter((n) => volumeOf(n) === activeId);
  const then = other ? volumeWhenWritten(trees, activeId, item.createdAt) : null;
  const intent = typeof (item.payload as Obj).intent === 'string' ? String((item.payload as Obj).intent) : '';

  const [details, setDetails] = useState(new Set<number>());
  let pages: Node[] = active;
  const rows = ops.map((op, i) => {
    const row = { line: describeOp(op, pages, t), pages };
    if (checked.has(i)) pages = afterOp(op, pages);
    return row;
  });
  const checkedOps = ops.map((op, index) => ({ index, op })).filter((x) => checked.has(x.index));
  const tree = trees.find((x) => x.id === activeId);
  const outline = hasStructural(checkedOps) ? changesetOutline(checkedOps, active, tree) : null;
  const toggleDetails = (i: number, open?: boolean) => setDetails((d) => {
    const n = new Set(d);
    if (open ?? !n.has(i)) n.add(i);
    else n.delete(i);
    return n;
  });

  async function accept() {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      const r = await wiki.applyChangeset(item, [...checked].sort((a, b) => a - b), { openChangeRun: true });
      setResult(r);
      const clean = r.lockedBodyPages.length === 0 && !r.pendingPages?.length && !r.missingPages?.length && r.failedPages.length === 0;
      if (clean && r.outcome === 'applied') {
        if (r.pageIds.length === 1) void navigate(`/node/${r.pageIds[0]}`);
        else if (r.pageIds.length > 1) void navigate('/toc');
      }
    } catch (e) {
      console.error('[changeset] apply threw', e);
      setResult({ lockedBodyPages: [], lockedBodyRetryable: false, outcome: 'failed', failedPages: [], issues: ['applyFault'], pageIds: [] });
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  const texts = result ? changeResultTexts(result, t) : [];
  return (
    <section className="vz-ing-review" data-testid="changeset-review">
      <h2 className="vz-ing-h2">{intent || t('ingest.changeset.title')}</h2>
      {other && <p className="vz-ing-warn">{then?.name ? t('ingest.candidates.otherVolumeNamed', { name: then.name }) : t('ingest.candidates.otherVolume')}</p>}
      <details open={open} onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)}>
        <summary>
          {t('ingest.changeset.changes', { count: ops.length })} <span className="vz-ing-muted">({t('ingest.changeset.changesHint')})</span>
        </summary>
        <ul className="vz-ing-ops">
          {ops.map((op, i) => (
            <li key={i} className={skipped[i] ? 'vz-ing-op vz-ing-op-skipped' : 'vz-ing-op'} data-testid="changeset-op">
              <label>
                <input
                  type="checkbox"
                  checked={checked.has(i)}
                  disabled={skipped[i]}
                  onChange={(e) => setChecked((s) => { const n = new Set(s); if (e.target.checked) n.add(i); else n.delete(i); return n; })}
                />
                {(op.kind === 'update_page' || op.kind === 'edit_quizzes') && <span className="vz-ing-chip vz-ing-chip-update">{t('ingest.changeset.chip')}</span>}
                <span>{rows[i]!.line}</span>
              </label>
              {skipped[i] && <div className="vz-ing-muted">{t('ingest.changeset.skipped')}</div>}
              {hasDetails(op) && (
                <button type="button" className="vz-button-quiet vz-ing-details" aria-expanded={details.has(i)} onClick={() => toggleDetails(i)}>
                  {details.has(i) ? t('ingest.changeset.hideDetails') : t('ingest.changeset.showDetails')}
                </button>
              )}
              {details.has(i) && <div className="vz-ing-op-details"><OpDetails op={op} pages={rows[i]!.pages} t={t} /></div>}
            </li>
          ))}
        </ul>
      </details>
      {outline && (
        <Outline
          chapters={outline}
          t={t}
          onOpen={(i) => {
            setOpen(true);
            toggleDetails(i, true);
          }}
        />
      )}
      {texts.length > 0 && (
        <LockedNotice text={texts.join(' ')} pages={[...(result?.lockedBodyPages ?? [])]} active={active} onDismiss={() => setResult(null)} />
      )}
      <div className="vz-ing-actions">
        <button type="button" className="vz-button" onClick={() => wiki.cancelInboxReview()}>{t('ingest.changeset.cancel')}</button>
        <button type="button" className="vz-button" disabled={busy} onClick={() => void wiki.discardChangeset(item)}>{t('ingest.changeset.discard')}</button>
        <button type="button" className="vz-button vz-button-accent" disabled={busy || checked.size === 0} onClick={() => void accept()}>
          {checked.size === ops.length ? t('ingest.changeset.accept') : t('ingest.changeset.acceptCount', { count: checked.size })}
        </button>
      </div>
    </section>
  );
}
