// The contents view ("/toc"): the active volume's chapters and pages, the trash, the
// bookshelf, and the dialogs that create pages, shelve volumes and move chapters.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router';
import { desktopExtension } from '../../../frame/registry';
import type { Node } from '../../records';
import { buildChapterTree } from '../../pages/chapters';
import { isInternalized } from '../../memory/knowledge';
import { todayBase } from '../../memory/today';
import { useWiki, wikiStore, type Wiki } from '../../store';
import { volumeOf } from '../../store/volumes';
import { expandAncestors, readCollapsed, setCollapsed } from '../collapsed';
import { ACTIVE_VOLUME_CAP } from '../volumes';
import { useNarrow } from '../../../shared/narrow';
import { WikiSearchBox } from '../WikiSearch';
import { Bookshelf } from './Bookshelf';
import { ChangeRunPanel } from './ChangeRunPanel';
import { PublishControl } from '../../community/PublishDialog';
import { ChapterTree, type DragState, type TreeActions } from './ChapterTree';
import { MoveChapterDialog, NewPageDialog, ShelveDialog, TrashDialog, chapterSuggestions } from './dialogs';
import './toc.css';

type MenuItem = { label: string; run(): void };

// Leaving the view closes the change run; coming back before the next task turn keeps it.
let closing: ReturnType<typeof setTimeout> | null = null;

