// What the page view shows and does for editing, versions, language versions and highlights:
// the shown text (the page or a language version), the block hooks the renderer calls, edit
// mode with its toggle and shortcut, page undo, the notice line, the language row, "Local
// history" with its panel, and the highlight overlays and page notes. The page view places them.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { desktopExtension } from '../../frame/registry';
import { PageHistoryPanel } from '../../shared/history/PageHistoryPanel';
import { markPageBusy } from '../../shared/pageBusy';
import type { BlockHooks, RenderedBlock } from '../../shared/markdown/page/PageRenderer';
import { createStore, useStore } from '../../shared/store';
import type { Node, NodeVersion } from '../records';
import { useWiki, wikiStore, type Wiki } from '../store';
import { choosePageLanguage, isRightToLeft, languageDisplayName } from './languages';
import { blocksEditable } from './editing/inline';
import { markEditableBlocks } from './editing/blocks';
import { carryFromEditMode, carryToEditMode, EditModeEditor, flushEditMode, takeCarried } from './editing/EditMode';
import { readingAnchorIn, settleReading } from './editing/position';
import { EditableTitle, InlineEditLayer, SeamlessEditor } from './editing/InlineEditing';
import {
  bannerUp, cancelInline, currentTarget, editModeOn, editOpen, enterPage, focusTakesKeys, openInline, pageSession, pageStorage, saveInline, shownLanguage, showNotice, stepPageUndo, undoKey, waitingChange,
} from './editing/session';
import { createHighlightDrawer, highlightsOf, PageHighlightOverlay, PageNotes, type HighlightDrawer } from './PageHighlights';
import './pageView.css';

/** Whether the pointer is fine (mouse or trackpad): fields open in place only then, or in edit mode. */
const finePointer = () => globalThis.matchMedia?.('(pointer: fine)').matches ?? true;

const noAsk = () => null;
const QUOTE_SLOT = '\u0000';

/** The desktop's Ask for a passage of this page, or null while it is not available. */
export function usePageAsk(page: Pick<Node, 'id' | 'title'>): ((s: { text: string; images: readonly string[] }) => void) | null {
  // The desktop record is registered before the first view and never changes.
  const useAsk = useRef(desktopExtension()?.useAsk ?? noAsk).current;
  const ask = useAsk();
  return useMemo(() => (ask ? (s) => ask({ pageId: page.id, title: page.title, ...s }) : null), [ask, page.id, page.title]);
}

/** The page body element of the page view, for the overlays. */
const pageBody = createStore<HTMLElement | null>(null);
/** The store of the page view (the window's own, or the one a test renders with). */
const viewWiki = createStore<Wiki>(wikiStore);
const useViewWiki = () => useStore(viewWiki);
let drawer: HighlightDrawer | null = null;

export type ShownPage = { page: { id: string; title: string; summary: string; bodyMd: string }; lang: string | null; collapseKey: string; dir: 'rtl' | undefined };

/** The text the page view renders: the page, or the language version chosen for it. */
export function useShownPage(page: Node, wiki: Wiki = wikiStore): ShownPage {
  useStore(pageSession);
  useStore(waitingChange);
  useWiki((s) => s.translations, wiki);
  const lang = shownLanguage(wiki, page.id);
  const version = lang ? wiki.translationsForNode(page.id).find((v) => v.lang === lang) : undefined;
  const text = version ? { id: page.id, title: page.title, summary: version.summary, bodyMd: version.bodyMd } : { id: page.id, title: page.title, summary: page.summary ?? '', bodyMd: page.bodyMd };
  return { page: text, lang: version ? lang : null, collapseKey: version ? `${page.id}:${lang}` : page.id, dir: version && isRightToLeft(version.lang) ? 'rtl' : undefined };
}

export type PageEditing = {
  shown: ShownPage;
  editMode: boolean;
  fieldsEditable: boolean;
  blockHooks: BlockHooks;
  bodyRef: (el: HTMLElement | null) => void;
  body: HTMLElement | null;
};

