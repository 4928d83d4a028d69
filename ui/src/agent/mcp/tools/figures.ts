// The figure rule of page bodies saved by agents: the wiki keeps figures as vector source only.
// Bitmaps are refused; a workspace SVG or drawing named as an image is inlined as an svg fence.
import { PAYLOAD_LIMIT } from '../../../wiki/filing/envelopes';

export type FigureProblem = { problem: string };

export const BITMAP_BODY =
  'The page carries a picture (a PNG, JPEG or other bitmap, inlined as base64). The wiki keeps figures as vector source only: a ```svg or ```mermaid fence, or a drawing of the workspace named as ![alt](path.excalidraw), which Varzo turns into an SVG. Leave the picture out.';

const BITMAP_EXT = /\.(png|jpe?g|gif|webp|bmp|avif|apng|heic|heif|ico|tiff?)$/i;
const DATA_BITMAP_LONG = /data:image\/(?!svg)[a-z0-9.+-]+;base64,(?:[A-Za-z0-9+/=]{64,}|["'][A-Za-z0-9+/=]*["']\s*\+)/i;
const DATA_BITMAP_SHORT = /data:image\/(?!svg)[a-z0-9.+-]+;base64,[A-Za-z0-9+/=]{4,}/i;
// PNG, JPEG, GIF and WebP signatures as Base64.
const RAW_BITMAP = /(?:iVBORw0KGgo|\/9j\/|R0lGOD|UklGR)[A-Za-z0-9+/=]{200,}/;
const SVG_DATA = /data:image\/svg\+xml(;base64)?,([^)"'\s]+)/gi;

/** The body without fenced code blocks and inline code (replaced by blanks). */
export function outsideCode(body: string): string {
  return body
    .replace(/^( {0,3})(`{3,}|~{3,})[^\n]*\n[\s\S]*?(?:\n {0,3}\2[`~]*[ \t]*(?=\n|$)|$)/gm, (m) => m.replace(/[^\n]/g, ' '))
    .replace(/(`+)[^`\n]+?\1/g, (m) => ' '.repeat(m.length));
}

const holdsPicture = (svg: string) => /<image\b/i.test(svg) || DATA_BITMAP_SHORT.test(svg) || RAW_BITMAP.test(svg);

/** Whether the body carries a bitmap anywhere (inside code only the long forms count). */
export function carriesBitmap(body: string): boolean {
  if (DATA_BITMAP_LONG.test(body) || RAW_BITMAP.test(body)) return true;
  const outside = outsideCode(body);
  if (DATA_BITMAP_SHORT.test(outside)) return true;
  for (const m of body.matchAll(SVG_DATA)) {
    let svg = m[2]!;
    try {
      svg = m[1] ? atob(decodeURIComponent(svg)) : decodeURIComponent(svg);
    } catch {
      continue;
    }
    if (holdsPicture(svg)) return true;
  }
  return false;
}

/** Draws a workspace drawing's text as SVG, or names why it cannot be a figure. */
export type DrawSvg = (text: string) => Promise<{ svg: string } | { problem: 'not-drawing' | 'empty' | 'picture' }>;

const DRAWING_PROBLEMS = {
  'not-drawing': 'is not a drawing Varzo can open',
  empty: 'is empty',
  picture: 'holds a picture (a screenshot or a photo), and the wiki keeps figures as vector source only, never PNG or JPEG',
} as const;
const DRAWING_TOO_LARGE = 'is too large as an SVG for a wiki page (over 256 KB); split it into smaller drawings';

type Ref = { start: number; end: number; target: string; alt: string };

/** Image references outside code: Markdown images, double-bracket embeds and link definitions. */
export function imageRefs(body: string): Ref[] {
  const outside = outsideCode(body);
  const out: Ref[] = [];
  for (const m of outside.matchAll(/!\[([^\]]*)\]\(\s*(?:<([^>]+)>|([^\s)]+))(?:\s+["'(][^)]*["')])?\s*\)/g)) {
    out.push({ start: m.index!, end: m.index! + m[0].length, target: (m[2] ?? m[3])!, alt: m[1]! });
  }
  for (const m of outside.matchAll(/!\[\[([^\]|#]+)(?:#[^\]|]*)?(?:\|([^\]]*))?\]\]/g)) {
    out.push({ start: m.index!, end: m.index! + m[0].length, target: m[1]!.trim(), alt: m[2]?.trim() ?? '' });
  }
  for (const m of outside.matchAll(/^ {0,3}\[[^\]]+\]:\s*(?:<([^>]+)>|(\S+))/gm)) {
    out.push({ start: m.index!, end: m.index! + m[0].length, target: (m[1] ?? m[2])!, alt: '' });
  }
  return out.sort((a, b) => a.start - b.start);
}

/** The workspace path a target names, or null for an address with a scheme. */
export function targetPath(target: string): string | null {
  let t = target.trim();
  if (/^file:/i.test(t)) t = t.replace(/^file:\/*/i, '');
  else if (/^[a-z][a-z0-9+.-]*:/i.test(t) && !/^[a-z]:[\\/]/i.test(t)) return null;
  t = t.replace(/[?#].*$/, '');
  return t.split('/').map((part) => {
    try {
      return decodeURIComponent(part);
    } catch {
      return part;
    }
  }).join('/');
}

const escapeXml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

function fenceFor(svg: string): string {
  const longest = Math.max(0, ...(svg.match(/`+/g) ?? []).map((r) => r.length));
  return '`'.repeat(Math.max(3, longest + 1));
}

/**
 * Applies the figure rule to one body. `read` gives a workspace file's text (cached per call by
 * the caller); answers the new body or the problem.
 */
export async function applyFigureRule(
  body: string,
  read: (path: string) => Promise<string | null>,
  drawSvg?: DrawSvg,
): Promise<{ body: string } | FigureProblem> {
  if (carriesBitmap(body)) return { problem: BITMAP_BODY };
  let out = '';
  let at = 0;
  let changed = false;
  for (const ref of imageRefs(body)) {
    const path = targetPath(ref.target);
    if (path === null) continue;
    if (BITMAP_EXT.test(path)) {
      return { problem: `The page links the image file ${ref.target}. The wiki keeps figures as vector source only and cannot reach files of this computer: draw it as an \`\`\`svg or \`\`\`mermaid fence, or leave it out.` };
    }
    const drawing = /\.excalidraw$/i.test(path);
    if (!drawing && !/\.svg$/i.test(path)) continue;
    const what = drawing ? 'The drawing' : 'The image';
    const text = await read(path);
    if (text === null) {
      return { problem: `${what} ${ref.target} is not in the workspace. Name a file by its path in the workspace, e.g. ![Attention](Notes/attention.excalidraw).` };
    }
    let svg: string;
    if (drawing) {
      const drawn = drawSvg ? await drawSvg(text) : { problem: 'not-drawing' as const };
      if ('problem' in drawn) return { problem: `The drawing ${ref.target} ${DRAWING_PROBLEMS[drawn.problem]}.` };
      if (new TextEncoder().encode(drawn.svg).length > PAYLOAD_LIMIT) return { problem: `The drawing ${ref.target} ${DRAWING_TOO_LARGE}.` };
      svg = drawn.svg;
    } else {
      svg = text.replace(/^\uFEFF/, '').trimStart().replace(/^<\?xml[\s\S]*?\?>\s*/, '').replace(/^<!--[\s\S]*?-->\s*/, '');
      if (!/^<svg[\s>]/i.test(svg)) return { problem: `The image ${ref.target} is not an SVG Varzo can read.` };
      if (holdsPicture(svg)) return { problem: `The SVG ${ref.target} carries a picture (an image inside it); the wiki keeps figures as vector source only.` };
    }
    if (!/<title[\s>]/i.test(svg) && ref.alt.trim()) svg = svg.replace(/^<svg[^>]*>/i, (open) => `${open}<title>${escapeXml(ref.alt.slice(0, 300))}</title>`);
    if (new TextEncoder().encode(svg).length > PAYLOAD_LIMIT) return { problem: `The figure ${ref.target} is too large for a wiki page (over 256 KB).` };
    const fence = fenceFor(svg);
    out += body.slice(at, ref.start) + `\n\n${fence}svg\n${svg.trim()}\n${fence}\n\n`;
    at = ref.end;
    changed = true;
  }
  if (!changed) return { body };
  return { body: (out + body.slice(at)).replace(/\n{3,}/g, '\n\n').trim() };
}

/** A reader that reads each file once; unreadable files give null. */
export function onceReader(read: ((path: string) => Promise<string>) | undefined): (path: string) => Promise<string | null> {
  const seen = new Map<string, Promise<string | null>>();
  return (path) => {
    let p = seen.get(path);
    if (!p) {
      p = read ? read(path).catch(() => null) : Promise.resolve(null);
      seen.set(path, p);
    }
    return p;
  };
}
