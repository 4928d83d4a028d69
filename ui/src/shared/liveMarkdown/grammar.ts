// The editor's Markdown grammar: GitHub Flavored Markdown plus "==" highlights, display math
// in "$$" lines, and emphasis whose flanking treats CJK characters like punctuation.
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { languages } from '@codemirror/language-data';
import type { LanguageSupport } from '@codemirror/language';
import { InlineContext, type BlockContext, type DelimiterType, type Line, type MarkdownConfig } from '@lezer/markdown';
import { tags } from '@lezer/highlight';
import { codePointAt, codePointBefore, flanking, isWhite } from '../markdown/cjk';
import { oneLineDisplay } from '../markdown/math';

const HighlightDelim: DelimiterType = { resolve: 'Highlight', mark: 'HighlightMark' };

function around(cx: InlineContext, start: number, end: number): [number, number] {
  const before = cx.slice(Math.max(cx.offset, start - 2), start);
  const after = cx.slice(end, Math.min(cx.end, end + 2));
  return [codePointBefore(before, before.length), codePointAt(after, 0)];
}

const cjkEmphasis: MarkdownConfig = {
  remove: ['Emphasis'],
  parseInline: [
    {
      name: 'CjkEmphasis',
      before: 'Link',
      parse(cx, next, start) {
        if (next !== 95 && next !== 42) return -1;
        let pos = start + 1;
        while (cx.char(pos) === next) pos++;
        const [before, after] = around(cx, start, pos);
        const f = flanking(before, after, next === 42);
        const type = next === 95 ? InlineContext.emphasisUnderscore : InlineContext.emphasisAsterisk;
        return cx.addDelimiter(type, start, pos, f.canOpen, f.canClose);
      },
    },
  ],
};

const highlight: MarkdownConfig = {
  defineNodes: [
    { name: 'Highlight', style: { 'Highlight/...': tags.special(tags.content) } },
    { name: 'HighlightMark', style: tags.processingInstruction },
  ],
  parseInline: [
    {
      name: 'Highlight',
      after: 'CjkEmphasis',
      parse(cx, next, pos) {
        if (next !== 61 || cx.char(pos + 1) !== 61) return -1;
        if (cx.char(pos - 1) === 61 || cx.char(pos + 2) === 61) return -1;
        const [before, after] = around(cx, pos, pos + 2);
        const open = pos + 2 < cx.end && !isWhite(after);
        const close = pos > cx.offset && !isWhite(before);
        return cx.addDelimiter(HighlightDelim, pos, pos + 2, open, close);
      },
    },
  ],
};

/** "$$" alone on a line up to the next such line (or the end of its container), or "$$…$$". */
const displayMath: MarkdownConfig = {
  defineNodes: [
    { name: 'DisplayMath', block: true },
    { name: 'DisplayMathMark', style: tags.processingInstruction },
  ],
  parseBlock: [
    {
      name: 'DisplayMath',
      before: 'FencedCode',
      parse(cx: BlockContext, line: Line) {
        if (line.indent - line.baseIndent >= 4) return false;
        const text = line.text.slice(line.pos);
        if (!text.startsWith('$$')) return false;
        const from = cx.lineStart + line.pos;
        if (oneLineDisplay(text) !== null) {
          const end = cx.lineStart + line.pos + text.trimEnd().length;
          cx.addElement(cx.elt('DisplayMath', from, end, [cx.elt('DisplayMathMark', from, from + 2), cx.elt('DisplayMathMark', end - 2, end)]));
          cx.nextLine();
          return true;
        }
        if (text.trim() !== '$$') return false;
        const marks = [cx.elt('DisplayMathMark', from, from + 2)];
        let end = cx.lineStart + line.text.length;
        while (cx.nextLine() && (line as unknown as { depth: number }).depth >= cx.depth) {
          const t = line.text.slice(line.pos);
          end = cx.lineStart + line.text.length;
          if (t.trim() === '$$') {
            const at = cx.lineStart + line.pos;
            marks.push(cx.elt('DisplayMathMark', at, at + 2));
            cx.nextLine();
            break;
          }
        }
        cx.addElement(cx.elt('DisplayMath', from, end, marks));
        return true;
      },
    },
  ],
};

export const DIALECT: MarkdownConfig[] = [cjkEmphasis, highlight, displayMath];

/** The Markdown language of the editor, with languages for fenced code loaded on demand. */
export function liveMarkdownLanguage(): LanguageSupport {
  return markdown({
    base: markdownLanguage,
    codeLanguages: languages,
    extensions: DIALECT,
    addKeymap: false,
    completeHTMLTags: false,
  });
}
