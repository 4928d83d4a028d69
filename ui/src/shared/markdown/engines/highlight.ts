// The code highlighter (highlight.js 11): its core with eight grammars is loaded with the first
// code block; every other grammar is imported the first time a block names it.
import type { HLJSApi, LanguageFn } from 'highlight.js';

const GRAMMARS = import.meta.glob<LanguageFn>(
  ['../../../../node_modules/highlight.js/es/languages/*.js', '!../../../../node_modules/highlight.js/es/languages/*.js.js'],
  { import: 'default' },
);
const grammarFile = (name: string) => `../../../../node_modules/highlight.js/es/languages/${name}.js`;

/** Names and aliases for grammars whose file bears another name. */
const ALIASES: Record<string, string> = {
  sh: 'bash', shell: 'bash', zsh: 'bash', console: 'shell',
  js: 'javascript', jsx: 'javascript', mjs: 'javascript', cjs: 'javascript',
  ts: 'typescript', tsx: 'typescript', mts: 'typescript',
  py: 'python', python3: 'python', cs: 'csharp', 'c#': 'csharp',
  'c++': 'cpp', cc: 'cpp', cxx: 'cpp', hpp: 'cpp', h: 'c',
  rs: 'rust', rb: 'ruby', yml: 'yaml', md: 'markdown', html: 'xml', xhtml: 'xml', svg: 'xml',
  kt: 'kotlin', kts: 'kotlin', golang: 'go', ps1: 'powershell', tex: 'latex', jsonc: 'json',
  dockerfile: 'dockerfile', docker: 'dockerfile', make: 'makefile', mk: 'makefile', objc: 'objectivec',
  ex: 'elixir', exs: 'elixir', erl: 'erlang', hs: 'haskell', pl: 'perl', proto: 'protobuf', vue: 'xml',
};

let api: HLJSApi | null = null;
let loading: Promise<HLJSApi> | null = null;
const unavailable = new Set<string>();
const pending = new Map<string, Promise<void>>();

function grammarName(lang: string): string {
  const l = lang.toLowerCase();
  return ALIASES[l] ?? l;
}

/** Loads the core and the bundled grammars once. */
export function loadHighlighter(): Promise<HLJSApi> {
  loading ??= Promise.all([
    import('highlight.js/lib/core'),
    import('highlight.js/lib/languages/bash'),
    import('highlight.js/lib/languages/c'),
    import('highlight.js/lib/languages/cpp'),
    import('highlight.js/lib/languages/csharp'),
    import('highlight.js/lib/languages/javascript'),
    import('highlight.js/lib/languages/json'),
    import('highlight.js/lib/languages/python'),
    import('highlight.js/lib/languages/typescript'),
  ]).then(([core, ...langs]) => {
    const hljs = core.default;
    const names = ['bash', 'c', 'cpp', 'csharp', 'javascript', 'json', 'python', 'typescript'];
    langs.forEach((l, i) => hljs.registerLanguage(names[i]!, l.default));
    api = hljs;
    return hljs;
  });
  return loading;
}

export type Highlighted =
  | { kind: 'html'; html: string }
  /** No grammar of that name exists (or it failed to load): show the code plain. */
  | { kind: 'plain' }
  /** The core or the grammar is not loaded yet. */
  | { kind: 'later'; load: () => Promise<void> };

/** Highlights code in a language as HTML, when the grammar is at hand. */
export function highlight(code: string, lang: string): Highlighted {
  const name = grammarName(lang);
  if (!name || unavailable.has(name)) return { kind: 'plain' };
  if (!api) return { kind: 'later', load: () => loadHighlighter().then(() => {}) };
  if (!api.getLanguage(name)) {
    if (!GRAMMARS[grammarFile(name)]) return { kind: 'plain' };
    return { kind: 'later', load: () => loadGrammar(name) };
  }
  try {
    return { kind: 'html', html: api.highlight(code, { language: name, ignoreIllegals: true }).value };
  } catch {
    return { kind: 'plain' };
  }
}

function loadGrammar(name: string): Promise<void> {
  let p = pending.get(name);
  if (!p) {
    const file = GRAMMARS[grammarFile(name)];
    p = (file ? file() : Promise.reject(new Error('no grammar')))
      .then((grammar) => api?.registerLanguage(name, grammar))
      .catch(() => void unavailable.add(name));
    pending.set(name, p);
  }
  return p;
}
