// Repairs of Markdown written by language models: TeX delimiters \[ \] and \( \) become $$ and $,
// and escaped code fences are unescaped. Text inside fenced code and code spans is never changed.

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})(.*)$/;

export interface Piece {
  text: string;
  code: boolean;
}

/** Splits lines into fenced code blocks and the text between them. */
export function splitFences(md: string): Piece[] {
  const lines = md.split(/(?<=\n)/);
  const out: Piece[] = [];
  const push = (text: string, code: boolean) => {
    const last = out[out.length - 1];
    if (last && last.code === code) last.text += text;
    else out.push({ text, code });
  };
  for (let i = 0; i < lines.length; i++) {
    const m = FENCE_OPEN.exec(lines[i]!.replace(/\r?\n$/, ''));
    if (!m || (m[1]![0] === '`' && m[2]!.includes('`'))) {
      push(lines[i]!, false);
      continue;
    }
    const fence = m[1]!;
    const close = new RegExp(`^ {0,3}${fence[0] === '`' ? '`' : '~'}{${fence.length},}[ \\t]*$`);
    let block = lines[i]!;
    let j = i + 1;
    for (; j < lines.length; j++) {
      block += lines[j];
      if (close.test(lines[j]!.replace(/\r?\n$/, ''))) break;
    }
    // Fenced blocks are never merged with a neighbouring one, so each keeps its own bounds.
    out.push({ text: block, code: true });
    i = j;
  }
  return out;
}

/** Splits text outside fences into code spans and the text around them. */
function splitSpans(text: string): Piece[] {
  const out: Piece[] = [];
  let plain = '';
  let i = 0;
  while (i < text.length) {
    const ch = text[i]!;
    if (ch === '\\' && i + 1 < text.length) {
      plain += text.slice(i, i + 2);
      i += 2;
      continue;
    }
    if (ch !== '`') {
      plain += ch;
      i++;
      continue;
    }
    let n = 1;
    while (text[i + n] === '`') n++;
    const run = '`'.repeat(n);
    let k = i + n;
    let end = -1;
    while ((k = text.indexOf(run, k)) !== -1) {
      let m = run.length;
      while (text[k + m] === '`') m++;
      if (m === n) {
        end = k;
        break;
      }
      k += m;
    }
    if (end === -1) {
      plain += run;
      i += n;
      continue;
    }
    if (plain) out.push({ text: plain, code: false });
    plain = '';
    out.push({ text: text.slice(i, end + n), code: true });
    i = end + n;
  }
  if (plain) out.push({ text: plain, code: false });
  return out;
}

/** Applies `change` to every run of text outside fenced code and code spans. */
export function mapOutsideCode(md: string, change: (text: string) => string): string {
  return splitFences(md)
    .map((f) => (f.code ? f.text : splitSpans(f.text).map((s) => (s.code ? s.text : change(s.text))).join('')))
    .join('');
}

/** \[ … \] to a display formula and \( … \) to an inline one. */
export function convertTexDelimiters(text: string): string {
  return text
    .replace(/\\\[([\s\S]*?)\\\]/g, (_, f: string) => `\n\n$$\n${f.trim()}\n$$\n\n`)
    .replace(/\\\(([\s\S]*?)\\\)/g, (_, f: string) => `$${f.trim()}$`);
}

const ESCAPED_FENCE_LINE = /^( {0,3})((?:\\`){3,})/;

/** Unescapes \`\`\` fences when at least two lines outside real code start with one. */
export function unescapeFences(md: string): string {
  if (!md.includes('\\`')) return md;
  const pieces = splitFences(md);
  let count = 0;
  for (const p of pieces) if (!p.code) for (const line of p.text.split('\n')) if (ESCAPED_FENCE_LINE.test(line)) count++;
  if (count < 2) return md;
  return pieces
    .map((p) => (p.code ? p.text : p.text.replace(/^( {0,3})((?:\\`){3,})/gm, (_, lead: string, run: string) => lead + run.replaceAll('\\`', '`'))))
    .join('');
}

/**
 * The repaired body. Fences are repaired first, so text inside a fence that was escaped is
 * treated as code by the formula conversion.
 */
export function healMarkdown(md: string): string {
  return mapOutsideCode(unescapeFences(md), convertTexDelimiters);
}
