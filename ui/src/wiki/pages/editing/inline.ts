// Inline edits of a page's reading form: what an open edit covers, how its draft becomes the
// page's new text, and where a click lands in the Markdown source.
import { normaliseMath } from '../../../shared/markdown/math';
import type { EditSnapshot } from './undo';

export type InlineEdit =
  | { kind: 'body'; start: number; end: number }
  | { kind: 'insert'; anchorStart: number; anchorEnd: number }
  | { kind: 'title' }
  | { kind: 'summary' };

/** Blocks map to source offsets only when the math normalisation leaves the body as it is. */
export const blocksEditable = (body: string) => normaliseMath(body).text === body;

/** The text an edit covers now: the source slice of a range, or the title or summary. */
export function currentOrigin(edit: InlineEdit, snap: EditSnapshot): string {
  switch (edit.kind) {
    case 'body': return snap.body.slice(edit.start, edit.end);
    case 'insert': return snap.body.slice(edit.anchorStart, edit.anchorEnd);
    case 'title': return snap.title;
    case 'summary': return snap.summary;
  }
}

/**
 * The snapshot after saving `draft`, or 'stale' when the covered text is no longer `origin`.
 * An unchanged result is the snapshot itself.
 */
export function applyInlineDraft(snap: EditSnapshot, edit: InlineEdit, origin: string, draft: string): EditSnapshot | 'stale' {
  if (currentOrigin(edit, snap) !== origin) return 'stale';
  switch (edit.kind) {
    case 'body':
      return { ...snap, body: snap.body.slice(0, edit.start) + draft + snap.body.slice(edit.end) };
    case 'insert': {
      const text = draft.trim();
      if (text === '') return snap;
      const head = snap.body.slice(0, edit.anchorEnd);
      const rest = snap.body.slice(edit.anchorEnd).replace(/^(?:[ \t]*\r?\n)+/, '');
      const tail = rest.trim() !== '' ? `\n\n${rest}` : /\n$/.test(snap.body.slice(edit.anchorEnd)) ? '\n' : '';
      return { ...snap, body: `${head}\n\n${text}${tail}` };
    }
    case 'title': {
      const title = draft.trim();
      return title === '' ? snap : { ...snap, title };
    }
    case 'summary':
      return { ...snap, summary: draft.trim() };
  }
}

/** A table cell's draft as source: line breaks become blanks, an unescaped "|" becomes "\|". */
export function tableCellSource(draft: string): string {
  return draft.replace(/\r?\n/g, ' ').replace(/(\\*)\|/g, (m, slashes: string) => (slashes.length % 2 === 0 ? `${slashes}\\|` : m));
}

/**
 * The source offset of a rendered offset: equal characters (or two whitespace characters)
 * advance both texts, other source characters (markup) advance the source only.
 */
export function caretInSource(rendered: string, source: string, renderedOffset: number): number {
  const lead = rendered.length - rendered.trimStart().length;
  const text = rendered.slice(lead);
  const target = Math.max(0, renderedOffset - lead);
  if (target === 0) {
    const i = text.length > 0 ? source.indexOf(text[0]!) : -1;
    return i >= 0 ? i : 0;
  }
  let r = 0;
  let s = 0;
  const space = (c: string | undefined) => c !== undefined && /\s/.test(c);
  while (r < target && s < source.length) {
    if (source[s] === text[r] || (space(source[s]) && space(text[r]))) r++;
    s++;
  }
  return s;
}
