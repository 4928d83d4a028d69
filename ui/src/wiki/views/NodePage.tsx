// The page view at "/node/:id": back control, header, title and commands, the rendered body,
// chapter navigation, pager and the details column. Places that later features fill (pending
// changes, notices, editing, language row, notes, quizzes, history) come from `places.ts`.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation, useNavigate, useNavigationType, useParams } from 'react-router';
import { desktopExtension } from '../../frame/registry';
import { followRenderedLink } from '../../frame/links/links';
import { conceptTableFor } from '../../shared/markdown/page/concepts';
import { PageRenderer } from '../../shared/markdown/page/PageRenderer';
import type { Node, Source } from '../records';
import { isBodyUnloaded } from '../repository/repository';
import { knowledgeStateForPage } from '../memory/knowledge';
import { resolveMergeRedirect } from '../pages/chapters';
import { useWiki, wikiStore, type Wiki } from '../store';
import { volumeOf } from '../store/volumes';
import { backTarget, chapterPages, conceptState, Dwell, pagerNeighbours, type NodeRouteState } from './nodePageModel';
import { nodePagePlaces, type NodePlace } from './places';
import { PageBody, PageEditingScope, PageTitle, toggleLockFlushed } from '../pages/pageView';
import './nodePage.css';
import { FlagBadge, dismissable } from '../memory/FlagBadge';

const DETAILS_KEY = 'varzo.nodeDetailsCollapsed';
const NAV_TOP_KEY = 'varzo.chapterNavTop';

function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function writeKey(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // kept for this page only
  }
}

function Place({ name, page }: { name: NodePlace; page: Node }) {
  const C = nodePagePlaces[name];
  return C ? <C page={page} /> : null;
}

export function KnowledgeDot({ page, wiki = wikiStore }: { page: Node; wiki?: Wiki }) {
  const quizzes = useWiki((s) => s.quizzes, wiki);
  const log = useWiki((s) => s.reviewLog, wiki);
  const trees = useWiki((s) => s.trees, wiki);
  const st = knowledgeStateForPage(page, quizzes, log, trees.find((t) => t.id === volumeOf(page)), wiki.now(), wiki.algorithmParams());
  return (
    <span className="vz-kdot-row">
      <span className="vz-kdot" style={{ background: st.color }} aria-hidden="true" />
      <span>{st.percentLabel}</span>
    </span>
  );
}

/** Closes an open popover on Escape or a press outside `box`. */
function useDismiss(open: boolean, box: RefObject<HTMLElement | null>, close: () => void) {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && latest.current();
    const onDown = (e: PointerEvent) => !box.current?.contains(e.target as Element) && latest.current();
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onDown, true);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onDown, true);
    };
  }, [open, box]);
}

function useDate() {
  const { t, i18n } = useTranslation();
  return (iso: string | null | undefined) => {
    if (!iso) return t('node.never');
    const d = new Date(iso);
    return Number.isNaN(d.getTime()) ? t('node.never') : d.toLocaleString(i18n.language);
  };
}

function Breadcrumbs({ path }: { path: string }) {
  const parts = path ? path.split('/') : [];
  if (!parts.length) return null;
  return (
    <nav className="vz-breadcrumbs">
      {parts.map((p, i) => (
        <span key={i}>
          {i > 0 && <span className="vz-crumb-sep"> / </span>}
          <Link to="/toc" state={{ focusCategory: parts.slice(0, i + 1).join('/') }}>
            {p}
          </Link>
        </span>
      ))}
    </nav>
  );
}

