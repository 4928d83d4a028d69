// The whiteboard component (@excalidraw/excalidraw 0.18.1), imported with the first drawing. Its
// fonts come from the interface's own "/excalidraw/" folder. Besides its public API this file
// reads the component's context menu from its DOM and stands in for its link editor: neither is
// public, so `ADAPTED_VERSION` names the version they were read from and a test fails on another.
import type { ComponentType, ReactNode } from 'react';
import type { ReadItem } from './menu';

export const ADAPTED_VERSION = '0.18.1';

type Module = typeof import('@excalidraw/excalidraw');
type ExcalidrawProps = import('@excalidraw/excalidraw/types').ExcalidrawProps;
type ExcalidrawApi = import('@excalidraw/excalidraw/types').ExcalidrawImperativeAPI;
type AppState = import('@excalidraw/excalidraw/types').AppState;
type BinaryFiles = import('@excalidraw/excalidraw/types').BinaryFiles;
type Element = import('@excalidraw/excalidraw/element/types').ExcalidrawElement;

export type { AppState, BinaryFiles, Element, ExcalidrawApi };

let loading: Promise<Module> | null = null;

function load(): Promise<Module> {
  (window as { EXCALIDRAW_ASSET_PATH?: string }).EXCALIDRAW_ASSET_PATH = '/excalidraw/';
  loading ??= Promise.all([import('@excalidraw/excalidraw'), import('@excalidraw/excalidraw/index.css')]).then(([m]) => m);
  return loading;
}

export type BoardProps = {
  initial: { elements: readonly unknown[]; appState: Record<string, unknown>; files: Record<string, unknown> };
  lang: string;
  onApi: (api: ExcalidrawApi) => void;
  onChange: (elements: readonly Element[], appState: AppState, files: BinaryFiles) => void;
  onLink: (link: string, element: Element, event: { ctrlKey: boolean; metaKey: boolean }) => void;
};

export type Whiteboard = {
  Board: ComponentType<BoardProps>;
  serialize(elements: readonly Element[], appState: AppState, files: BinaryFiles): string;
  sceneVersion(elements: readonly Element[]): number;
  /** Puts a scene in without an undo step and forgets the undo history. */
  replace(api: ExcalidrawApi, scene: BoardProps['initial']): void;
  /** Re-measures text once the hand-drawn font is there; answers whether any size changed. */
  remeasure(api: ExcalidrawApi): Promise<boolean>;
  setLinks(api: ExcalidrawApi, ids: ReadonlySet<string>, link: string | null): void;
  addImage(api: ExcalidrawApi, image: { dataUrl: string; mimeType: string; width: number; height: number; x: number; y: number }): void;
  sceneAt(api: ExcalidrawApi, client: { x: number; y: number }): { x: number; y: number };
  scrollToElement(api: ExcalidrawApi, id: string): void;
};

/** A scene drawn as SVG text by the whiteboard's own renderer (fonts inlined). */
export async function sceneSvg(scene: { elements: readonly unknown[]; appState: Record<string, unknown>; files: Record<string, unknown> }): Promise<string> {
  const { exportToSvg, restoreElements } = await load();
  const svg = await exportToSvg({
    elements: restoreElements(scene.elements as Element[], null),
    appState: { ...scene.appState, exportBackground: true } as Partial<AppState>,
    files: scene.files as BinaryFiles,
  });
  return svg.outerHTML;
}

/** The language codes of the component for the interface's languages. */
export const boardLang = (lang: string) => (lang.startsWith('zh') ? 'zh-CN' : lang.startsWith('de') ? 'de-DE' : 'en');

