// Word documents (.docx) as Markdown.
import { imageMarkdown, imageType, joinBlocks, LINE_BREAK, linkMarkdown, mediaCollector, paragraphLine, pipeTable, renderPieces, type Block, type MarkdownResult, type Piece } from './markdown';
import { attr, child, childElements, children, descendant, descendants, OfficeError, parseRelationships, parseXml, relationshipId } from './xml';
import { readOfficeZip } from './zip';

export type ImageText = { image: string };

const DOC = 'word/document.xml';

/** An on/off property: present and its value not 0, false or off. */
function isOn(props: Element | null, local: string): boolean {
  const el = props && child(props, local);
  if (!el) return false;
  const v = attr(el, 'val');
  return v === null || !['0', 'false', 'off'].includes(v.toLowerCase());
}

function headingOfStyle(style: Element): number | null {
  const name = (attr(child(style, 'name'), 'val') ?? '').trim().toLowerCase();
  if (name === 'title') return 1;
  const m = /^heading\s*([1-6])$/.exec(name);
  if (m) return Number(m[1]);
  return outlineLevel(child(style, 'pPr'));
}

function outlineLevel(pPr: Element | null): number | null {
  const v = Number(attr(pPr && child(pPr, 'outlineLvl'), 'val'));
  return pPr && child(pPr, 'outlineLvl') && Number.isInteger(v) && v >= 0 && v <= 5 ? v + 1 : null;
}

