// The document of an HTML page's frame: the page (annotated while editing) after a content
// security policy that allows no network access but style sheets and fonts of a few web-font
// services, with the host's script put in front (frameScript.ts). The frame is sandboxed with
// "allow-scripts" only, so it has an opaque origin and the program's IPC refuses it.
import { FRAME_SCRIPT } from './frameScript';

/** Web-font services whose style sheets and fonts a page may load. */
export const WEB_FONT_HOSTS = ['https://fonts.googleapis.com', 'https://fonts.gstatic.com', 'https://use.typekit.net', 'https://fonts.bunny.net'];

export function framePolicy(hosts: readonly string[] = WEB_FONT_HOSTS): string {
  const h = hosts.join(' ');
  return (
    `default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline' ${h}; font-src data: ${h}; ` +
    "img-src data:; media-src data:; connect-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'"
  );
}

const EDIT_STYLE =
  '[data-varzo-editing] [data-varzo-t]{outline:1px dashed rgba(91,99,240,.45);outline-offset:2px;cursor:text}' +
  '[data-varzo-editing] [data-varzo-t]:focus,[data-varzo-editing] [data-varzo-s]{outline:2px solid rgba(91,99,240,.9)}';

const escapeScript = (s: string) => s.replace(/<\/script/gi, '<\\/script');

/** Where the host's head goes: after a leading doctype (and anything before it), so the page keeps its mode. */
export function headAt(src: string): number {
  const m = /^(\uFEFF?\s*(?:<!--[\s\S]*?-->\s*)*<!doctype[^>]*>)/i.exec(src);
  return m ? m[1]!.length : 0;
}

/**
 * The frame's document. `dark` gives the page the dark canvas and text colours of the theme;
 * the caller passes it only for pages that set no colours of their own, as a page styled for a
 * light canvas would carry light text on its own light boxes.
 */
export function frameDocument(page: string, o: { dark?: boolean; hosts?: readonly string[] } = {}): string {
  const at = headAt(page);
  const head =
    `<meta http-equiv="Content-Security-Policy" content="${framePolicy(o.hosts)}">` +
    `<meta name="referrer" content="no-referrer">` +
    `<meta name="color-scheme" content="${o.dark ? 'dark' : 'light'}">` +
    `<style>${EDIT_STYLE}</style>` +
    `<script>${escapeScript(FRAME_SCRIPT)}</script>`;
  return page.slice(0, at) + head + page.slice(at);
}
