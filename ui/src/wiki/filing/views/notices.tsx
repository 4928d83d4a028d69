// Result notices of a commit or an accepted changeset.
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import type { Node } from '../../records';
import type { ChangeResult } from '../envelopes';

/** A notice naming pages; a title that belongs to exactly one page links to it. */
export function LockedNotice({ text, pages, active, onDismiss }: { text: string; pages: readonly string[]; active: readonly Pick<Node, 'id' | 'title'>[]; onDismiss(): void }) {
  const { t } = useTranslation();
  const links = pages.flatMap((title) => {
    const same = active.filter((n) => n.title === title);
    return same.length === 1 ? [{ id: same[0]!.id, title }] : [];
  });
  return (
    <div className="vz-ing-notice" role="status" data-testid="result-notice">
      <p>{text}</p>
      {links.length > 0 && (
        <p className="vz-ing-links">
          {links.map((l) => (
            <Link key={l.id} to={`/node/${l.id}`}>{l.title}</Link>
          ))}
        </p>
      )}
      <button type="button" className="vz-button" onClick={onDismiss}>{t('ingest.notice.gotIt')}</button>
    </div>
  );
}

const joined = (pages: readonly string[]) => pages.join('”, “');

/** The texts of a changeset result, in order. */
export function changeResultTexts(r: ChangeResult, t: (key: string, o?: Record<string, unknown>) => string): string[] {
  const out: string[] = [];
  const locked = r.lockedBodyPages;
  if (locked.length > 0) {
    const key = !r.lockedBodyRetryable ? 'rest' : r.heldInInbox ? 'held' : 'nothing';
    out.push(t(`ingest.locked.${key}`, { pages: joined(locked), count: locked.length }));
  }
  if (r.failedPages.length > 0) out.push(t('ingest.locked.failed', { pages: joined(r.failedPages), count: r.failedPages.length }));
  if (r.pendingPages?.length) out.push(t('ingest.locked.pending', { pages: joined(r.pendingPages), count: r.pendingPages.length }));
  if (r.missingPages?.length) out.push(t('ingest.locked.missing', { pages: joined(r.missingPages), count: r.missingPages.length }));
  return out;
}
