// Markdown output shared by the Word and OpenDocument readers: runs, paragraphs, lists and tables.
import { imageMediaType } from '../../files/kind';

export type Piece = { text: string; bold: boolean; italic: boolean } | { raw: string };
export type Block = { text: string; list: boolean };
export type MarkdownResult = { markdown: string; media: Record<string, string> };

/** A Markdown line break. */
export const LINE_BREAK = '  \n';

export const escapeMarkdown = (s: string) => s.replace(/[\\`*_[\]<>|~$]/g, '\\$&');

/** Neighbouring runs of the same emphasis are joined, escaped and wrapped around their trimmed text. */
export function renderPieces(pieces: readonly Piece[]): string {
  let out = '';
  let run: { text: string; bold: boolean; italic: boolean } | null = null;
  const flush = () => {
    if (!run) return;
    const text = escapeMarkdown(run.text);
    if (run.bold || run.italic) {
      const core = text.trim();
      if (core) {
        const lead = text.slice(0, text.length - text.trimStart().length);
        const trail = text.slice(text.trimEnd().length);
        const mark = run.bold && run.italic ? '***' : run.bold ? '**' : '*';
        out += lead + mark + core + mark + trail;
      } else out += text;
    } else out += text;
    run = null;
  };
  for (const p of pieces) {
    if ('raw' in p) {
      flush();
      out += p.raw;
    } else if (run && run.bold === p.bold && run.italic === p.italic) run.text += p.text;
    else {
      flush();
      run = { ...p };
    }
  }
  flush();
  return out;
}

/** "[" text "](<" target ">)" for web and mail targets, else the text alone. */
export function linkMarkdown(text: string, target: string | null): string {
  if (!text || !target || !/^(https?:|mailto:)/i.test(target)) return text;
  const safe = target.replace(/[<>\r\n]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
  return `[${text}](<${safe}>)`;
}

export const imageMarkdown = (alt: string, name: string) => `![${alt.replace(/[[\]\\]/g, '\\$&')}](${name})`;

/** A paragraph's line: heading, list item, or plain text with a leading block marker escaped. */
export function paragraphLine(text: string, kind: { heading?: number; list?: { level: number; numbered: boolean } | null }): string | null {
  const body = text.trim();
  if (!body) return null;
  if (kind.heading) return '#'.repeat(Math.min(6, kind.heading)) + ' ' + body.replace(/ {2}\n/g, ' ').replace(/\n/g, ' ');
  if (kind.list) return '   '.repeat(kind.list.level) + (kind.list.numbered ? '1.' : '-') + ' ' + body;
  if (/^(#{1,6}(\s|$)|[>\-+](\s|$)|\d+[.)](\s|$))/.test(body)) return '\\' + body;
  return body;
}

/** A pipe table: the first row as header; a cell spanning n columns is followed by n − 1 empty ones. */
export function pipeTable(rows: readonly (readonly string[])[]): string | null {
  if (rows.length === 0) return null;
  const width = Math.max(...rows.map((r) => r.length), 1);
  const line = (cells: readonly string[]) => '| ' + Array.from({ length: width }, (_, k) => cells[k] || ' ').join(' | ') + ' |';
  return [line(rows[0]!), '|' + ' --- |'.repeat(width), ...rows.slice(1).map(line)].join('\n');
}

/** Blocks joined by a blank line, list items after list items by one line feed; ends with a line feed. */
export function joinBlocks(blocks: readonly Block[]): string {
  let out = '';
  blocks.forEach((b, k) => {
    if (k > 0) out += b.list && blocks[k - 1]!.list ? '\n' : '\n\n';
    out += b.text;
  });
  return out + '\n';
}

/** The media type of an image part by its extension; nothing for other types. */
export function imageType(name: string): string | null {
  const type = imageMediaType(name);
  return type.startsWith('image/') ? type : null;
}

export function base64(bytes: Uint8Array): string {
  let s = '';
  for (let k = 0; k < bytes.length; k += 0x8000) s += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
  return btoa(s);
}

/** Media of one conversion: names "docx-media:" followed by a counter. */
export function mediaCollector() {
  const media: Record<string, string> = {};
  let count = 0;
  return {
    media,
    add(type: string, bytes: Uint8Array): string {
      const name = `docx-media:${++count}`;
      media[name] = `data:${type};base64,${base64(bytes)}`;
      return name;
    },
  };
}
