// The blocks the editor shows rendered: fenced and indented code, diagrams, a paragraph line
// holding only an image, tables (not inside quotes or list items) and display math.
import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { parseFence, quotePrefix } from './lines';

export type BlockKind = 'code' | 'other' | 'image' | 'table' | 'math';

export type RenderedBlock = {
  kind: BlockKind;
  /** Start of the first line and end of the last line. */
  from: number;
  to: number;
  /** Fenced code: the info string's first word; "" otherwise. */
  lang: string;
  fenced: boolean;
  /** The block's source without the quote marks of the lines it sits in. */
  source: string;
  /** Quote depth of the lines (code inside quotes keeps the quote's styling). */
  quote: number;
};

const DIAGRAMS = new Set(['mermaid', 'animation', 'svg']);
const IMAGE_LINE = /^!\[[^\]\n]*\]\((?:<[^>\n]*>|[^()\s]+(?:\([^()\s]*\)[^()\s]*)*)(?:\s+"[^"\n]*")?\)$/;

function insideContainer(node: SyntaxNode, names: RegExp): boolean {
  for (let p = node.parent; p; p = p.parent) if (names.test(p.name)) return true;
  return false;
}

function stripQuotes(state: EditorState, from: number, to: number): { text: string; quote: number } {
  const doc = state.doc;
  const first = doc.lineAt(from).number;
  const last = doc.lineAt(to).number;
  const lines: string[] = [];
  let quote = 0;
  for (let n = first; n <= last; n++) {
    const text = doc.line(n).text;
    const q = quotePrefix(text);
    quote = Math.max(quote, q.depth);
    lines.push(text.slice(q.length));
  }
  return { text: lines.join('\n'), quote };
}

/** The rendered blocks whose lines meet [from, to]. */
export function blocksIn(state: EditorState, from: number, to: number): RenderedBlock[] {
  const out: RenderedBlock[] = [];
  const doc = state.doc;
  syntaxTree(state).iterate({
    from,
    to,
    enter(ref) {
      const name = ref.name;
      if (name === 'Document' || name === 'Blockquote' || name === 'BulletList' || name === 'OrderedList' || name === 'ListItem') return true;
      const lineFrom = doc.lineAt(ref.from).from;
      const lineTo = doc.lineAt(Math.max(ref.from, ref.to - (ref.to > ref.from && doc.sliceString(ref.to - 1, ref.to) === '\n' ? 1 : 0))).to;
      if (name === 'FencedCode') {
        const open = parseFence(doc.lineAt(ref.from).text);
        const lang = (open?.info.split(/\s+/)[0] ?? '').toLowerCase();
        const { text, quote } = stripQuotes(state, lineFrom, lineTo);
        out.push({ kind: DIAGRAMS.has(lang) ? 'other' : 'code', from: lineFrom, to: lineTo, lang, fenced: true, source: text, quote });
      } else if (name === 'CodeBlock') {
        const { text, quote } = stripQuotes(state, lineFrom, lineTo);
        out.push({ kind: 'code', from: lineFrom, to: lineTo, lang: '', fenced: false, source: text, quote });
      } else if (name === 'DisplayMath') {
        const node = ref.node;
        if (node.getChildren('DisplayMathMark').length < 2) return false;
        const { text, quote } = stripQuotes(state, lineFrom, lineTo);
        out.push({ kind: 'math', from: lineFrom, to: lineTo, lang: '', fenced: false, source: text, quote });
      } else if (name === 'Table') {
        if (insideContainer(ref.node, /^(Blockquote|ListItem)$/)) return false;
        out.push({ kind: 'table', from: lineFrom, to: lineTo, lang: '', fenced: false, source: doc.sliceString(lineFrom, lineTo), quote: 0 });
      } else if (name === 'Paragraph') {
        // Each line of a paragraph that holds nothing but one image.
        const first = doc.lineAt(ref.from).number;
        const last = doc.lineAt(ref.to).number;
        for (let n = first; n <= last; n++) {
          const line = doc.line(n);
          const q = quotePrefix(line.text);
          const body = line.text.slice(q.length).trim();
          if (IMAGE_LINE.test(body)) {
            out.push({ kind: 'image', from: line.from, to: line.to, lang: '', fenced: false, source: body, quote: q.depth });
          }
        }
      }
      return false;
    },
  });
  return out;
}
