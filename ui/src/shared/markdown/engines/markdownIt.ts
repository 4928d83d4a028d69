// The Markdown parser (markdown-it 15 with markdown-it-footnote 4), loaded on first use. Raw
// HTML is off: tags in a note show as text.
import type { MarkdownIt } from 'markdown-it';

let loading: Promise<MarkdownIt> | null = null;

/** One parser with footnotes, configured by `configure` (the dialect) once. */
export function loadParser(configure: (md: MarkdownIt) => void): Promise<MarkdownIt> {
  loading ??= Promise.all([import('markdown-it'), import('markdown-it-footnote')]).then(([m, footnote]) => {
    const md = m.default({ html: false, linkify: true, typographer: false, breaks: false });
    md.use(footnote.default);
    configure(md);
    return md;
  });
  return loading;
}
