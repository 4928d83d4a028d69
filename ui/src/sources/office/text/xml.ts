// XML reading shared by the office readers: parsing, element walks, relationships and escapes.

export type OfficeProblem = 'encrypted' | 'damaged' | 'tooLarge';

export class OfficeError extends Error {
  constructor(readonly problem: OfficeProblem) {
    super(problem);
    this.name = 'OfficeError';
  }
}

export function parseXml(text: string): Document {
  let doc: Document;
  try {
    doc = new DOMParser().parseFromString(text, 'application/xml');
  } catch {
    throw new OfficeError('damaged');
  }
  if (!doc.documentElement || doc.getElementsByTagName('parsererror').length > 0) throw new OfficeError('damaged');
  return doc;
}

export function childElements(node: Node): Element[] {
  const out: Element[] = [];
  for (let c = node.firstChild; c; c = c.nextSibling) if (c.nodeType === 1) out.push(c as Element);
  return out;
}

export const child = (node: Node, local: string) => childElements(node).find((e) => e.localName === local) ?? null;
export const children = (node: Node, local: string) => childElements(node).filter((e) => e.localName === local);

/** Descendants in document order with the local name. */
export function descendants(node: Node, local: string): Element[] {
  const out: Element[] = [];
  const walk = (n: Node) => {
    for (const e of childElements(n)) {
      if (e.localName === local) out.push(e);
      walk(e);
    }
  };
  walk(node);
  return out;
}

export const descendant = (node: Node, local: string) => descendants(node, local)[0] ?? null;

/** An attribute by its local name, whatever its prefix. */
export function attr(el: Element | null, local: string): string | null {
  if (!el) return null;
  const list = el.attributes;
  for (let k = 0; k < list.length; k++) {
    const a = list[k]!;
    if ((a.localName ?? a.name) === local || a.name === local) return a.value;
  }
  return null;
}

/** The spreadsheet escapes "_x" four hexadecimal digits "_". */
export const decodeSpreadsheetEscapes = (s: string) => s.replace(/_x([0-9A-Fa-f]{4})_/g, (_m, hex: string) => String.fromCharCode(parseInt(hex, 16)));

/** A relationship target resolved against the folder of `from` ("/" at the start: from the root). */
export function resolveTarget(from: string, target: string): string {
  const base = target.startsWith('/') ? [] : from.split('/').slice(0, -1);
  for (const seg of target.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') base.pop();
    else base.push(seg);
  }
  return base.join('/');
}

export type Relationship = { target: string; external: boolean };

/** The relationships of a part: Id → resolved target, external when TargetMode is "External". */
export function parseRelationships(xml: string | null, part: string): Map<string, Relationship> {
  const rels = new Map<string, Relationship>();
  if (xml === null) return rels;
  for (const r of descendants(parseXml(xml), 'Relationship')) {
    const id = attr(r, 'Id');
    const target = attr(r, 'Target');
    if (id === null || target === null) continue;
    const external = attr(r, 'TargetMode') === 'External';
    rels.set(id, { target: external ? target : resolveTarget(part, target), external });
  }
  return rels;
}

/** The relationship file of a part: "word/document.xml" → "word/_rels/document.xml.rels". */
export function relsPath(part: string): string {
  const slash = part.lastIndexOf('/');
  return `${part.slice(0, slash + 1)}_rels/${part.slice(slash + 1)}.rels`;
}

/** The relationship id of an element ("r:id"), told apart from a plain "id". */
export function relationshipId(el: Element | null): string | null {
  if (!el) return null;
  const list = el.attributes;
  for (let k = 0; k < list.length; k++) {
    const a = list[k]!;
    if (a.localName === 'id' && (a.namespaceURI?.includes('relationships') || a.name === 'r:id')) return a.value;
  }
  return null;
}
