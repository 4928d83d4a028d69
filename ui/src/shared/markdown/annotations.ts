// Annotation marks: each annotation's quote is found in the rendered text (anchored by its
// prefix and suffix) and wrapped in marks that carry the annotation's id.
import { findAnchor } from '../textAnchor';
import { piecesOf, textMap } from './domText';

export type Annotation = {
  id: string;
  quote: string;
  prefix: string;
  suffix: string;
  hasNote: boolean;
  color: string;
  label: string;
};

/** Wraps each annotation found; answers the ids that were not found. */
export function markAnnotations(root: Element, annotations: readonly Annotation[]): string[] {
  const missing: string[] = [];
  for (const a of annotations) {
    // The text changes with every mark, so it is read again for each annotation.
    const map = textMap(root);
    const found = findAnchor(map.text, a);
    if (!found) {
      missing.push(a.id);
      continue;
    }
    for (const [node, start, end] of piecesOf(map, found.from, found.to)) {
      let piece = node;
      if (start > 0) piece = piece.splitText(start);
      if (end - start < piece.data.length) piece.splitText(end - start);
      if (!piece.data.trim()) continue;
      const mark = document.createElement('mark');
      mark.className = `md-annotation md-annotation-${a.color}`;
      mark.dataset.annotationId = a.id;
      if (a.hasNote) mark.dataset.hasNote = '';
      if (a.label) mark.title = a.label;
      piece.replaceWith(mark);
      mark.append(piece);
    }
  }
  return missing;
}
