// OpenDocument text files (.odt) as Markdown, by the same output rules as Word documents.
import { imageMarkdown, imageType, joinBlocks, LINE_BREAK, linkMarkdown, mediaCollector, paragraphLine, pipeTable, renderPieces, type Block, type MarkdownResult, type Piece } from './markdown';
import { attr, child, childElements, descendant, descendants, OfficeError, parseXml } from './xml';
import type { ImageText } from './word';
import { readOfficeZip } from './zip';

const TITLE_NAMES = new Set(['title', 'titel', 'titre', 'título', 'titolo', '标题']);
const MAX_STEPS = 16;

type Style = { parent: string | null; name: string; bold?: boolean; italic?: boolean };
type ListStyle = Map<number, boolean>; // level (1-based) → numbered

function headingOfName(name: string): number | null {
  const n = name.trim().toLowerCase();
  if (TITLE_NAMES.has(n)) return 1;
  const m = /^heading(?:_20_|[\s_])*([1-6])$/.exec(n);
  return m ? Number(m[1]) : null;
}

export async function odtToMarkdown(bytes: Uint8Array, options: ImageText): Promise<MarkdownResult> {
  const zip = readOfficeZip(bytes);
  const manifest = await zip.text('META-INF/manifest.xml');
  if (manifest !== null && manifest.includes('encryption-data')) throw new OfficeError('encrypted');
  const contentText = await zip.text('content.xml');
  if (contentText === null) throw new OfficeError('damaged');
  const content = parseXml(contentText);
  const officeText = descendant(descendant(content, 'body') ?? content, 'text');
  if (!officeText) throw new OfficeError('damaged');
  const stylesText = await zip.text('styles.xml');
  const docs = [...(stylesText !== null ? [parseXml(stylesText)] : []), content];

  const styles = new Map<string, Style>();
  const lists = new Map<string, ListStyle>();
  for (const doc of docs) {
    for (const s of descendants(doc, 'style')) {
      const name = attr(s, 'name');
      if (name === null) continue;
      const props = child(s, 'text-properties');
      const weight = attr(props, 'font-weight');
      const fontStyle = attr(props, 'font-style');
      styles.set(name, {
        parent: attr(s, 'parent-style-name'),
        name: attr(s, 'display-name') ?? name,
        bold: weight === null ? undefined : weight === 'bold' || Number(weight) >= 600,
        italic: fontStyle === null ? undefined : fontStyle === 'italic' || fontStyle === 'oblique',
      });
    }
    for (const l of descendants(doc, 'list-style')) {
      const levels: ListStyle = new Map();
      for (const lvl of childElements(l)) {
        const level = Number(attr(lvl, 'level') ?? 1);
        if (lvl.localName === 'list-level-style-number') levels.set(level, (attr(lvl, 'num-format') ?? '') !== '');
        else if (lvl.localName === 'list-level-style-bullet' || lvl.localName === 'list-level-style-image') levels.set(level, false);
      }
      const name = attr(l, 'name');
      if (name !== null) lists.set(name, levels);
    }
  }
  /** A property of a style, inherited through its parents. */
  const inherited = <T,>(name: string | null, pick: (s: Style) => T | undefined | null): T | undefined => {
    let current = name;
    for (let step = 0; current !== null && step <= MAX_STEPS; step++) {
      const s = styles.get(current);
      if (!s) return undefined;
      const v = pick(s);
      if (v !== undefined && v !== null) return v;
      current = s.parent;
    }
    return undefined;
  };
  const headingOf = (name: string | null) => inherited(name, (s) => headingOfName(s.name));

  const collector = mediaCollector();
  const imageOf = async (frame: Element): Promise<string> => {
    const image = descendant(frame, 'image');
    const href = attr(image, 'href');
    const alt = descendant(frame, 'title')?.textContent ?? descendant(frame, 'desc')?.textContent ?? '';
    const type = href ? imageType(href) : null;
    if (href && type && !/^[a-z]+:/i.test(href)) {
      try {
        const data = await zip.read(href.replace(/^\.\//, ''));
        if (data) return imageMarkdown(alt, collector.add(type, data));
      } catch {
        // shown as the image text
      }
    }
    return `*${options.image}*`;
  };

  type Format = { bold: boolean; italic: boolean };
  const inline = async (node: Element, fmt: Format, out: Piece[], boxes: Element[]) => {
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.nodeType === 3) {
        let t = (c.nodeValue ?? '').replace(/\s+/g, ' ');
        const last = out[out.length - 1];
        if (t.startsWith(' ') && last && 'text' in last && last.text.endsWith(' ')) t = t.slice(1);
        if (t) out.push({ text: t, ...fmt });
        continue;
      }
      if (c.nodeType !== 1) continue;
      const el = c as Element;
      switch (el.localName) {
        case 'span': {
          const style = attr(el, 'style-name');
          await inline(el, { bold: inherited(style, (s) => s.bold) ?? fmt.bold, italic: inherited(style, (s) => s.italic) ?? fmt.italic }, out, boxes);
          break;
        }
        case 's': {
          const n = Math.min(64, Math.max(1, Number(attr(el, 'c') ?? 1) || 1));
          out.push({ text: ' '.repeat(n), ...fmt });
          break;
        }
        case 'tab':
          out.push({ text: ' ', ...fmt });
          break;
        case 'line-break':
          out.push({ raw: LINE_BREAK });
          break;
        case 'a': {
          const inner: Piece[] = [];
          await inline(el, fmt, inner, boxes);
          out.push({ raw: linkMarkdown(renderPieces(inner), attr(el, 'href')) });
          break;
        }
        case 'frame': {
          if (descendant(el, 'image')) out.push({ raw: await imageOf(el) });
          for (const box of childElements(el).filter((x) => x.localName === 'text-box')) boxes.push(box);
          break;
        }
        case 'note':
        case 'annotation':
        case 'annotation-end':
        case 'bookmark':
        case 'bookmark-start':
        case 'bookmark-end':
        case 'soft-page-break':
          break;
        default:
          await inline(el, fmt, out, boxes);
      }
    }
  };

  const paragraphText = async (p: Element, boxes: Element[]) => {
    const style = attr(p, 'style-name');
    const pieces: Piece[] = [];
    await inline(p, { bold: inherited(style, (s) => s.bold) ?? false, italic: inherited(style, (s) => s.italic) ?? false }, pieces, boxes);
    return renderPieces(pieces);
  };

  type ListCtx = { style: string | null; level: number };
  const paragraph = async (p: Element, blocks: Block[], list: { ctx: ListCtx; marker: 'item' | 'header' | 'more' } | null) => {
    const boxes: Element[] = [];
    const text = await paragraphText(p, boxes);
    let line: string | null;
    if (list) {
      const body = text.trim();
      line = null;
      if (body) {
        const indent = '   '.repeat(list.ctx.level);
        if (list.marker === 'item') {
          const numbered = (list.ctx.style !== null && lists.get(list.ctx.style)?.get(list.ctx.level + 1)) ?? false;
          line = indent + (numbered ? '1. ' : '- ') + body;
        } else line = indent + '   ' + body;
      }
    } else {
      const level = p.localName === 'h' ? Math.min(6, Number(attr(p, 'outline-level') ?? 1) || 1) : headingOf(attr(p, 'style-name'));
      line = paragraphLine(text, { heading: level ?? undefined });
    }
    if (line !== null) blocks.push({ text: line, list: list !== null });
    for (const box of boxes) await walk(box, blocks);
  };

  const table = async (tbl: Element, blocks: Block[]) => {
    const rows: string[][] = [];
    const collect = async (node: Element) => {
      for (const el of childElements(node)) {
        if (el.localName === 'table-row') {
          const cells: string[] = [];
          for (const cell of childElements(el)) {
            if (cell.localName !== 'table-cell') continue;
            const parts: string[] = [];
            for (const p of childElements(cell)) {
              if (p.localName !== 'p' && p.localName !== 'h') continue;
              const t = (await paragraphText(p, [])).replace(/ {2}\n/g, ' ').trim();
              if (t) parts.push(t);
            }
            cells.push(parts.join(' '));
            const span = Number(attr(cell, 'number-columns-spanned') ?? 1) || 1;
            for (let k = 1; k < span; k++) cells.push('');
          }
          rows.push(cells);
        } else if (el.localName === 'table-header-rows' || el.localName === 'table-rows' || el.localName === 'table-row-group') await collect(el);
      }
    };
    await collect(tbl);
    const text = pipeTable(rows);
    if (text) blocks.push({ text, list: false });
  };

  const listBlocks = async (listEl: Element, blocks: Block[], ctx: ListCtx) => {
    const style = attr(listEl, 'style-name') ?? ctx.style;
    for (const item of childElements(listEl)) {
      if (item.localName !== 'list-item' && item.localName !== 'list-header') continue;
      let first = true;
      for (const el of childElements(item)) {
        const here = { style, level: ctx.level };
        if (el.localName === 'p' || el.localName === 'h') {
          const marker = first ? (item.localName === 'list-header' ? 'more' : 'item') : 'more';
          if (first && item.localName === 'list-header') here.level = ctx.level - 1;
          await paragraph(el, blocks, { ctx: here, marker });
          first = false;
        } else if (el.localName === 'list') {
          await listBlocks(el, blocks, { style, level: ctx.level + 1 });
          first = false;
        }
      }
    }
  };

  const walk = async (node: Element, blocks: Block[]) => {
    for (const el of childElements(node)) {
      switch (el.localName) {
        case 'p':
        case 'h':
          await paragraph(el, blocks, null);
          break;
        case 'list':
          await listBlocks(el, blocks, { style: attr(el, 'style-name'), level: 0 });
          break;
        case 'table':
          await table(el, blocks);
          break;
        case 'section':
        case 'index-body':
        case 'table-of-content':
        case 'alphabetical-index':
        case 'illustration-index':
        case 'table-index':
        case 'object-index':
        case 'user-index':
        case 'bibliography':
          await walk(el, blocks);
          break;
        default:
          break;
      }
    }
  };

  const blocks: Block[] = [];
  await walk(officeText, blocks);
  return { markdown: joinBlocks(blocks), media: collector.media };
}
