// Callout and toggle markers at the head of a quote: "[!type]" with an optional fold mark.

export type CalloutColour = 'blue' | 'green' | 'sand' | 'red' | 'violet' | 'gray';

const COLOURS: Record<string, CalloutColour> = {};
for (const [colour, types] of [
  ['blue', 'note info todo abstract summary tldr'],
  ['green', 'tip hint important success check done'],
  ['sand', 'question help faq warning caution attention'],
  ['red', 'failure fail missing danger error bug'],
  ['violet', 'example'],
  ['gray', 'quote cite'],
] as const) {
  for (const type of types.split(' ')) COLOURS[type] = colour;
}

/** The colour of a callout type; unknown types are blue. */
export function calloutColour(type: string): CalloutColour {
  return COLOURS[type.toLowerCase()] ?? 'blue';
}

export type CalloutMarker = {
  /** The type as written. */
  type: string;
  toggle: boolean;
  /** "+" starts open, "-" closed; null when the block does not fold. */
  fold: '+' | '-' | null;
  /** The title text after the marker, trimmed ("" when none). */
  title: string;
  /** Offsets in the given line: where "[!" starts and where the marker (with its blanks) ends. */
  from: number;
  to: number;
};

const MARKER = /^\[!([A-Za-z0-9_-]+)\]([+-]?)(?:[ \t]+|(?=\r?\n)|$)/;

/** Reads a marker at the start of `text` (the quote line's content after ">" and one blank). */
export function readCalloutMarker(text: string, offset = 0): CalloutMarker | null {
  const m = MARKER.exec(text.slice(offset));
  if (!m) return null;
  const type = m[1]!;
  const rest = text.slice(offset + m[0].length);
  const lineEnd = rest.search(/\r?\n/);
  return {
    type,
    toggle: type.toLowerCase() === 'toggle',
    fold: m[2] === '+' || m[2] === '-' ? m[2] : null,
    title: (lineEnd < 0 ? rest : rest.slice(0, lineEnd)).trim(),
    from: offset,
    to: offset + m[0].length,
  };
}

/** The title shown for a callout: its text, else the type with a capital first letter. */
export function calloutTitle(marker: CalloutMarker): string {
  if (marker.title) return marker.title;
  if (marker.toggle && marker.fold) return '';
  const t = marker.type.toLowerCase();
  return t.charAt(0).toUpperCase() + t.slice(1);
}