export default function TocPage({ wiki = wikiStore }: { wiki?: Wiki }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const routeState = (location.state ?? {}) as { flaggedOnly?: unknown; focusCategory?: unknown };
  const nodes = useWiki((s) => s.nodes, wiki);
  const trashed = useWiki((s) => s.trashedNodes, wiki);
  const trees = useWiki((s) => s.trees, wiki);
  const activeTreeId = useWiki((s) => s.activeTreeId, wiki);
  const edges = useWiki((s) => s.edges, wiki);
  const newIds = useWiki((s) => s.newNodeIds, wiki);
  const updatedIds = useWiki((s) => s.updatedNodeIds, wiki);
  const changeRun = useWiki((s) => s.changeRun, wiki);
  const changeCursorId = useWiki((s) => s.changeCursorId, wiki);
  const changeFocus = useWiki((s) => s.changeFocus, wiki);
  useWiki((s) => s.reviewLog, wiki);
  useWiki((s) => s.quizzes, wiki);
  const wide = !useNarrow();
  const ext = desktopExtension();

  const [flagged, setFlagged] = useState(routeState.flaggedOnly === true);
  useEffect(() => {
    if (typeof routeState.flaggedOnly === 'boolean') setFlagged(routeState.flaggedOnly);
  }, [routeState.flaggedOnly]);
  const [collapsed, setCollapsedState] = useState(() => readCollapsed(wiki.storage));
  const [query, setQuery] = useState('');
  const [drag, setDrag] = useState<DragState | null>(null);
  const [newPage, setNewPage] = useState<{ fixed: string | null } | null>(null);
  const [trashOpen, setTrashOpen] = useState(false);
  const [shelving, setShelving] = useState(false);
  const [moving, setMoving] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; items: MenuItem[] } | null>(null);
  const [highlight, setHighlight] = useState<string | null>(null);

  const tree = trees.find((x) => x.id === activeTreeId);
  const live = useMemo(() => nodes.filter((n) => volumeOf(n) === activeTreeId), [nodes, activeTreeId]);
  const atCap = live.length >= ACTIVE_VOLUME_CAP;
  const newSet = useMemo(() => new Set(newIds), [newIds]);
  const updSet = useMemo(() => new Set(updatedIds), [updatedIds]);
  const movedSet = useMemo(() => new Set((changeRun ?? []).filter((e) => e.kind === 'moved').map((e) => e.id)), [changeRun]);
  const shown = flagged ? live.filter((n) => n.flag !== 'none' || newSet.has(n.id) || updSet.has(n.id)) : live;
  const root = useMemo(() => buildChapterTree(shown, tree?.emptyCategories ?? [], tree?.categoryOrder ?? {}), [shown, tree]);
  const internalized = new Set(todayBase(wiki.get(), wiki.now(), wiki.storage).snapshot.filter((x) => isInternalized(x.st)).map((x) => x.n.id));
  const trashedHere = trashed.filter((n) => volumeOf(n) === activeTreeId);

  // Arrival with a chapter to reveal: expand it and its ancestors, scroll it to the centre.
  const focus = typeof routeState.focusCategory === 'string' ? routeState.focusCategory : null;
  useEffect(() => {
    if (!focus) return;
    setCollapsedState(expandAncestors(wiki.storage, focus));
    setHighlight(focus);
    const timer = setTimeout(() => setHighlight(null), 1800);
    requestAnimationFrame(() => document.getElementById('cat-' + focus)?.scrollIntoView?.({ behavior: 'smooth', block: 'center' }));
    return () => clearTimeout(timer);
  }, [focus, wiki.storage]);

  useEffect(() => {
    if (closing) clearTimeout(closing);
    closing = null;
    return () => {
      closing = setTimeout(() => {
        closing = null;
        wiki.closeChangeRun();
      }, 0);
    };
  }, [wiki]);

  // The change run's focus: open the page's chapter, then bring its row to the centre.
  useEffect(() => {
    if (!changeFocus) return;
    const page = wiki.getNode(changeFocus.id);
    if (page?.categoryPath) setCollapsedState(expandAncestors(wiki.storage, page.categoryPath));
    const timer = setTimeout(() => {
      document.getElementById('node-' + changeFocus.id)?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
      wiki.consumeChangeFocus();
    }, 80);
    return () => clearTimeout(timer);
  }, [changeFocus, wiki]);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    window.addEventListener('pointerdown', close);
    window.addEventListener('keydown', close);
    return () => {
      window.removeEventListener('pointerdown', close);
      window.removeEventListener('keydown', close);
    };
  }, [menu]);

  const toggle = useCallback((path: string) => setCollapsedState(setCollapsed(wiki.storage, path, !readCollapsed(wiki.storage).has(path))), [wiki.storage]);
  const reveal = ext?.revealWiki && ext.revealLabelKey ? { run: ext.revealWiki, label: t(ext.revealLabelKey) } : null;
  const actions: TreeActions = {
    canDrag: wide,
    atCap,
    collapsed,
    internalized,
    newIds: newSet,
    updatedIds: updSet,
    movedIds: movedSet,
    currentId: changeCursorId,
    emptyChapters: new Set(tree?.emptyCategories ?? []),
    toggle,
    newPageIn: (path) => {
      setCollapsedState(expandAncestors(wiki.storage, path));
      setNewPage({ fixed: path });
    },
    deleteEmpty: (path) => void wiki.deleteEmptyCategory(path),
    deletePage: (id) => void wiki.deleteNode(id),
    dismissFlag: (id) => wiki.dismissFlag(id),
    movePageToChapter: (id, path) => {
      wiki.moveNodeToCategory(id, path);
      if (path) setCollapsedState(expandAncestors(wiki.storage, path));
    },
    movePageNear: (id, target, side) =>
      wiki.moveNode(id, target.categoryPath, side === 'before' ? { kind: 'before', beforeId: target.id } : { kind: 'after', afterId: target.id }),
    reorderChapter: (path, side, sibling) => void wiki.reorderCategory(path, side, sibling),
    renameChapter: async (path, name) => {
      const r = await wiki.renameCategory(path, name);
      setCollapsedState(readCollapsed(wiki.storage));
      return r;
    },
    renamePage: (id, title) => wiki.renameNode(id, title),
    menu: (e, items) => {
      e.preventDefault();
      setMenu({ x: e.clientX, y: e.clientY, items });
    },
    chapterMenu: (path, rename) =>
      ext
        ? [
            { label: t('toc.rename'), run: rename },
            { label: t('toc.moveChapter.menu'), run: () => setMoving(path) },
            ...(ext.openInNewWindow ? [{ label: t('toc.openInNewWindow'), run: () => void ext.openInNewWindow!({ chapter: path }) }] : []),
            ...(reveal ? [{ label: reveal.label, run: () => void reveal.run(activeTreeId) }] : []),
          ]
        : null,
    pageMenu: (page: Node, rename) =>
      ext
        ? [
            { label: t('toc.rename'), run: rename },
            ...(ext.openInNewWindow ? [{ label: t('toc.openInNewWindow'), run: () => void ext.openInNewWindow!({ pageId: page.id }) }] : []),
            ...(reveal ? [{ label: reveal.label, run: () => void reveal.run(volumeOf(page), page.id) }] : []),
          ]
        : null,
  };

  const anyPage = nodes.length > 0;
  const searching = query.trim() !== '';
  return (
    <div className="toc-page" data-highlight={highlight ?? undefined}>
      <header className="toc-header">
        <h1>{t('toc.title')}</h1>
        <div className="vz-segmented toc-filter" role="group">
          <button type="button" className="vz-button" aria-pressed={!flagged} onClick={() => setFlagged(false)}>
            {t('toc.all')}
          </button>
          <button type="button" className="vz-button" aria-pressed={flagged} onClick={() => setFlagged(true)}>
            {t('toc.flaggedOnly')}
          </button>
        </div>
        <span className="toc-spacer" />
        <button type="button" className="qv-btn qv-btn-primary" data-toc-new="" disabled={atCap} title={atCap ? t('toc.atCapHint') : undefined} onClick={() => setNewPage({ fixed: null })}>
          {t('toc.newPage')}
        </button>
        <button type="button" className="qv-btn" onClick={() => setTrashOpen(true)}>
          {t('toc.trash')}
          {trashedHere.length > 0 && <span className="toc-count"> {trashedHere.length}</span>}
        </button>
      </header>
      {anyPage && <WikiSearchBox inline collapsible={wide && (globalThis.matchMedia?.('(pointer: fine)').matches ?? false)} onQuery={setQuery} />}
      {!searching && (
        <>
          {changeRun && changeRun.length > 0 && (
            <ChangeRunPanel
              run={changeRun}
              cursorId={changeCursorId}
              page={(id) => wiki.getNode(id)}
              onStep={(d) => wiki.stepChange(d)}
              onFocus={(id) => wiki.focusChange(id)}
              onClose={() => wiki.closeChangeRun()}
            />
          )}
          {shown.length === 0 && (tree?.emptyCategories ?? []).length === 0 ? (
            <p className="toc-empty">{flagged ? t('toc.emptyFlagged') : t('toc.empty')}</p>
          ) : (
            <ChapterTree root={root} actions={actions} drag={drag} setDrag={setDrag} drawAll={!!changeFocus || !!focus} />
          )}
          <Bookshelf
            trees={trees}
            activeTreeId={activeTreeId}
            count={(id) => wiki.treeNodeCount(id)}
            defaultName={wiki.archiveDefaultName()}
            onShelve={() => setShelving(true)}
            onRename={(id, name) => void wiki.renameTree(id, name)}
            onReload={(id) => wiki.reloadTree(id)}
            onDelete={(id) => wiki.deleteTree(id)}
            publish={(id, active) => <PublishControl volumeId={id} active={active} wiki={wiki} />}
          />
        </>
      )}
      {menu && (
        <div className="toc-menu" role="menu" style={{ left: menu.x, top: menu.y }} onPointerDown={(e) => e.stopPropagation()}>
          {menu.items.map((m) => (
            <button key={m.label} type="button" role="menuitem" onClick={() => (setMenu(null), m.run())}>
              {m.label}
            </button>
          ))}
        </div>
      )}
      {newPage && (
        <NewPageDialog
          fixed={newPage.fixed}
          suggestions={chapterSuggestions(live, tree?.emptyCategories ?? [])}
          onClose={() => setNewPage(null)}
          onCreate={async (title, category) => {
            const page = await wiki.createNode({ title, categoryPath: category });
            setNewPage(null);
            navigate('/node/' + page.id, { state: { from: 'toc', edit: true } });
          }}
          onCreateChapter={(category) => wiki.createEmptyCategory(category)}
        />
      )}
      {trashOpen && (
        <TrashDialog pages={trashedHere} now={wiki.now()} onRestore={(id) => wiki.restoreNode(id)} onPurge={(id) => wiki.purgeNode(id)} onClose={() => setTrashOpen(false)} />
      )}
      {shelving && (
        <ShelveDialog count={live.length} defaultName={wiki.archiveDefaultName()} onShelve={(name) => wiki.archiveActiveTree(name)} onClose={() => setShelving(false)} />
      )}
      {moving !== null && (
        <MoveChapterDialog
          chapter={moving}
          nodes={nodes}
          edges={edges}
          trees={trees}
          activeTreeId={activeTreeId}
          emptyChapters={tree?.emptyCategories ?? []}
          onMove={(target) => wiki.moveChapterToVolume(moving, target)}
          onClose={() => setMoving(null)}
        />
      )}
    </div>
  );
}