export async function wordToMarkdown(bytes: Uint8Array, options: ImageText): Promise<MarkdownResult> {
  const zip = readOfficeZip(bytes);
  const docText = await zip.text(DOC);
  if (docText === null) throw new OfficeError('damaged');
  const body = descendant(parseXml(docText), 'body');
  if (!body) throw new OfficeError('damaged');
  const rels = parseRelationships(await zip.text('word/_rels/document.xml.rels'), DOC);

  const headings = new Map<string, number>();
  const stylesText = await zip.text('word/styles.xml');
  if (stylesText !== null) {
    for (const s of descendants(parseXml(stylesText), 'style')) {
      const id = attr(s, 'styleId');
      const level = headingOfStyle(s);
      if (id !== null && level !== null) headings.set(id, level);
    }
  }
  const formats = new Map<string, string>();
  const numberingText = await zip.text('word/numbering.xml');
  if (numberingText !== null) {
    const numbering = parseXml(numberingText);
    const abstract = new Map<string, Map<string, string>>();
    for (const a of descendants(numbering, 'abstractNum')) {
      const levels = new Map<string, string>();
      for (const lvl of children(a, 'lvl')) levels.set(attr(lvl, 'ilvl') ?? '0', attr(child(lvl, 'numFmt'), 'val') ?? '');
      abstract.set(attr(a, 'abstractNumId') ?? '', levels);
    }
    for (const n of descendants(numbering, 'num')) {
      const levels = abstract.get(attr(child(n, 'abstractNumId'), 'val') ?? '');
      if (levels) for (const [lvl, fmt] of levels) formats.set(`${attr(n, 'numId')}:${lvl}`, fmt);
    }
  }

  const collector = mediaCollector();
  const images = new Map<string, string | null>();
  for (const [id, rel] of rels) {
    const type = imageType(rel.target);
    if (rel.external || !type) continue;
    try {
      const data = await zip.read(rel.target);
      images.set(id, data ? collector.add(type, data) : null);
    } catch {
      images.set(id, null);
    }
  }

  const imageOf = (el: Element): string => {
    const blip = descendant(el, 'blip');
    const id = attr(blip, 'embed') ?? relationshipId(descendant(el, 'imagedata'));
    const alt = attr(descendant(el, 'docPr'), 'descr') ?? '';
    const name = id ? images.get(id) : undefined;
    return name ? imageMarkdown(alt, name) : `*${options.image}*`;
  };

  /** Pieces of a paragraph's content; text boxes are set aside into `boxes`. */
  const inline = (node: Element, out: Piece[], boxes: Element[]) => {
    for (const el of childElements(node)) {
      switch (el.localName) {
        case 'r':
          run(el, out, boxes);
          break;
        case 'hyperlink': {
          const inner: Piece[] = [];
          inline(el, inner, boxes);
          const text = renderPieces(inner);
          const id = relationshipId(el);
          const rel = id ? rels.get(id) : undefined;
          out.push({ raw: linkMarkdown(text, rel?.external ? rel.target : null) });
          break;
        }
        case 'oMath':
        case 'oMathPara': {
          const text = descendants(el, 't')
            .map((t) => t.textContent ?? '')
            .join('')
            .replace(/`/g, "'");
          if (text) out.push({ raw: '`' + text + '`' });
          break;
        }
        case 'ins':
        case 'smartTag':
        case 'fldSimple':
        case 'customXml':
          inline(el, out, boxes);
          break;
        case 'sdt': {
          const content = child(el, 'sdtContent');
          if (content) inline(content, out, boxes);
          break;
        }
        default:
          break;
      }
    }
  };

  const graphic = (el: Element, out: Piece[], boxes: Element[]) => {
    boxes.push(...descendants(el, 'txbxContent'));
    out.push({ raw: imageOfOrNothing(el) });
  };
  const imageOfOrNothing = (el: Element) => (descendant(el, 'blip') || descendant(el, 'imagedata') ? imageOf(el) : '');

  const run = (r: Element, out: Piece[], boxes: Element[]) => {
    const props = child(r, 'rPr');
    const bold = isOn(props, 'b');
    const italic = isOn(props, 'i');
    const text = (t: string) => out.push({ text: t, bold, italic });
    for (const el of childElements(r)) {
      switch (el.localName) {
        case 't':
          text(el.textContent ?? '');
          break;
        case 'tab':
          text(' ');
          break;
        case 'br':
          if (attr(el, 'type') !== 'page') out.push({ raw: LINE_BREAK });
          break;
        case 'cr':
          out.push({ raw: LINE_BREAK });
          break;
        case 'noBreakHyphen':
          text('-');
          break;
        case 'drawing':
        case 'pict':
          graphic(el, out, boxes);
          break;
        case 'AlternateContent': {
          const choice = child(el, 'Choice');
          if (choice) graphic(choice, out, boxes);
          break;
        }
        default:
          break;
      }
    }
  };

  const paragraphText = (p: Element, boxes: Element[]) => {
    const pieces: Piece[] = [];
    inline(p, pieces, boxes);
    return renderPieces(pieces);
  };

  const paragraph = (p: Element, blocks: Block[]) => {
    const boxes: Element[] = [];
    const text = paragraphText(p, boxes);
    const pPr = child(p, 'pPr');
    const styleId = attr(pPr && child(pPr, 'pStyle'), 'val');
    const heading = (styleId !== null ? headings.get(styleId) : undefined) ?? outlineLevel(pPr) ?? undefined;
    const numPr = pPr && child(pPr, 'numPr');
    const numId = attr(numPr && child(numPr, 'numId'), 'val');
    const level = Number(attr(numPr && child(numPr, 'ilvl'), 'val') ?? 0) || 0;
    const list = numId !== null && numId !== '0' && !heading ? { level, numbered: isNumbered(formats.get(`${numId}:${level}`)) } : null;
    const line = paragraphLine(text, { heading, list });
    if (line !== null) blocks.push({ text: line, list: list !== null });
    for (const box of boxes) walk(box, blocks);
  };

  const table = (tbl: Element, blocks: Block[]) => {
    const rows = children(tbl, 'tr').map((tr) => {
      const cells: string[] = [];
      for (const tc of children(tr, 'tc')) {
        const parts = children(tc, 'p')
          .map((p) => paragraphText(p, []).replace(/ {2}\n/g, ' ').replace(/\n/g, ' ').trim())
          .filter(Boolean);
        cells.push(parts.join(' '));
        const span = Number(attr(child(child(tc, 'tcPr') ?? tc, 'gridSpan'), 'val') ?? 1);
        for (let k = 1; k < span; k++) cells.push('');
      }
      return cells;
    });
    const text = pipeTable(rows);
    if (text) blocks.push({ text, list: false });
  };

  const walk = (node: Element, blocks: Block[]) => {
    for (const el of childElements(node)) {
      if (el.localName === 'p') paragraph(el, blocks);
      else if (el.localName === 'tbl') table(el, blocks);
      else if (el.localName === 'sdt') {
        const content = child(el, 'sdtContent');
        if (content) walk(content, blocks);
      } else if (el.localName === 'customXml' || el.localName === 'ins') walk(el, blocks);
    }
  };

  const blocks: Block[] = [];
  walk(body, blocks);
  return { markdown: joinBlocks(blocks), media: collector.media };
}

const isNumbered = (format: string | undefined) => format !== undefined && format !== '' && format !== 'bullet' && format !== 'none';
