// The live Markdown editor as a React component. The editor itself (CodeMirror and the preview)
// is loaded the first time one is shown. `text` is the text it starts with; later outside
// changes come in through the handle's `mergeExternal`.
import { useLayoutEffect, useRef } from 'react';
import type { Extension } from '@codemirror/state';
import type { ImageRenderer } from '../markdown/MarkdownView';
import type { LiveEditorHandle, MenuContext, Merge3 } from './editorView';
import type { MenuItem } from './menu';
import type { AskSelection } from './tableWidget';
import './liveMarkdown.css';
import '../markdown/markdown.css';

export type { LiveEditorHandle, Merge3, MenuContext } from './editorView';
export type { MenuItem } from './menu';
export type { AskSelection } from './tableWidget';

export type LiveMarkdownEditorProps = {
  text: string;
  /** Called with the whole text after every user change (never for `mergeExternal`). */
  onChange: (text: string) => void;
  onReady?: (handle: LiveEditorHandle) => void;
  merge: Merge3;
  renderImage?: ImageRenderer;
  /** The host's extensions: spelling, media insertion, wiki links. */
  extensions?: Extension[];
  onSelection?: (selection: AskSelection) => void;
  openLink?: (url: string, newTab: boolean) => void;
  menuItems?: (ctx: MenuContext) => MenuItem[];
  lateMenuItems?: (ctx: MenuContext) => MenuItem[];
  focusEmpty?: boolean;
  className?: string;
};

type EditorModule = typeof import('./editorView');
let loading: Promise<EditorModule> | null = null;
/** The editor's code once loaded: later editors are made at once, not a microtask later. */
let loaded: EditorModule | null = null;
const loadEditor = () => (loading ??= import('./editorView').then((m) => (loaded = m)));

export function LiveMarkdownEditor(props: LiveMarkdownEditorProps) {
  const parent = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;

  // Made in the commit, so that the pane is never painted without its editor once the code is
  // loaded, and before the effects of the commit run.
  useLayoutEffect(() => {
    let handle: LiveEditorHandle | null = null;
    let gone = false;
    const make = ({ createLiveEditor }: EditorModule) => {
      if (gone || !parent.current) return;
      const p = latest.current;
      handle = createLiveEditor({
        parent: parent.current,
        text: p.text,
        onChange: (text) => latest.current.onChange(text),
        merge: (base, mine, theirs) => latest.current.merge(base, mine, theirs),
        renderImage: p.renderImage ? (ref) => latest.current.renderImage?.(ref) ?? null : undefined,
        openLink: (url, newTab) => latest.current.openLink?.(url, newTab),
        onSelection: p.onSelection ? (s) => latest.current.onSelection?.(s) : undefined,
        menuItems: (ctx) => latest.current.menuItems?.(ctx) ?? [],
        lateMenuItems: (ctx) => latest.current.lateMenuItems?.(ctx) ?? [],
        extensions: p.extensions,
        focusEmpty: p.focusEmpty,
      });
      p.onReady?.(handle);
    };
    if (loaded) make(loaded);
    else void loadEditor().then(make);
    return () => {
      gone = true;
      if (handle) {
        handle.flushPending();
        handle.view.destroy();
      }
    };
  }, []);

  return <div ref={parent} className={['cm-live', props.className].filter(Boolean).join(' ')} />;
}