/** The editing state of the page view for `page`, with its keys (page undo, Ctrl+E). */
export function usePageEditing(page: Node, wiki: Wiki = wikiStore): PageEditing {
  const { t } = useTranslation();
  const session = useStore(pageSession);
  useLayoutEffect(() => enterPage(page.id), [page.id]);
  useLayoutEffect(() => viewWiki.set(wiki), [wiki]);
  const shown = useShownPage(page, wiki);
  const editMode = editModeOn(session, page.id);
  const fieldsEditable = !page.locked && (finePointer() || editMode);
  const blocks = fieldsEditable && blocksEditable(shown.page.bodyMd);
  const [body, setBody] = useState<HTMLElement | null>(null);

  // An open edit makes the page busy: agents' page openings wait for it.
  const busy = editMode || session.inline !== null;
  useEffect(() => (busy ? markPageBusy() : undefined), [busy]);

  const current = useRef({ blocks, shown });
  current.current = { blocks, shown };
  const draw = useMemo(() => {
    // Every mark's label is the same text around its quote: filled in without a text lookup per mark.
    const [before, after = ''] = t('annot.markLabel', { quote: QUOTE_SLOT }).split(QUOTE_SLOT);
    return (drawer = createHighlightDrawer((quote) => before + quote + after));
  }, [page.id]);
  const annotations = useWiki((s) => s.annotations, wiki);
  useEffect(() => draw.show(highlightsOf(annotations.filter((a) => a.nodeId === page.id), shown.lang)), [annotations, shown.lang, draw]);

  const blockHooks = useMemo<BlockHooks>(
    () => ({
      headings: blocks,
      onBlock: (el: HTMLElement, b: RenderedBlock, all: readonly RenderedBlock[]) => {
        if (current.current.blocks && b.owner > 0) markEditableBlocks(el, current.current.shown.page.bodyMd, t('node.editSource'));
        draw.onBlock(el, b, all);
      },
    }),
    [blocks, draw],
  );

  // Page undo: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y (also as the menu replays them), not while a field has the focus.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const dir = undoKey(e);
      const s = pageSession.get();
      if (!dir || focusTakesKeys(document.activeElement) || editModeOn(s, page.id) || s.historyOpen || bannerUp(s, waitingChange.get(), page.id)) return;
      const r = stepPageUndo(wiki, page.id, dir);
      if (r !== 'empty') e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [page.id, wiki]);

  // Ctrl+E toggles edit mode, except while the history panel or an inline edit is open.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.repeat || e.key.toLowerCase() !== 'e') return;
      const s = pageSession.get();
      if (s.historyOpen || s.inline || bannerUp(s, waitingChange.get(), page.id)) return;
      e.preventDefault();
      toggleEditMode(wiki, page.id);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [page.id, wiki]);

  useEffect(() => pageBody.set(body), [body]);
  return { shown, editMode, fieldsEditable, blockHooks, bodyRef: setBody, body };
}

/** Gives its children the page view's editing state (the page view calls its hooks only once it has a page). */
export function PageEditingScope({ page, wiki, children }: { page: Node; wiki: Wiki; children: (editing: PageEditing) => ReactNode }) {
  return <>{children(usePageEditing(page, wiki))}</>;
}

/** Turns edit mode on (refused with the lock notice on a locked page) or off. */
export function toggleEditMode(wiki: Wiki, pageId: string): void {
  const s = pageSession.get();
  if (editModeOn(s, pageId)) {
    carryFromEditMode(pageId);
    flushEditMode();
    pageSession.set((x) => ({ ...x, editModeOf: null }));
    return;
  }
  const page = wiki.getNode(pageId);
  if (!page) return;
  if (page.locked) return showNotice({ key: 'node.lockedCannotEdit', values: { title: page.title }, tone: 'attention' });
  if (s.inline) saveInline(wiki, pageId);
  const root = pageBody.get();
  carryToEditMode(pageId, root ? readingAnchorIn(root) : null);
  pageSession.set((x) => ({ ...x, editModeOf: pageId }));
}

/** Lock and Unlock: the whole-page editor is flushed first. */
export function toggleLockFlushed(wiki: Wiki, pageId: string): void {
  if (editModeOn(pageSession.get(), pageId)) carryFromEditMode(pageId);
  flushEditMode();
  wiki.toggleLock(pageId);
}

const removedText = (t: (k: string, o?: Record<string, string>) => string) => (base: string) => t('node.conflictRemoved', { base });