function SourcesButton({ sources }: { sources: Source[] }) {
  const { t } = useTranslation();
  const date = useDate();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useDismiss(open, box, () => setOpen(false));
  return (
    <div className="vz-sources" ref={box}>
      <button type="button" className="vz-link-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {t('node.fromConversations', { count: sources.length })}
      </button>
      {open && (
        <div className="vz-popover" role="dialog" aria-label={t('node.llmConversation')}>
          <h3>{t('node.llmConversation')}</h3>
          <ul>
            {sources.map((s) => (
              <li key={s.id}>
                <div className="vz-source-title">{s.title || t('node.untitledConversation')}</div>
                <div className="vz-muted">{date(s.importedAt)}</div>
                {s.trace && (
                  // The trace links open through the agent side, which this build does not have yet.
                  <div className="vz-trace">
                    <span className="vz-greyed" title={t('node.traceUnreachable')}>
                      {t('node.conversation')}
                    </span>
                    {s.trace.files.length > 0 && (
                      <div>
                        <div className="vz-muted">{t('node.filesRead')}</div>
                        {s.trace.files.map((f) => (
                          <div key={f.path} className="vz-greyed" title={t('node.traceUnreachable')}>
                            {f.path}
                            {f.pages?.length ? ` ${t('node.pages', { pages: pageRanges(f.pages) })}` : ''}
                          </div>
                        ))}
                      </div>
                    )}
                  </div>
                )}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

/** Page numbers as ranges: 3, 4, 5, 9 gives "3-5, 9". */
export function pageRanges(pages: readonly number[]): string {
  const sorted = [...new Set(pages)].sort((a, b) => a - b);
  const out: string[] = [];
  for (let i = 0; i < sorted.length; ) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j]! + 1) j++;
    out.push(j > i ? `${sorted[i]}-${sorted[j]}` : String(sorted[i]));
    i = j + 1;
  }
  return out.join(', ');
}

function ChapterNav({ pages, page, state }: { pages: Node[]; page: Node; state: NodeRouteState | null }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const clampTop = (v: number) => Math.min(Math.max(v, 64), window.innerHeight - 174);
  const [top, setTop] = useState(() => clampTop(Number(readKey(NAV_TOP_KEY)) || window.innerHeight * 0.38));
  const drag = useRef<{ y: number; top: number; moved: boolean } | null>(null);
  const dragged = useRef(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => setOpen(false), [page.id]);
  useEffect(() => {
    const onResize = () => setTop((v) => clampTop(v));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  useDismiss(open, box, () => setOpen(false));
  const index = pages.findIndex((p) => p.id === page.id);
  if (pages.length < 2 || index < 0) return null;
  const parts = page.categoryPath.split('/');
  return (
    <div className="vz-chapter-nav" ref={box} style={{ top }}>
      <button
        type="button"
        className="vz-chapter-handle"
        aria-expanded={open}
        onPointerDown={(e) => {
          drag.current = { y: e.clientY, top, moved: false };
          e.currentTarget.setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d) return;
          if (Math.abs(e.clientY - d.y) > 4) d.moved = true;
          if (d.moved) setTop(clampTop(d.top + e.clientY - d.y));
        }}
        onPointerUp={(e) => {
          const d = drag.current;
          drag.current = null;
          dragged.current = !!d?.moved;
          if (d?.moved) writeKey(NAV_TOP_KEY, String(clampTop(d.top + e.clientY - d.y)));
        }}
        onClick={() => {
          if (dragged.current) {
            dragged.current = false;
            return;
          }
          setOpen((o) => !o);
        }}
      >
        {index + 1} / {pages.length}
      </button>
      {open && (
        <div className="vz-popover vz-chapter-list">
          <h3>{parts[parts.length - 1] || t('node.contents')}</h3>
          <ol>
            {pages.map((p) => (
              <li key={p.id} aria-current={p.id === page.id ? 'page' : undefined}>
                <Link to={`/node/${p.id}`} state={{ from: state?.from }}>
                  {p.title}
                </Link>
              </li>
            ))}
          </ol>
        </div>
      )}
    </div>
  );
}

function DetailRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="vz-detail">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

const PROVENANCE: Record<string, string> = { llm_unverified: 'provenance.llm', user_edited: 'provenance.edited', user_locked: 'provenance.locked' };

export default function NodePage() {
  return <NodePageView wiki={wikiStore} />;
}

export function NodePageView({ wiki }: { wiki: Wiki }) {
  const { id = '' } = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const navType = useNavigationType();
  const { t } = useTranslation();
  const date = useDate();
  const state = (location.state ?? null) as NodeRouteState | null;
  const nodes = useWiki((s) => s.nodes, wiki);
  const redirects = useWiki((s) => s.mergeRedirects, wiki);
  const trees = useWiki((s) => s.trees, wiki);
  const activeTreeId = useWiki((s) => s.activeTreeId, wiki);
  const recordVolumes = useWiki((s) => s.recordVolumes, wiki);
  useWiki((s) => s.edges, wiki);
  useWiki((s) => s.sources, wiki);
  const page = wiki.getNode(id);
  const isLive = (x: string) => !!wiki.getNode(x);

  // Opening: scroll to the top on a forward step, follow merges, load what is missing.
  useLayoutEffect(() => {
    if (navType !== 'POP') document.querySelector('.vz-view-scroll, .vz-main')?.scrollTo?.({ top: 0 });
  }, [id, navType]);
  const redirected = !page ? resolveMergeRedirect(id, nodes, redirects) : null;
  useEffect(() => {
    if (redirected) navigate(`/node/${redirected}${location.search}${location.hash}`, { replace: true, state: location.state });
  }, [redirected]);
  const unloaded = !!page && isBodyUnloaded(page);
  useEffect(() => {
    if (!page) return;
    if (unloaded) wiki.ensureBodies([page.id]).catch((e) => console.error('[bodies] page load failed', e));
  }, [page?.id, unloaded]);
  const volume = page ? volumeOf(page) : null;
  const recordsReady = volume === null || wiki.recordsLoaded(volume);
  useEffect(() => {
    if (volume && !recordsReady) wiki.ensureVolumeRecords(volume).catch((e) => console.error('[volume] page records load failed', e));
  }, [volume, recordsReady, recordVolumes]);
  useEffect(() => {
    if (page) wiki.clearNewNode(page.id);
  }, [page?.id]);
  useEffect(() => {
    if (page && !unloaded) wiki.healNodeMarkdown(page.id);
  }, [page?.id, page?.bodyMd, unloaded]);

  // Counting a view: 5 s shown in total when the page is left; an import while it is shown
  // counts the dwell so far as a view of the old text.
  const dwell = useRef<Dwell | null>(null);
  useEffect(() => {
    if (!page) return;
    const d = new Dwell(() => Date.now());
    dwell.current = d;
    d.start();
    const pageId = page.id;
    return () => {
      d.pause();
      if (d.counts()) wiki.markViewed(pageId);
      dwell.current = null;
    };
  }, [page?.id]);
  const importedAt = page?.lastImportedAt;
  const lastImport = useRef(importedAt);
  useEffect(() => {
    const before = lastImport.current;
    lastImport.current = importedAt;
    const d = dwell.current;
    if (!page || !d || !importedAt || before === importedAt) return;
    if (d.counts()) wiki.markViewed(page.id, new Date(Date.parse(importedAt) - 1).toISOString());
    d.restart();
  }, [importedAt]);

  const [detailsCollapsed, setDetailsCollapsed] = useState(() => readKey(DETAILS_KEY) === '1');
  const [deleting, setDeleting] = useState(false);
  const concepts = useMemo(() => {
    if (!page || readKey('varzo.conceptLinks') === 'off') return null;
    const v = volumeOf(page);
    return conceptTableFor(v, nodes.filter((n) => volumeOf(n) === v));
  }, [nodes, page?.treeId, page?.id]);

  if (!page) {
    if (redirected) return null;
    return (
      <div className="vz-node-page vz-node-missing">
        <p>{t('node.notFound')}</p>
        <Link to="/toc">← {t('nav.toc')}</Link>
      </div>
    );
  }

  const back = backTarget(state, isLive, page.id);
  const chapter = chapterPages(nodes, page);
  const { prev, next } = pagerNeighbours(nodes, trees.find((x) => x.id === activeTreeId), activeTreeId, page);
  const related = wiki.relatedNodes(page.id);
  const sources = wiki.sourcesForNode(page.id);
  const newestSource = sources.reduce<string | null>((m, s) => (m && m > s.importedAt ? m : s.importedAt), null);
  const passOn = { from: state?.from };

  const onDelete = async () => {
    setDeleting(true);
    try {
      await wiki.deleteNode(page.id);
      navigate(back.route, { state: back.state });
    } finally {
      setDeleting(false);
    }
  };

  return (
    <PageEditingScope page={page} wiki={wiki}>
      {(editing) => (
        <div className="vz-node-page" data-node-id={page.id}>
          <div className="vz-node-main">
            <Link className="vz-back" to={back.route} state={back.state} title={back.tooltip ? t(back.tooltip.key, { title: back.tooltip.title }) : undefined}>
              ← {t(back.labelKey)}
            </Link>
            <Place name="banner" page={page} />
            <Place name="notice" page={page} />
            <header className="vz-node-header">
              <Breadcrumbs path={page.categoryPath} />
              <FlagBadge flag={page.flag} {...(dismissable(page.flag) ? { onDismiss: () => wiki.dismissFlag(page.id) } : {})} />
              {page.locked && <span className="vz-locked">🔒 {t('node.locked')}</span>}
            </header>
            <div className="vz-title-line">
              <PageTitle wiki={wiki} page={page} editing={editing} />
              <div className="vz-node-commands">
                <button type="button" onClick={() => toggleLockFlushed(wiki, page.id)}>
                  {t(page.locked ? 'node.unlock' : 'node.lock')}
                </button>
                <Place name="titleActions" page={page} />
                <button type="button" className="vz-danger" disabled={deleting} onClick={() => void onDelete()}>
                  {t('node.delete')}
                </button>
              </div>
            </div>
            <Place name="languageRow" page={page} />
            <ChapterNav pages={chapter} page={page} state={state} />
            <div className="vz-node-body">
              {nodePagePlaces.body ? (
                <Place name="body" page={page} />
              ) : unloaded ? (
                <div className="vz-busy" aria-busy="true" />
              ) : (
                <PageBody wiki={wiki} page={page} editing={editing}>
                  <PageRenderer
                    page={editing.shown.page}
                    collapseKey={editing.shown.collapseKey}
                    blockHooks={editing.blockHooks}
                    fallbackDate={newestSource ? newestSource.slice(0, 4) : null}
                    concepts={
                      concepts && {
                        table: concepts,
                        label: (title) => t('conceptLink.open', { title }),
                        onOpen: (to) => navigate(`/node/${to}`, { state: conceptState(state, page, isLive) }),
                        preview: (to) => {
                          const n = wiki.getNode(to);
                          return n ? { title: n.title, summary: n.summary } : null;
                        },
                      }
                    }
                    onFrameLink={(href) => followRenderedLink(href, desktopExtension() ?? {})}
                    onAnchor={(anchor) => navigate({ hash: anchor }, { replace: true, state: location.state })}
                  />
                </PageBody>
              )}
            </div>
            <Place name="afterBody" page={page} />
            {(prev || next) && !editing.editMode && (
              <nav className="vz-pager">
                {prev ? (
                  <Link to={`/node/${prev.id}`} state={passOn} aria-label={`${t('node.previousPage')}: ${prev.title}`}>
                    ← {t('node.prev')}
                  </Link>
                ) : (
                  <span />
                )}
                {next && (
                  <Link to={`/node/${next.id}`} state={passOn} aria-label={`${t('node.nextPage')}: ${next.title}`}>
                    {t('node.next')} →
                  </Link>
                )}
              </nav>
            )}
            <Place name="quiz" page={page} />
          </div>
          <aside className={`vz-node-details${detailsCollapsed ? ' vz-collapsed' : ''}`}>
            <button
              type="button"
              className="vz-link-button"
              onClick={() => {
                writeKey(DETAILS_KEY, detailsCollapsed ? '0' : '1');
                setDetailsCollapsed(!detailsCollapsed);
              }}
            >
              {t(detailsCollapsed ? 'node.showDetails' : 'node.hideDetails')}
            </button>
            {!detailsCollapsed && (
              <dl>
                <DetailRow label={t('node.memoryState')}>{recordsReady ? <KnowledgeDot page={page} wiki={wiki} /> : '…'}</DetailRow>
                <DetailRow label={t('node.lastTested')}>{date(page.lastReviewedAt)}</DetailRow>
                <DetailRow label={t('node.lastViewed')}>{date(page.lastViewedAt)}</DetailRow>
                <DetailRow label={t('node.provenance')}>{t(PROVENANCE[page.provenance] ?? 'provenance.llm')}</DetailRow>
                {sources.length > 0 && (
                  <DetailRow label={t('node.source')}>
                    <SourcesButton sources={sources} />
                  </DetailRow>
                )}
                {page.lastVerifiedAt && <DetailRow label={t('node.verified')}>{date(page.lastVerifiedAt)}</DetailRow>}
                <Place name="details" page={page} />
                <DetailRow label={t('node.category')}>
                  {page.categoryPath ? <Breadcrumbs path={page.categoryPath} /> : '—'}
                </DetailRow>
                <DetailRow label={t('node.related')}>
                  {related.length ? (
                    <div className="vz-chips">
                      {related.map((r) => (
                        <Link key={r.id} className="vz-chip" to={`/node/${r.id}`} state={passOn}>
                          <KnowledgeDot page={r} wiki={wiki} />
                          <span>{r.title}</span>
                        </Link>
                      ))}
                    </div>
                  ) : (
                    t('node.noRelated')
                  )}
                </DetailRow>
              </dl>
            )}
          </aside>
          <Place name="overlays" page={page} />
        </div>
      )}
    </PageEditingScope>
  );
}
