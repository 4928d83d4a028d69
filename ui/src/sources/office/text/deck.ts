// Decks (.pptx) as plain text, slide by slide in the presentation's order.
import { childElements, descendant, descendants, OfficeError, parseRelationships, parseXml, relationshipId, relsPath } from './xml';
import { readOfficeZip } from './zip';

const PRESENTATION = 'ppt/presentation.xml';

function paragraphText(p: Element): string {
  let text = '';
  const walk = (node: Element) => {
    for (const el of childElements(node)) {
      if (el.localName === 't') text += el.textContent ?? '';
      else if (el.localName === 'br') text += '\n';
      else walk(el);
    }
  };
  walk(p);
  return text;
}

export async function deckToText(bytes: Uint8Array): Promise<string> {
  const zip = readOfficeZip(bytes);
  const presentation = await zip.text(PRESENTATION);
  if (presentation === null) throw new OfficeError('damaged');
  const list = descendant(parseXml(presentation), 'sldIdLst');
  const rels = parseRelationships(await zip.text(relsPath(PRESENTATION)), PRESENTATION);
  const lines: string[] = [];
  let number = 0;
  for (const id of list ? descendants(list, 'sldId') : []) {
    const rel = rels.get(relationshipId(id) ?? '');
    if (!rel || rel.external) continue;
    const xml = await zip.text(rel.target);
    if (xml === null) throw new OfficeError('damaged');
    lines.push(`## Slide ${++number}`, '');
    for (const p of descendants(parseXml(xml), 'p')) {
      if (p.namespaceURI !== null && !p.namespaceURI.includes('drawingml')) continue;
      const text = paragraphText(p).trim();
      if (text) lines.push(text);
    }
    lines.push('');
  }
  return lines.join('\n').trimEnd();
}
