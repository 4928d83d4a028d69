// The memo assistant's reader of the pages to read: one page at a time as the page view renders
// it; a page stayed on for 5 s counts as viewed when the reader moves on or closes.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PageRenderer } from '../../../shared/markdown/page/PageRenderer';
import type { Node } from '../../records';
import { useWiki, type Wiki } from '../../store';
import { Dwell } from '../../views/nodePageModel';

export function MemoReader({ pages, wiki, onDone }: { pages: readonly Node[]; wiki: Wiki; onDone(): void }) {
  const { t } = useTranslation();
  // The list as it was when the reader opened: pages read here leave the group meanwhile.
  const [ids] = useState(() => pages.map((p) => p.id));
  const [at, setAt] = useState(0);
  const sources = useWiki((s) => s.sources, wiki);
  const nodes = useWiki((s) => s.nodes, wiki);
  const page = nodes.find((n) => n.id === ids[at]);
  useEffect(() => {
    if (!page) return;
    const d = new Dwell(() => wiki.now());
    d.start();
    const id = page.id;
    return () => {
      d.pause();
      if (d.counts()) wiki.markViewed(id);
    };
  }, [page?.id, wiki]);
  if (!page) return null;
  const cited = new Set(page.sourceIds ?? []);
  const newest = sources.filter((s) => cited.has(s.id)).reduce<string | null>((m, s) => (m && m > s.importedAt ? m : s.importedAt), null);
  const last = at >= ids.length - 1;
  return (
    <div className="memo-reader" data-memo-reader={page.id}>
      <h3 className="memo-reader-title">
        {page.title}
        {newest && <small className="iz-muted"> · {newest.slice(0, 4)}</small>}
      </h3>
      {/* A page of its own starts at its top. */}
      <div className="memo-reader-body" key={page.id}>
        <PageRenderer page={page} collapseKey={page.id} fallbackDate={newest ? newest.slice(0, 4) : null} />
      </div>
      <div className="memo-reader-nav">
        <button type="button" className="qv-btn" disabled={at === 0} onClick={() => setAt((i) => i - 1)}>
          {t('memo.prev')}
        </button>
        <span className="iz-muted">
          {at + 1} / {ids.length}
        </span>
        <button type="button" className="qv-btn qv-btn-primary" onClick={() => (last ? onDone() : setAt((i) => i + 1))}>
          {last ? t('memo.done') : t('memo.next')}
        </button>
      </div>
    </div>
  );
}
