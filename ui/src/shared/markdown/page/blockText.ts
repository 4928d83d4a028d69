// The page's own marks in a block's text, made while the block is rendered: citation markers
// "[^n]" become buttons (or go when the registry lacks the number) and mentions of other pages of
// the volume become concept links. Concept links stay out of links, headings and marks.
import { createElement, type ReactNode } from 'react';
import type { TextTransform } from '../elements';
import { CITATION_MARKER, type Citations } from './citations';
import { conceptPieces, type ConceptTable } from './concepts';

export type BlockConcepts = {
  table: ConceptTable;
  /** The page's id: its own title is never linked. */
  self: string;
  /** Target id to the block that linked it, shared by the blocks of one rendering of the page. */
  linked: Map<string, number>;
  owner: number;
  label: (title: string) => string;
};

const NO_CONCEPTS = new Set(['a', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'mark', 'ins', 'del']);

/**
 * The transform of one block's text. `drawn` collects what the marks depend on beyond the block's
 * own text (the picked targets, the citations' texts), so a block is drawn anew when that changes.
 */
export function blockText(registry: Citations, concepts: BlockConcepts | null, drawn: string[]): TextTransform {
  const done = new Set<string>();
  const link = (text: string, out: ReactNode[]) => {
    const pieces = concepts && conceptPieces(text, concepts.table, concepts.self, concepts.linked, concepts.owner, done);
    if (!pieces) return void out.push(text);
    for (const p of pieces) {
      if (typeof p === 'string') {
        out.push(p);
        continue;
      }
      const label = concepts!.label(p.target.title);
      drawn.push(`c${p.start}:${p.target.id}:${p.target.title}:${label}`);
      out.push(
        createElement(
          'a',
          { className: 'varzo-concept', href: `/node/${p.target.id}`, 'data-concept-id': p.target.id, 'data-concept-title': p.target.title, 'aria-label': label },
          text.slice(p.start, p.end),
        ),
      );
    }
  };
  return (text, open) => {
    const linking = concepts !== null && !open.some((tag) => NO_CONCEPTS.has(tag));
    if (!text.includes('[^') && !linking) return null;
    const out: ReactNode[] = [];
    const plain = (piece: string) => {
      if (!piece) return;
      if (linking) link(piece, out);
      else out.push(piece);
    };
    let at = 0;
    for (const m of text.matchAll(CITATION_MARKER)) {
      plain(text.slice(at, m.index));
      at = m.index + m[0].length;
      const c = registry.get(Number(m[1]));
      drawn.push(c ? `n${c.n}:${c.label}:${c.url ?? ''}` : `x${m[1]}`);
      if (!c) continue;
      out.push(
        createElement(
          'sup',
          { 'data-varzo-nosource': '' },
          createElement('button', { type: 'button', className: 'vz-cite', 'data-citation-n': String(c.n), title: c.url ? `${c.label}\n${c.url}` : c.label }, `[${c.n}]`),
        ),
      );
    }
    plain(text.slice(at));
    return out;
  };
}