/** The body area: the whole-page editor in edit mode (with the summary), else the renderer given as `children`, with the inline editors. */
export function PageBody({ wiki, page, editing, children }: { wiki: Wiki; page: Node; editing: PageEditing; children: ReactNode }) {
  const { t } = useTranslation();
  const ask = usePageAsk(page);
  // Back from edit mode: the rendered page scrolls to where the editor was.
  const root = editing.editMode ? null : editing.body;
  useLayoutEffect(() => {
    const anchor = root ? takeCarried(page.id) : null;
    return root && anchor ? settleReading(root, anchor) : undefined;
  }, [root, page.id]);
  if (editing.editMode) {
    return (
      <div className="vz-edit-area">
        <EditableSummary wiki={wiki} page={page} />
        <EditModeEditor wiki={wiki} page={page} removed={removedText(t)} ask={ask} />
      </div>
    );
  }
  return (
    <div ref={editing.bodyRef} className="vz-page-body-root" lang={editing.shown.lang ?? undefined} dir={editing.shown.dir}>
      {children}
      <InlineEditLayer wiki={wiki} page={page} root={editing.body} editable={{ fields: editing.fieldsEditable, blocks: editing.fieldsEditable && blocksEditable(editing.shown.page.bodyMd) }} />
    </div>
  );
}

/** The summary in edit mode, opened by a click. */
function EditableSummary({ wiki, page }: { wiki: Wiki; page: Node }) {
  const open = useStore(pageSession).inline;
  const target = currentTarget(wiki, page.id);
  if (!target) return null;
  if (open?.edit.kind === 'summary' && !open.host) {
    return (
      <div className="vz-edit-summary varzo-editing">
        <SeamlessEditor open={open} onSave={() => saveInline(wiki, page.id)} onCancel={cancelInline} />
      </div>
    );
  }
  return (
    <div
      className="vz-edit-summary varzo-editable"
      onClick={() =>
        !page.locked &&
        openInline(wiki, page.id, { edit: { kind: 'summary' }, origin: target.snapshot.summary, caret: null, shape: 'field', oneLine: false, host: null }, target.snapshot.summary)
      }
    >
      {target.snapshot.summary || '…'}
    </div>
  );
}

export function PageTitle({ wiki, page, editing }: { wiki: Wiki; page: Node; editing: PageEditing }) {
  return <EditableTitle wiki={wiki} page={page} editable={editing.fieldsEditable} editMode={editing.editMode} />;
}

/* ---------- places ---------- */

/** Edit/Read before Lock and Delete. */
export function EditToggle({ page }: { page: Node }) {
  const { t } = useTranslation();
  const wiki = useViewWiki();
  const on = editModeOn(useStore(pageSession), page.id);
  const action = t(on ? 'node.read' : 'node.edit');
  return (
    <button type="button" className="vz-edit-toggle" aria-pressed={on} title={t('node.editShortcut', { action })} onClick={() => toggleEditMode(wiki, page.id)}>
      {action}
    </button>
  );
}

/** The notice line of editing, history and language versions; under it, while an edit is open, that a change waits. */
export function PageNoticeLine({ page }: { page: Node }) {
  const { t } = useTranslation();
  const session = useStore(pageSession);
  const waiting = useStore(waitingChange) === page.id && editOpen(session, page.id);
  const notice = session.notice;
  return (
    <>
      {notice && (
        <div className={`vz-page-notice vz-page-notice-${notice.tone}`} role={notice.tone === 'info' ? 'status' : 'alert'}>
          <span>{t(notice.key, notice.values)}</span>
          <button type="button" className="vz-link-button" onClick={() => showNotice(null)}>
            {t('node.dismissNotice')}
          </button>
        </div>
      )}
      {waiting && (
        <div className="vz-page-notice vz-page-notice-info vz-page-waiting" role="status">
          <span>{t('node.changeWaiting')}</span>
        </div>
      )}
    </>
  );
}