export async function loadWhiteboard(): Promise<Whiteboard> {
  const m = await load();
  const { Excalidraw, MainMenu, CaptureUpdateAction, serializeAsJSON, getSceneVersion, restoreElements, newElementWith, viewportCoordsToSceneCoords } = m;

  function Board({ initial, lang, onApi, onChange, onLink }: BoardProps): ReactNode {
    const props: ExcalidrawProps = {
      initialData: {
        elements: restoreElements(initial.elements as Element[], null),
        appState: { ...initial.appState, collaborators: new Map() } as Partial<AppState>,
        files: initial.files as BinaryFiles,
        scrollToContent: true,
      },
      excalidrawAPI: onApi,
      onChange,
      theme: 'light',
      langCode: lang,
      UIOptions: {
        canvasActions: { loadScene: false, saveToActiveFile: false, export: false, toggleTheme: false, saveAsImage: true, clearCanvas: true, changeViewBackgroundColor: true },
        tools: { image: true },
      },
      onLinkOpen: (element, event) => {
        event.preventDefault();
        const e = event.detail.nativeEvent as { ctrlKey?: boolean; metaKey?: boolean };
        if (element.link) onLink(element.link, element, { ctrlKey: !!e.ctrlKey, metaKey: !!e.metaKey });
      },
    };
    return (
      <Excalidraw {...props}>
        <MainMenu>
          <MainMenu.DefaultItems.SaveAsImage />
          <MainMenu.DefaultItems.SearchMenu />
          <MainMenu.DefaultItems.Help />
          <MainMenu.DefaultItems.ClearCanvas />
          <MainMenu.Separator />
          <MainMenu.DefaultItems.ChangeCanvasBackground />
        </MainMenu>
      </Excalidraw>
    );
  }

  return {
    Board,
    serialize: (elements, appState, files) => serializeAsJSON(elements, appState, files, 'local'),
    sceneVersion: (elements) => getSceneVersion(elements),
    replace(api, scene) {
      api.addFiles(Object.values(scene.files) as BinaryFiles[string][]);
      api.updateScene({
        elements: restoreElements(scene.elements as Element[], null),
        appState: { viewBackgroundColor: (scene.appState.viewBackgroundColor as string | undefined) ?? '#ffffff' } as AppState,
        captureUpdate: CaptureUpdateAction.NEVER,
      });
      api.history.clear();
    },
    async remeasure(api) {
      await document.fonts.ready;
      const before = api.getSceneElements().filter((e) => e.type === 'text').map((e) => [e.width, e.height]);
      if (!before.length) return false;
      const again = restoreElements(api.getSceneElements(), null, { refreshDimensions: true });
      const after = again.filter((e) => e.type === 'text').map((e) => [e.width, e.height]);
      if (JSON.stringify(before) === JSON.stringify(after)) return false;
      api.updateScene({ elements: again, captureUpdate: CaptureUpdateAction.NEVER });
      return true;
    },
    setLinks(api, ids, link) {
      api.updateScene({
        elements: api.getSceneElementsIncludingDeleted().map((e) => (ids.has(e.id) ? newElementWith(e, { link }) : e)),
        captureUpdate: CaptureUpdateAction.IMMEDIATELY,
      });
    },
    addImage(api, img) {
      const fileId = crypto.randomUUID() as BinaryFiles[string]['id'];
      api.addFiles([{ id: fileId, dataURL: img.dataUrl as BinaryFiles[string]['dataURL'], mimeType: img.mimeType as BinaryFiles[string]['mimeType'], created: Date.now() }]);
      const [element] = m.convertToExcalidrawElements([{ type: 'image', fileId, x: img.x, y: img.y, width: img.width, height: img.height }]);
      api.updateScene({ elements: [...api.getSceneElementsIncludingDeleted(), element!], captureUpdate: CaptureUpdateAction.IMMEDIATELY });
    },
    sceneAt(api, client) {
      return viewportCoordsToSceneCoords({ clientX: client.x, clientY: client.y }, api.getAppState());
    },
    scrollToElement(api, id) {
      const el = api.getSceneElements().find((e) => e.id === id);
      if (el) api.scrollToContent(el, { fitToContent: false, animate: true });
    },
  };
}

/** The items of the component's open context menu inside `root` (its own DOM, not public API). */
export function readContextMenu(root: ParentNode): ReadItem[] {
  return [...root.querySelectorAll<HTMLLIElement>('.context-menu li[data-testid]')].map((li) => ({
    id: li.dataset.testid ?? '',
    label: li.querySelector('.context-menu-item__label')?.textContent ?? '',
    shortcut: li.querySelector('.context-menu-item__shortcut')?.textContent || undefined,
    checked: li.querySelector('.context-menu-item')?.classList.contains('checkmark') ?? false,
    run: () => li.click(),
  }));
}

/** An element link of this drawing ("…?element=id"), else null. */
export function elementLinkId(link: string): string | null {
  try {
    return new URL(link, 'https://x.invalid/').searchParams.get('element');
  } catch {
    return null;
  }
}

/** Whether a press is on the component's own link button (its title ends with the Ctrl+K hint). */
export function isLinkButton(target: EventTarget | null): boolean {
  const button = target instanceof Element ? target.closest('button[title]') : null;
  return !!button && /(\+K|⌘K)$/.test(button.getAttribute('title') ?? '');
}
