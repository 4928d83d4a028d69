// The reference engines of the page bench, bundled into one script the bench evaluates in the
// program's page: the same markdown-it, KaTeX and Mermaid builds the interface uses.
import MarkdownIt from '../../ui/node_modules/markdown-it/dist/markdown-it.mjs';
import katex from '../../ui/node_modules/katex/dist/katex.mjs';
import mermaid from '../../ui/node_modules/mermaid/dist/mermaid.core.mjs';

window.__varzoBenchRef = { MarkdownIt, katex, mermaid };