/** The language row: "Original" and one button per language version, and deleting the shown one. */
export function PageLanguageRow({ page }: { page: Node }) {
  const wiki = useViewWiki();
  const { t, i18n } = useTranslation();
  useWiki((s) => s.translations, wiki);
  useWiki((s) => s.annotations, wiki);
  const { lang } = useShownPage(page, wiki);
  const [confirming, setConfirming] = useState(false);
  const keep = useRef<HTMLButtonElement>(null);
  useEffect(() => setConfirming(false), [page.id, lang]);
  useEffect(() => {
    if (confirming) keep.current?.focus();
  }, [confirming]);
  const versions = wiki.translationsForNode(page.id);
  if (versions.length === 0) return null;
  const choose = (code: string | null) => {
    if (pageSession.get().inline) saveInline(wiki, page.id);
    choosePageLanguage(pageStorage(), page.id, code);
    pageSession.set((s) => ({ ...s, langTick: s.langTick + 1 }));
  };
  const name = (code: string) => languageDisplayName(code, i18n.language);
  const lost = lang ? wiki.annotationsForNode(page.id).filter((a) => a.lang === lang).length : 0;
  return (
    <div className="vz-lang-row" role="group" aria-label={t('node.languageVersion')}>
      <span className="vz-lang-label">{t('node.languageVersion')}</span>
      <button type="button" aria-pressed={lang === null} onClick={() => choose(null)}>
        {t('node.original')}
      </button>
      {versions.map((v) => (
        <button key={v.id} type="button" lang={v.lang} aria-pressed={lang === v.lang} onClick={() => choose(v.lang)}>
          {name(v.lang)}
        </button>
      ))}
      {lang && (
        <button type="button" className="vz-link-button vz-lang-delete" onClick={() => setConfirming(true)}>
          {t('node.deleteVersion')}
        </button>
      )}
      {confirming && lang && (
        <div className="vz-lang-confirm" role="alertdialog" aria-label={t('node.deleteVersion')}>
          <p>
            {t('node.deleteVersionConfirm', { lang: name(lang), title: page.title })}
            {lost > 0 && ` ${t('node.deleteVersionAnnotations', { count: lost })}`}
          </p>
          <div className="vz-lang-confirm-actions">
            <button ref={keep} type="button" onClick={() => setConfirming(false)}>
              {t('node.keepVersion')}
            </button>
            <button
              type="button"
              className="vz-danger"
              onClick={() => {
                setConfirming(false);
                choose(null);
                void wiki.deleteTranslation(`${page.id}:${lang}`);
              }}
            >
              {t('node.deleteVersionConfirmButton')}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

function useVersions(wiki: Wiki, pageId: string): NodeVersion[] | null {
  const tick = useWiki((s) => s.versionCaptureTick, wiki);
  const [versions, setVersions] = useState<NodeVersion[] | null>(null);
  useEffect(() => {
    let live = true;
    wiki.loadNodeVersions(pageId).then(
      (v) => live && setVersions(v),
      (e) => {
        console.error('[wiki] page versions not listed', e);
        if (live) setVersions([]);
      },
    );
    return () => {
      live = false;
    };
  }, [pageId, tick, wiki]);
  return versions;
}

/** "Local history" in the details column: "View (n)" opens the history panel, or "None". */
export function LocalHistoryRow({ page }: { page: Node }) {
  const wiki = useViewWiki();
  const { t } = useTranslation();
  const versions = useVersions(wiki, page.id);
  return (
    <div className="vz-detail">
      <dt>{t('node.localHistory')}</dt>
      <dd>
        {versions === null ? '…' : versions.length ? (
          <button type="button" className="vz-link-button" onClick={() => pageSession.set((s) => ({ ...s, historyOpen: true }))}>
            {t('node.historyView', { count: versions.length })}
          </button>
        ) : (
          t('node.historyNone')
        )}
      </dd>
    </div>
  );
}

/** The history panel over the page, and the highlight toolbar and popover. */
export function PageOverlays({ page }: { page: Node }) {
  const wiki = useViewWiki();
  const session = useStore(pageSession);
  const root = useStore(pageBody);
  const { lang } = useShownPage(page, wiki);
  const ask = usePageAsk(page);
  const waiting = useStore(waitingChange);
  const reading = !editOpen(session, page.id) && !session.historyOpen && !bannerUp(session, waiting, page.id);
  return (
    <>
      {session.historyOpen && <HistoryOverlay wiki={wiki} page={page} />}
      <PageHighlightOverlay wiki={wiki} page={page} root={reading ? root : null} lang={lang} enabled={reading} ask={ask} />
    </>
  );
}

function HistoryOverlay({ wiki, page }: { wiki: Wiki; page: Node }) {
  const versions = useVersions(wiki, page.id);
  const close = () => pageSession.set((s) => ({ ...s, historyOpen: false }));
  if (versions === null) return null;
  return (
    <div className="vz-page-history">
      <PageHistoryPanel
        versions={versions.map((v) => ({ id: v.id, createdAt: v.createdAt, source: v.source ?? null }))}
        textOf={(id) => versions.find((v) => v.id === id)?.bodyMd ?? null}
        current={page.bodyMd}
        onClose={close}
        onRestore={async (id) => {
          await wiki.restoreNodeVersion(page.id, id);
          close();
        }}
      />
    </div>
  );
}

/** The page notes under the body, in the reading form. */
export function PageNotesPlace({ page }: { page: Node }) {
  const wiki = useViewWiki();
  const session = useStore(pageSession);
  const shown = useShownPage(page, wiki);
  if (editModeOn(session, page.id) || !drawer) return null;
  return <PageNotes wiki={wiki} page={page} drawer={drawer} lang={shown.lang} body={shown.page.bodyMd} />;
}
