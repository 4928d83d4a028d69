// SVG figures: the text of a complete <svg> element shown as an image (a data address), which
// runs no script. Figures over 256 KiB, with a DOCTYPE, or that do not parse as SVG are refused.

export const SVG_LIMIT = 256 * 1024;
const SVG_NS = 'http://www.w3.org/2000/svg';

export type SvgFigure = { ok: true; dataUrl: string; width: number; height: number; alt: string } | { ok: false };

function base64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

export function svgFigure(source: string): SvgFigure {
  let text = source.trim();
  const bytes = new TextEncoder().encode(text);
  if (bytes.length > SVG_LIMIT || /<!DOCTYPE/i.test(text)) return { ok: false };
  const open = /^<svg\b[^>]*>/.exec(text);
  if (!open) return { ok: false };
  if (!/\sxmlns\s*=/.test(open[0])) text = `<svg xmlns="${SVG_NS}"${text.slice(4)}`;
  let root: Element;
  try {
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    root = doc.documentElement;
    if (doc.getElementsByTagName('parsererror').length > 0) return { ok: false };
  } catch {
    return { ok: false };
  }
  if (root.localName !== 'svg' || root.namespaceURI !== SVG_NS) return { ok: false };
  const vb = (root.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  const sized = vb.length === 4 && vb.every(Number.isFinite) && vb[2]! > 0 && vb[3]! > 0;
  const title = Array.from(root.children).find((c) => c.localName === 'title')?.textContent?.trim() ?? '';
  return {
    ok: true,
    dataUrl: `data:image/svg+xml;base64,${base64(new TextEncoder().encode(text))}`,
    width: sized ? vb[2]! : 0,
    height: sized ? vb[3]! : 0,
    alt: title,
  };
}
