// @vitest-environment jsdom
import { createElement, Fragment, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { renderElementsNow, safeUrl, type ElementOptions } from './elements';
import { expectInert, UNSAFE } from './testing/unsafe';
import { loadRenderer, renderMarkdown } from './renderer';

async function elements(text: string, options: ElementOptions = {}): Promise<HTMLElement> {
  await loadRenderer();
  let r = renderElementsNow(text, options)!;
  for (let round = 0; r.needs.length && round < 3; round++) {
    await Promise.all(r.needs.map((load) => load()));
    r = renderElementsNow(text, options)!;
  }
  return mount(r.nodes);
}

function mount(nodes: ReactNode[]): HTMLElement {
  const el = document.createElement('div');
  const root = createRoot(el);
  flushSync(() => root.render(createElement(Fragment, null, ...nodes)));
  return el;
}

const TABLE_PARTS = new Set(['TABLE', 'THEAD', 'TBODY', 'TR']);
/** A tree as text: attributes sorted, styles without blanks, whitespace between table parts dropped. */
function shape(node: Node): string {
  if (node.nodeType === 3) return JSON.stringify((node as Text).data);
  const el = node as Element;
  const attrs = [...el.attributes]
    .map((a) => `${a.name}=${JSON.stringify(a.name === 'style' ? a.value.replace(/\s|;$/g, '') : a.value)}`)
    .sort()
    .join(' ');
  const kids = [...el.childNodes].filter((c) => !(TABLE_PARTS.has(el.tagName) && c.nodeType === 3 && !(c as Text).data.trim()));
  return `<${el.tagName.toLowerCase()}${attrs ? ' ' + attrs : ''}>${kids.map(shape).join('')}</${el.tagName.toLowerCase()}>`;
}

const html = async (text: string, options: ElementOptions = {}) => {
  const el = document.createElement('div');
  el.innerHTML = await renderMarkdown(text, options);
  return el;
};

const wikiLink = () => ({ className: 'md-wikilink-new', title: 'T"<' });

describe('elements from tokens', () => {
  it('are the same tree as the HTML renderer draws', async () => {
    const corpus = [
      'Plain *em* **strong** ~~gone~~ `code` ==marked== text\nsoft  \nhard',
      '# H1\n\n## H2 with `code`\n\n###### H6\n\n---\n\n> quote\n> > nested',
      '- a\n- b\n  - c\n\n1. one\n2. two\n\n3) x\n\n- loose\n\n- list',
      '- [ ] one\n- [x] two\n- [y] three',
      '| a | b | c |\n|:-:|--:|:--|\n| 1 | `2` | [x](https://e.com) |',
      '> [!note] Title *here*\n> body\n\n> [!tip]- Folded\n> body\n\n> [!toggle]+\n> x\n\n> [!warning]\n> > [!bug] inner\n> > y',
      '$x^2$ and $$y$$ inline\n\n$$\n\\frac{a}{b}\n$$\n\n$$ z $$\n\n\\[ w \\] and \\(v\\)',
      '```python\ndef f(): pass\n```\n\n```rust\nfn main() {}\n```\n\n```\nplain <b>\n```\n\n    indented code\n\n```nosuchlang\nx\n```',
      '```mermaid\ngraph TD; A-->B\n```\n\n```animation\n<p>x</p>\n```\n\n```svg\n<svg viewBox="0 0 10 10"><title>T</title></svg>\n```\n\n```svg\nnot svg\n```',
      '<svg viewBox="0 0 500 300"><rect width="5" height="5"/></svg>',
      '![alt *text*](pics/a%20b.png "T") and ![b](file:///tmp/b.png) ![](https://e.com/c.png)',
      '[w](https://e.com) [v](www.e.com/p) [m](mailto:a@b.c) [r](notes/a%20b.md) [f](file:///etc/passwd) <https://auto.example> https://bare.example',
      'x[^1] and y[^1] and z[^2]\n\n[^1]: note *one*\n[^2]: two\n\n    more',
      'Entities &amp; &copy; &#35; \\*escaped\\* <b>raw</b> <!-- c -->\n\n<div>block</div>',
      'see [[Plan]] [[work/Idea|the idea]] [[Plan#Goals]]',
      '中文**强调**文字 and ==标记==',
    ];
    for (const text of corpus) {
      for (const options of [{}, { wikiLink, imageHook: true, base: 7 }]) {
        expect(shape(await elements(text, options)), text).toBe(shape(await html(text, options)));
      }
    }
  });

  it.each(UNSAFE)('%j renders nothing that can run, as in the HTML renderer', async (text) => {
    for (const options of [{}, { wikiLink, imageHook: true }]) {
      const el = await elements(text, options);
      expectInert(el);
      expect(shape(el)).toBe(shape(await html(text, options)));
    }
  });

  it.each([
    ['paragraph', 'a', 'p[data-src="0"][data-src-end="1"]'],
    ['heading', '### h', 'h3[data-src]'],
    ['emphasis, strong, strikethrough, mark', '*a* **b** ~~c~~ ==d==', 'p > em + strong + s + mark'],
    ['inline code', '`x`', 'p > code'],
    ['hard break', 'a  \nb', 'p > br'],
    ['quote', '> q', 'blockquote > p'],
    ['lists with a start', '3. a\n4. b', 'ol[start="3"] > li'],
    ['rule', '---', 'hr[data-src]'],
    ['table with alignment', '| a |\n|--:|\n| 1 |', 'table > thead > tr > th[style]'],
    ['link to the web', '[a](https://e.com)', 'a[href="https://e.com"][target="_blank"][rel="noopener noreferrer"]'],
    ['link without address', '[a](file:///x)', 'a:not([href])'],
    ['image', '![a](https://e.com/a.png "t")', 'div.md-container > img[src="https://e.com/a.png"][alt="a"][title="t"][data-src]'],
    ['task box', '- [x] t', 'li.md-task > input.md-task-box[type="checkbox"][disabled][checked]'],
    ['callout', '> [!tip] T\n> b', 'div.md-callout.md-callout-green[data-callout="tip"] > div.md-callout-title + div.md-callout-body > p'],
    ['folding callout', '> [!faq]+ Q\n> b', 'details.md-callout[open] > summary.md-callout-title + div.md-callout-body'],
    ['inline formula', '$x$', 'p > span.md-math > .katex'],
    ['display formula', '$$\nx\n$$', 'div.md-math.md-math-display[data-src] > .katex-display'],
    ['highlighted code', '```js\nlet a\n```', 'pre.md-code > code.hljs.language-js > span.hljs-keyword'],
    ['indented code', '    x', 'pre.md-code > code'],
    ['diagram', '```mermaid\ngraph TD\n```', 'figure.md-diagram[data-diagram="mermaid"] > pre.md-figure-source > code'],
    ['interactive content', '```animation\n<p>x</p>\n```', 'figure.md-animation > pre.md-figure-source > code'],
    ['SVG figure', '```svg\n<svg viewBox="0 0 900 100"></svg>\n```', 'figure.md-figure > img[src^="data:image/svg+xml;base64,"][width="900"]'],
    ['failed SVG figure', '```svg\n<svg\n```', 'figure.md-figure-failed > div.md-figure-error[data-varzo-nosource] + pre'],
    ['footnotes', 'a[^1]\n\n[^1]: n', 'sup.footnote-ref > a[href="#fn1"]#fnref1'],
    ['footnote list', 'a[^1]\n\n[^1]: n', 'section.footnotes > ol.footnotes-list > li#fn1.footnote-item a.footnote-backref[href="#fnref1"]'],
  ])('draw %s', async (_kind, text, selector) => {
    expect((await elements(text)).querySelector(selector)).not.toBeNull();
  });

  it('keep raw HTML as text and the engines\' markup only in their leaves', async () => {
    const el = await elements('<b>x</b> $\\alpha$\n\n```js\n"<b>"\n```');
    expect(el.querySelector('b')).toBeNull();
    expect(el.querySelector('p')!.firstChild!.textContent).toBe('<b>x</b> ');
    expect(el.querySelector('code .hljs-string')!.textContent).toBe('"<b>"');
  });

  it.each([
    ['https://e.com/a', false, true],
    ['mailto:a@b.c', false, true],
    ['notes/a.md', false, true],
    ['#part', false, true],
    ['/node/n_1', false, true],
    ['javascript:alert(1)', false, false],
    ['java\tscript:alert(1)', false, false],
    ['\u0000javascript:alert(1)', false, false],
    [' JAVASCRIPT:alert(1)', false, false],
    ['vbscript:x', false, false],
    ['file:///etc/passwd', false, false],
    ['data:text/html,<script>', false, false],
    ['data:image/png;base64,AAAA', false, false],
    ['data:image/png;base64,AAAA', true, true],
    ['data:text/html,x', true, false],
  ])('filter the address %j (image %s): kept %s', (url, image, kept) => {
    expect(safeUrl(url, image)).toBe(kept ? url : null);
  });

  it('hand each text run to the transform with the tags it is inside, and draw what it answers', async () => {
    const runs: [string, string][] = [];
    const el = await elements('Aa *Bb* [Cc](x)\nDd\n\n## Ee\n\n`Ff` ```Gg```', {
      transform: (text, open) => {
        runs.push([text, open.join('>')]);
        return text.includes('Bb') ? [createElement('i', { key: 'i' }, 'made')] : null;
      },
    });
    expect(runs).toEqual([
      ['Aa ', 'p'],
      ['Bb', 'p>em'],
      ['Cc', 'p>a'],
      ['\nDd', 'p'],
      ['Ee', 'h2'],
    ]);
    expect(el.querySelector('em > i')!.textContent).toBe('made');
  });
});
