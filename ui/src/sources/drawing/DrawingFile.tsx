// The drawing pane: the whiteboard over the file's scene, saved 800 ms after a real edit (the
// scene key ignores scrolling and zoom), on leaving, on blur and with Ctrl+S; links through the
// program's link picker; dropped images; the program's context menu; a crash boundary.
import { Component, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { files, opener } from '../../desktop/files';
import { listen } from '../../desktop/transport';
import { workspace } from '../../desktop/workspace';
import { openLink } from '../../frame/links/links';
import { quoteTray } from '../../shared/quoteTray';
import { imageMediaType } from '../files/kind';
import { LinkPicker, type PickedLink } from '../links/LinkPicker';
import { isFileName, notesRuntime } from '../editor/notesRuntime';
import { openContextMenu, type MenuItem } from '../menu/contextMenu';
import { isOutsideKey } from '../opened/takeOpened';
import type { PaneProps } from '../panes/registry';
import { ReadError } from '../panes/ReadError';
import { sourcesRuntime } from '../runtime';
import { readConsistent } from '../saves/textSave';
import { ViewerBar } from '../viewers/ViewerBar';
import { createDrawingSave, type DrawingSave } from './drawingSave';
import { boardLang, elementLinkId, isLinkButton, loadWhiteboard, readContextMenu, type AppState, type BinaryFiles, type Element, type ExcalidrawApi, type Whiteboard } from './engine';
import { arrangeMenu, type MenuEntry } from './menu';
import { askLines, dropPlaces, linkTarget, noteLink, parseScene, sceneKey, type SceneData } from './scene';
import './drawing.css';

const AUTOSAVE_MS = 800;
const IMAGE_NAME = /\.(png|jpe?g|gif|webp|svg|bmp|avif)$/i;

/** Paths edited in this window (their panes are marked "data-edited"). */
const edited = new Set<string>();

type Loaded = { status: 'loading' } | { status: 'error'; error: unknown } | { status: 'notDrawing' } | { status: 'ready'; scene: SceneData; board: Whiteboard; draft: boolean };

type Snapshot = { elements: readonly Element[]; appState: AppState; files: BinaryFiles; key: string };

class Boundary extends Component<{ children: ReactNode; fallback: ReactNode }, { crashed: boolean }> {
  state = { crashed: false };
  static getDerivedStateFromError() {
    return { crashed: true };
  }
  componentDidCatch(error: unknown) {
    console.warn('[sources] drawing crashed', error);
  }
  render() {
    return this.state.crashed ? this.props.fallback : this.props.children;
  }
}

export default function DrawingFile({ tabKey }: PaneProps) {
  const { t, i18n } = useTranslation();
  const rt = sourcesRuntime();
  const { saves, state } = rt;
  const [loaded, setLoaded] = useState<Loaded>({ status: 'loading' });
  const [failed, setFailed] = useState(false);
  const [tooLarge, setTooLarge] = useState(false);
  const [picker, setPicker] = useState<{ ids: Set<string>; initial: string } | null>(null);
  const [isEdited, setEdited] = useState(() => edited.has(tabKey));
  const api = useRef<ExcalidrawApi | null>(null);
  const board = useRef<Whiteboard | null>(null);
  const session = useRef<DrawingSave | null>(null);
  const snapshot = useRef<Snapshot | null>(null);
  const savedKey = useRef<string | null>(null);
  const dirty = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tooLargeShown = useRef(false);
  const root = useRef<HTMLDivElement>(null);
  const saving = useRef(0);

  const save = useCallback(async () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const s = session.current;
    if (!s) return;
    saving.current++;
    try {
      await s.save();
    } catch (error) {
      console.warn('[sources] drawing not saved', error);
      setFailed(true);
    } finally {
      saving.current--;
    }
  }, []);

  const startSession = useCallback(
    (known: string) => {
      session.current = createDrawingSave({
        path: tabKey,
        known,
        saves,
        read: (p) => workspace.readFile(p),
        write: (p, content) => workspace.writeText(p, content),
        history: rt.history,
        workspace: () => state.get().workspace,
        take: () => {
          const snap = snapshot.current;
          const b = board.current;
          if (!dirty.current || !snap || !b) return null;
          return { text: b.serialize(snap.elements, snap.appState, snap.files), key: snap.key };
        },
        events: {
          saved: (_text, key) => {
            savedKey.current = key;
            dirty.current = snapshot.current?.key !== key;
            setFailed(false);
          },
          notKept: () => setFailed(true),
          tooLarge: () => {
            if (tooLargeShown.current) return;
            tooLargeShown.current = true;
            setTooLarge(true);
          },
        },
      });
    },
    [rt.history, saves, state, tabKey],
  );

  // Read the file (or its draft), then the whiteboard.
  useEffect(() => {
    let live = true;
    setLoaded({ status: 'loading' });
    snapshot.current = null;
    savedKey.current = null;
    dirty.current = false;
    Promise.all([readConsistent(saves, (p) => workspace.readFile(p), tabKey), loadWhiteboard()]).then(
      ([got, b]) => {
        if (!live) return;
        board.current = b;
        startSession(got.text);
        const draft = saves.getDraft(tabKey);
        const scene = parseScene(draft ?? got.text);
        setLoaded(scene ? { status: 'ready', scene, board: b, draft: draft !== undefined } : { status: 'notDrawing' });
      },
      (error: unknown) => live && setLoaded({ status: 'error', error }),
    );
    return () => {
      live = false;
    };
  }, [saves, startSession, tabKey]);

  const onChange = useCallback(
    (elements: readonly Element[], appState: AppState, filesNow: BinaryFiles) => {
      const b = board.current;
      if (!b) return;
      const key = sceneKey(b.sceneVersion(elements), Object.keys(filesNow).length, appState);
      snapshot.current = { elements, appState, files: filesNow, key };
      if (savedKey.current === null) {
        savedKey.current = key;
        return;
      }
      if (key === savedKey.current) return;
      dirty.current = true;
      edited.add(tabKey);
      setEdited(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => void save(), AUTOSAVE_MS);
    },
    [save, tabKey],
  );

  const onApi = useCallback(
    (a: ExcalidrawApi) => {
      api.current = a;
      const b = board.current;
      if (!b) return;
      // The hand-drawn font changes text sizes once it is there: not an edit.
      void b.remeasure(a).then((changed) => {
        // The re-measured scene is the saved one unless the user changed it meanwhile.
        if (changed && !dirty.current) savedKey.current = sceneKey(b.sceneVersion(a.getSceneElements()), Object.keys(a.getFiles()).length, a.getAppState());
      });
      if (loaded.status === 'ready' && loaded.draft) {
        dirty.current = true;
        timer.current = setTimeout(() => void save(), AUTOSAVE_MS);
      }
    },
    [loaded, save],
  );

  // Saving on blur, page hide, leaving, Ctrl+S and for the flush of everything.
  useEffect(() => {
    const onBlur = () => void save();
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 's' && root.current?.contains(document.activeElement)) {
        e.preventDefault();
        void save();
      }
    };
    window.addEventListener('blur', onBlur);
    window.addEventListener('pagehide', onBlur);
    window.addEventListener('keydown', onKey, true);
    const offFlush = saves.registerFlusher(() => save());
    return () => {
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('pagehide', onBlur);
      window.removeEventListener('keydown', onKey, true);
      offFlush();
      void save();
    };
  }, [save, saves]);

  // A change on disk seen on focus: saved over when the scene is dirty, else shown.
  useEffect(() => {
    const onFocus = () => {
      if (saving.current > 0 || !session.current) return;
      void readConsistent(saves, (p) => workspace.readFile(p), tabKey).then(
        (got) => {
          const s = session.current;
          if (!s || got.text === s.known() || got.written !== saves.writeCount(tabKey) || saving.current > 0) return;
          if (dirty.current) return void save();
          const scene = parseScene(got.text);
          const a = api.current;
          const b = board.current;
          if (!scene || !a || !b) return;
          s.reloaded(got.text);
          savedKey.current = null;
          b.replace(a, scene);
        },
        () => {},
      );
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [save, saves, tabKey]);

  /* ---------- links ---------- */

  const onLink = useCallback(
    (link: string, _element: Element, e: { ctrlKey: boolean; metaKey: boolean }) => {
      const elementId = elementLinkId(link);
      if (elementId && api.current && board.current && api.current.getSceneElements().some((x) => x.id === elementId))
        return board.current.scrollToElement(api.current, elementId);
      const target = linkTarget(link);
      if (!target) return;
      if (target.kind === 'note') {
        void notesRuntime()
          .follow(target.target, tabKey, true)
          .catch((error: unknown) => console.warn('[sources] linked note not opened', error));
      } else if (e.ctrlKey || e.metaKey || !openLink(target.url)) void opener.openUrl(target.url).catch(() => {});
    },
    [tabKey],
  );

  const editLink = useCallback(() => {
    const a = api.current;
    if (!a) return false;
    const selected = a.getAppState().selectedElementIds;
    const ids = new Set(Object.keys(selected).filter((id) => selected[id]));
    if (!ids.size) return false;
    const current = a.getSceneElements().find((x) => ids.has(x.id))?.link ?? '';
    const target = current ? linkTarget(current) : null;
    setPicker({ ids, initial: target?.kind === 'note' ? target.target : target?.kind === 'web' ? target.url : '' });
    return true;
  }, []);

  const picked = (choice: PickedLink | null) => {
    const p = picker;
    setPicker(null);
    if (!choice || !p || !api.current || !board.current) return;
    board.current.setLinks(api.current, p.ids, choice.kind === 'note' ? noteLink(choice.target) : choice.url);
  };

  // The component's link editor (Ctrl+K) opens the program's picker instead.
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'k' && editLink()) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    // The link button of the shape's properties too.
    const onClick = (e: MouseEvent) => {
      if (isLinkButton(e.target) && editLink()) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    el.addEventListener('keydown', onKey, true);
    el.addEventListener('click', onClick, true);
    return () => {
      el.removeEventListener('keydown', onKey, true);
      el.removeEventListener('click', onClick, true);
    };
  }, [editLink, loaded.status]);

  /* ---------- context menu ---------- */

  const ask = useCallback(() => {
    const a = api.current;
    const tr = quoteTray.get();
    if (!a || !tr) return;
    const lines = askLines(a.getSceneElementsIncludingDeleted() as never, a.getAppState().selectedElementIds);
    if (!lines.length) return;
    tr.add({ source: 'file', path: tabKey, text: lines.join('\n'), locator: {} }, { lines: true });
    tr.reveal();
  }, [tabKey]);

  const onContextMenu = (e: React.MouseEvent) => {
    const x = e.clientX;
    const y = e.clientY;
    // The component opens its own menu first; it is read and replaced by the program's.
    requestAnimationFrame(() => {
      const el = root.current;
      if (!el) return;
      const read = readContextMenu(el);
      if (!read.length) return;
      const entries = arrangeMenu(read);
      const toItem = (entry: Exclude<MenuEntry, { kind: 'group' | 'separator' }>, label?: string): MenuItem => ({
        label: label ?? entry.item.label,
        checked: entry.item.checked || undefined,
        danger: entry.danger,
        onSelect: () => (entry.item.id === 'hyperlink' && editLink() ? undefined : entry.item.run()),
      });
      const items: MenuItem[] = entries.map((entry) => {
        if (entry.kind === 'separator') return { kind: 'separator' };
        if (entry.kind === 'item') return toItem(entry);
        const names: Record<string, string> = { copyAsPng: 'png', copyAsSvg: 'svg', copyText: 'text' };
        return {
          kind: 'submenu',
          label: t(`desktop.sources.drawing.menu.${entry.group}`),
          items: entry.items.map((item) => toItem({ kind: 'item', item }, entry.group === 'copyAs' && names[item.id] ? t(`desktop.sources.drawing.menu.${names[item.id]}`) : undefined)),
        };
      });
      const selected = api.current ? Object.values(api.current.getAppState().selectedElementIds).some(Boolean) : false;
      if (selected && quoteTray.get() && !isOutsideKey(tabKey)) items.unshift({ label: t('desktop.sources.drawing.ask'), onSelect: ask }, { kind: 'separator' });
      openContextMenu(x, y, items);
    });
  };

  /* ---------- dropped images ---------- */

  const placeImages = useCallback(async (images: { bytes: ArrayBuffer; name: string }[], at: { x: number; y: number }) => {
    const a = api.current;
    const b = board.current;
    if (!a || !b || !images.length) return;
    const read = await Promise.all(
      images.map(async ({ bytes, name }) => {
        const mimeType = imageMediaType(name);
        const dataUrl = await new Promise<string>((ok, fail) => {
          const reader = new FileReader();
          reader.onload = () => ok(String(reader.result));
          reader.onerror = () => fail(reader.error);
          reader.readAsDataURL(new Blob([bytes], { type: mimeType }));
        });
        const size = await new Promise<{ width: number; height: number }>((ok) => {
          const img = new Image();
          img.onload = () => ok({ width: img.naturalWidth || 200, height: img.naturalHeight || 200 });
          img.onerror = () => ok({ width: 200, height: 200 });
          img.src = dataUrl;
        });
        return { dataUrl, mimeType, ...size };
      }),
    );
    const centre = b.sceneAt(a, at);
    const places = dropPlaces(read, centre);
    read.forEach((img, i) => b.addImage(a, { ...img, ...places[i]! }));
  }, []);

  useEffect(() => {
    if (loaded.status !== 'ready') return;
    const zoom = () => rt.zoom();
    const inside = (x: number, y: number) => {
      const r = root.current?.getBoundingClientRect();
      return !!r && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    };
    const offDrop = listen<{ paths: string[]; x: number; y: number }>('drag-drop', (p) => {
      if (!p || !Array.isArray(p.paths)) return;
      const at = { x: p.x / zoom(), y: p.y / zoom() };
      if (!inside(at.x, at.y)) return;
      void (async () => {
        const got: { bytes: ArrayBuffer; name: string }[] = [];
        for (const path of p.paths.filter((x) => IMAGE_NAME.test(x)))
          try {
            got.push({ bytes: await files.readDroppedImage(path), name: path });
          } catch (error) {
            console.warn('[sources] dropped image not read', error);
          }
        await placeImages(got, at);
      })();
    });
    const up = (e: PointerEvent) => {
      const dragged = state.get().dragging;
      if (!dragged || !IMAGE_NAME.test(dragged) || !inside(e.clientX, e.clientY)) return;
      void workspace.readImage(dragged).then(
        (bytes) => placeImages([{ bytes, name: dragged }], { x: e.clientX, y: e.clientY }),
        (error: unknown) => console.warn('[sources] workspace image not read', error),
      );
    };
    window.addEventListener('pointerup', up, true);
    return () => {
      offDrop();
      window.removeEventListener('pointerup', up, true);
    };
  }, [loaded.status, placeImages, rt, state]);

  /* ---------- drawing ---------- */

  let body: ReactNode;
  if (loaded.status === 'error') body = <ReadError path={tabKey} error={loaded.error} />;
  else if (loaded.status === 'notDrawing')
    body = (
      <div className="vz-pane-message" role="alert">
        <p>{t('desktop.sources.drawing.notDrawing')}</p>
      </div>
    );
  else if (loaded.status === 'loading') body = <div className="vz-drawing-board" aria-busy="true" />;
  else {
    const { Board } = loaded.board;
    body = (
      <div className="vz-drawing-board" ref={root} onContextMenuCapture={onContextMenu}>
        <Boundary
          fallback={
            <div className="vz-pane-message" role="alert">
              <p>{t('desktop.sources.drawing.crashed')}</p>
            </div>
          }
        >
          <Board initial={loaded.scene} lang={boardLang(i18n.language)} onApi={onApi} onChange={onChange} onLink={onLink} />
        </Boundary>
      </div>
    );
  }

  return (
    <div className="vz-text-pane vz-viewer-pane vz-drawing-pane" data-edited={isEdited ? '' : undefined}>
      <ViewerBar tabKey={tabKey} path={tabKey} />
      {failed && (
        <div className="vz-bar vz-bar-error" role="alert">
          <span>{t('desktop.sources.drawing.notSaved')}</span>
          <button type="button" className="vz-button" onClick={() => void save()}>
            {t('desktop.sources.drawing.retry')}
          </button>
        </div>
      )}
      {body}
      {picker && <LinkPicker notePath={tabKey} initial={picker.initial} web index={() => notesRuntime().notes.index()} isFileName={isFileName} onDone={picked} />}
      {tooLarge && (
        <div className="vz-dialog-backdrop">
          <div className="vz-dialog" role="dialog" aria-label={t('desktop.sources.drawing.tooLargeTitle')}>
            <h2>{t('desktop.sources.drawing.tooLargeTitle')}</h2>
            <p>{t('desktop.sources.drawing.tooLargeBody')}</p>
            <div className="vz-dialog-buttons">
              <button type="button" className="vz-button vz-button-primary" onClick={() => setTooLarge(false)}>
                {t('desktop.sources.drawing.gotIt')}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
