// A selection of rendered Markdown turned back into Markdown for the agent: formulas as their
// TeX source, images as image syntax, tables as pipe tables, code, headings, list items and
// rules in their Markdown forms, blocks separated by blank lines.

export type SelectionMarkdown = { text: string; images: string[] };

const IMAGE_ADDRESS_MAX = 300;

/** Web addresses up to 300 characters and relative workspace paths are kept; anything else is left out. */
function imageAddress(img: Element): string | null {
  return keptAddress(img.getAttribute('data-varzo-src') ?? img.getAttribute('src') ?? '');
}

function keptAddress(src: string): string | null {
  if (/^https?:\/\//i.test(src)) return src.length <= IMAGE_ADDRESS_MAX ? src : null;
  if (src && !/^[a-z][a-z0-9+.-]*:/i.test(src) && !src.startsWith('/')) return src;
  return null;
}

const BLOCK = new Set(['P', 'DIV', 'BLOCKQUOTE', 'SECTION', 'ARTICLE', 'FIGURE', 'DL', 'DT', 'DD']);

function tex(el: Element): string | null {
  const a = el.querySelector('annotation[encoding="application/x-tex"]');
  return a ? (a.textContent ?? '') : null;
}

function cellText(cell: Element, images: string[]): string {
  return inline(cell, images).replace(/\s*\n\s*/g, ' ').replace(/\|/g, '\\|').trim();
}

function table(el: Element, images: string[]): string {
  const rows = [...el.querySelectorAll('tr')].map((tr) => [...tr.children].map((c) => cellText(c, images)));
  if (!rows.length) return '';
  const width = Math.max(...rows.map((r) => r.length));
  const line = (r: string[]) => `| ${Array.from({ length: width }, (_, i) => r[i] ?? '').join(' | ')} |`;
  return [line(rows[0]!), `| ${Array.from({ length: width }, () => '---').join(' | ')} |`, ...rows.slice(1).map(line)].join('\n');
}

/** The Markdown of an element's children as a run of inline text (block children on their own lines). */
function inline(el: Node, images: string[]): string {
  let out = '';
  for (let c = el.firstChild; c; c = c.nextSibling) out += convert(c, images);
  return out;
}

function convert(node: Node, images: string[]): string {
  if (node.nodeType === 3) return (node as Text).data;
  if (node.nodeType !== 1) return '';
  const el = node as Element;
  if (el.matches('script, style, template, .sr-only, [hidden], .katex-mathml')) return '';
  if (el.matches('.katex-display, .md-math-display')) {
    const t = tex(el);
    return t === null ? inline(el, images) : `\n\n$$${t}$$\n\n`;
  }
  if (el.matches('.katex, .md-math')) {
    const t = tex(el);
    return t === null ? inline(el, images) : `$${t}$`;
  }
  if (el.matches('[data-varzo-nosource]')) return '';
  switch (el.tagName) {
    case 'IMG': {
      const src = imageAddress(el);
      if (!src) return el.getAttribute('alt') ?? '';
      images.push(src);
      return `![${el.getAttribute('alt') ?? ''}](${src})`;
    }
    case 'BR': return '\n';
    case 'CODE': return el.parentElement?.tagName === 'PRE' ? (el.textContent ?? '') : `\`${el.textContent ?? ''}\``;
    case 'PRE': {
      const lang = /language-([\w+-]+)/.exec(el.querySelector('code')?.className ?? '')?.[1] ?? '';
      return `\n\n\`\`\`${lang}\n${(el.textContent ?? '').replace(/\n$/, '')}\n\`\`\`\n\n`;
    }
    case 'STRONG': case 'B': return `**${inline(el, images)}**`;
    case 'EM': case 'I': return `*${inline(el, images)}*`;
    case 'DEL': case 'S': return `~~${inline(el, images)}~~`;
    case 'HR': return '\n\n---\n\n';
    case 'TABLE': return `\n\n${table(el, images)}\n\n`;
    case 'LI': {
      const parent = el.parentElement;
      const ordered = parent?.tagName === 'OL';
      const n = ordered ? [...parent!.children].indexOf(el) + Number(parent!.getAttribute('start') ?? 1) : 0;
      return `${ordered ? `${n}.` : '-'} ${inline(el, images).trim()}`;
    }
    case 'UL': case 'OL':
      return `\n\n${[...el.childNodes].map((c) => convert(c, images).trim()).filter(Boolean).join('\n')}\n\n`;
    case 'H1': case 'H2': case 'H3': case 'H4': case 'H5': case 'H6':
      return `\n\n${'#'.repeat(Number(el.tagName[1]))} ${inline(el, images).trim()}\n\n`;
  }
  const body = inline(el, images);
  if (el.tagName === 'BLOCKQUOTE') return `\n\n${body.trim().split('\n').map((l) => `> ${l}`.trimEnd()).join('\n')}\n\n`;
  return BLOCK.has(el.tagName) ? `\n\n${body}\n\n` : body;
}

/** The Markdown of the selected range and the images it holds. */
export function selectionMarkdown(range: Range): SelectionMarkdown {
  const images: string[] = [];
  const holder = document.createElement('div');
  holder.append(range.cloneContents());
  // A selection inside one list item or code block clones without its parent.
  const from = range.commonAncestorContainer.nodeType === 1 ? (range.commonAncestorContainer as Element) : range.commonAncestorContainer.parentElement;
  const pre = from?.closest('pre');
  const raw = pre && holder.querySelector('pre') === null ? `\n\n\`\`\`\n${holder.textContent ?? ''}\n\`\`\`\n\n` : inline(holder, images);
  const text = raw.replace(/[ \t]+\n/g, '\n').replace(/\n{3,}/g, '\n\n').trim();
  return { text, images };
}

const IMAGE_SYNTAX = /!\[[^\]]*\]\(\s*<?([^)>\s]+)>?(?:\s+"[^"]*")?\s*\)/g;

/** The images of a Markdown text (a selection in an editor), by the same rule as rendered ones. */
export function markdownImages(text: string): string[] {
  const out: string[] = [];
  for (const m of text.matchAll(IMAGE_SYNTAX)) {
    const src = keptAddress(m[1]!);
    if (src && !out.includes(src)) out.push(src);
  }
  return out;
}
