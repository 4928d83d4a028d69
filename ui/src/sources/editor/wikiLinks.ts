// Wiki links in the note editor: "[[target]]" and "[[target|label]]" outside code and tables
// are drawn as links ("md-wikilink", plus "md-wikilink-new" when no such note exists); Cmd-click
// (Ctrl elsewhere) follows one, Shift in a new tab.
import { syntaxTree } from '@codemirror/language';
import type { EditorState, Extension, Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { parseWikiLink, type WikiLinkRef } from '../../shared/markdown/dialect';

const LINK = /\[\[([^[\]\n]+)\]\]/g;
const OUTSIDE = /^(InlineCode|FencedCode|CodeBlock|Table|DisplayMath|HTMLBlock|CommentBlock)$/;

export type WikiLinkHost = {
  /** Whether a target names an existing note or file. */
  exists: (ref: WikiLinkRef) => boolean;
  follow: (ref: WikiLinkRef, newTab: boolean) => void;
  /** Changes when the note list does, so the links are drawn again. */
  version: () => number;
};

export type FoundLink = { from: number; to: number; ref: WikiLinkRef };

/** The wiki links of a range of the document, outside code and tables. */
export function wikiLinksIn(state: EditorState, from: number, to: number): FoundLink[] {
  const text = state.sliceDoc(from, to);
  const out: FoundLink[] = [];
  for (const m of text.matchAll(LINK)) {
    const at = from + m.index!;
    const ref = parseWikiLink(m[1]!);
    if (!ref) continue;
    let inside = false;
    for (let n: ReturnType<typeof syntaxTree>['topNode'] | null = syntaxTree(state).resolveInner(at, 1); n; n = n.parent) {
      if (OUTSIDE.test(n.name)) inside = true;
    }
    if (!inside) out.push({ from: at, to: at + m[0].length, ref });
  }
  return out;
}

const isMac = () => typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);

export function wikiLinks(host: WikiLinkHost): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      version = host.version();
      constructor(view: EditorView) {
        this.decorations = this.build(view);
      }
      update(u: ViewUpdate) {
        const v = host.version();
        if (u.docChanged || u.viewportChanged || v !== this.version || syntaxTree(u.startState) !== syntaxTree(u.state)) {
          this.version = v;
          this.decorations = this.build(u.view);
        }
      }
      build(view: EditorView): DecorationSet {
        const items: Range<Decoration>[] = [];
        for (const { from, to } of view.visibleRanges) {
          for (const link of wikiLinksIn(view.state, from, to)) {
            const cls = host.exists(link.ref) ? 'md-wikilink' : 'md-wikilink md-wikilink-new';
            items.push(Decoration.mark({ class: cls }).range(link.from, link.to));
          }
        }
        return Decoration.set(items, true);
      }
    },
    { decorations: (v) => v.decorations },
  );
  const clicks = EditorView.domEventHandlers({
    mousedown(event, view) {
      if (event.button !== 0 || !(isMac() ? event.metaKey : event.ctrlKey)) return false;
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (pos === null) return false;
      const line = view.state.doc.lineAt(pos);
      const link = wikiLinksIn(view.state, line.from, line.to).find((l) => pos >= l.from && pos <= l.to);
      if (!link) return false;
      event.preventDefault();
      host.follow(link.ref, event.shiftKey);
      return true;
    },
  });
  return [plugin, clicks];
}
