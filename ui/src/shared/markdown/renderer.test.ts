// @vitest-environment jsdom
// (happy-dom's tree walker drops the first node of a fragment, which DOMPurify relies on.)
import { describe, expect, it, vi } from 'vitest';
import { prepareSource, renderMarkdown, renderMarkdownNodes } from './renderer';
import { renderMarkdownDom } from './elements';
import { SVG_LIMIT } from './figures';
import { expectInert, UNSAFE } from './testing/unsafe';

const dom = (html: string) => {
  const el = document.createElement('div');
  el.innerHTML = html;
  return el;
};
// Every case is rendered every way: the sanitised nodes and those made from the tokens must be the HTML's, to the letter.
const render = async (text: string, options?: Parameters<typeof renderMarkdown>[1]) => {
  const el = dom(await renderMarkdown(text, options));
  for (const nodes of [await renderMarkdownNodes(text, options), await renderMarkdownDom(text, options)]) {
    const box = document.createElement('div');
    box.replaceChildren(nodes);
    expect(box.innerHTML).toBe(el.innerHTML);
  }
  return el;
};
const wikiLink = () => ({ className: 'md-wikilink-new' });

describe('callouts', () => {
  it.each([
    ['> [!warning] Mind\n> body', 'sand', 'Mind', 'div'],
    ['> [!warning]\n> body', 'sand', 'Warning', 'div'],
    ['> [!FAQ] Asked\n> body', 'sand', 'Asked', 'div'],
    ['> [!example]\n> body', 'violet', 'Example', 'div'],
    ['> [!cite]\n> body', 'gray', 'Cite', 'div'],
    ['> [!bug]\n> body', 'red', 'Bug', 'div'],
    ['> [!done]\n> body', 'green', 'Done', 'div'],
    ['> [!whatever]\n> body', 'blue', 'Whatever', 'div'],
    ['> [!tip]- Folded\n> body', 'green', 'Folded', 'details'],
    ['> [!tip]+\n> body', 'green', 'Tip', 'details'],
  ])('%j is a %s callout titled %s', async (text, colour, title, tag) => {
    const el = await render(text);
    const box = el.querySelector('.md-callout')!;
    expect(box.tagName.toLowerCase()).toBe(tag);
    expect(box.classList).toContain(`md-callout-${colour}`);
    expect(box.querySelector('.md-callout-title')!.textContent).toBe(title);
    expect(box.querySelector('.md-callout-body')!.textContent!.trim()).toBe('body');
    expect(el.querySelector('blockquote')).toBeNull();
  });

  it('folds open with "+" and closed with "-"', async () => {
    expect((await render('> [!note]+ A\n> x')).querySelector('details')!.hasAttribute('open')).toBe(true);
    expect((await render('> [!note]- A\n> x')).querySelector('details')!.hasAttribute('open')).toBe(false);
  });

  it('keeps the type as data-callout and gives a folded toggle without title no title', async () => {
    const el = await render('> [!toggle]-\n> hidden');
    expect(el.querySelector('.md-callout')!.getAttribute('data-callout')).toBe('toggle');
    expect(el.querySelector('summary')!.textContent).toBe('');
  });

  it.each(['> [!note]x\n> body', '> [note]\n> body', '> [! note]\n> body'])('%j stays a quote', async (text) => {
    const el = await render(text);
    expect(el.querySelector('blockquote')).not.toBeNull();
    expect(el.querySelector('.md-callout')).toBeNull();
  });

  it('renders Markdown in the title and nests callouts', async () => {
    const el = await render('> [!note] **Big** idea\n> > [!tip]\n> > inner');
    expect(el.querySelector('.md-callout-title strong')!.textContent).toBe('Big');
    expect(el.querySelector('.md-callout .md-callout .md-callout-title')!.textContent).toBe('Tip');
  });
});

describe('marks', () => {
  it.each([
    ['==a==', ['a']],
    ['x ==two words== y', ['two words']],
    ['a==b==c', ['b']],
    ['===b===', []],
    ['====', []],
    ['== c==', []],
    ['==d ==', []],
    ['==open only', []],
    ['`==code==`', []],
    ['$==x==$', []],
    ['==one== and ==two==', ['one', 'two']],
  ])('%j marks %j', async (text, marked) => {
    const el = await render(text);
    expect([...el.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(marked);
  });

  it('may enclose other inline elements', async () => {
    const el = await render('==**bold** and `code`==');
    expect(el.querySelector('mark strong')!.textContent).toBe('bold');
    expect(el.querySelector('mark code')!.textContent).toBe('code');
  });

  it('leaves an unclosed "==" as text', async () => {
    expect((await render('a ==b')).textContent!.trim()).toBe('a ==b');
  });
});

describe('emphasis next to CJK characters', () => {
  it.each([
    ['中文**强调**中文', 'strong', '强调'],
    ['中*文*字', 'em', '文'],
    ['中_文_字', 'em', '文'],
    ['**该星号不会被识别，而是直接显示。**这是', 'strong', '该星号不会被识别，而是直接显示。'],
    ['日本語**「強調」**です', 'strong', '「強調」'],
    ['全角（**括弧**）です', 'strong', '括弧'],
    ['한국어**강조**입니다', 'strong', '강조'],
  ])('%j has <%s>%s', async (text, tag, inner) => {
    expect((await render(text)).querySelector(tag)?.textContent).toBe(inner);
  });

  it('keeps CommonMark where no CJK is involved', async () => {
    expect((await render('snake_case_word')).querySelector('em')).toBeNull();
    expect((await render('a * b * c')).querySelector('em')).toBeNull();
  });
});

describe('math', () => {
  it.each([
    ['$5 and $6', 0],
    ['costs $5, or $ 6$', 0],
    ['$a$', 1],
    ['$ a$', 0],
    ['$a $', 0],
    ['\\$a$', 0],
    ['x $$a$$ y', 1],
    ['`$a$`', 0],
    ['$a$ and $b$', 2],
    ['$$$a$', 0],
  ])('%j holds %i inline formulas', async (text, count) => {
    expect((await render(text)).querySelectorAll('.md-math .katex').length).toBe(count);
  });

  it.each([
    ['$$\nx^2\n$$', 'x^2'],
    ['$$x^2$$', 'x^2'],
    ['> $$\n> y\n> $$', 'y'],
  ])('%j is a display formula', async (text, tex) => {
    const el = await render(text);
    const block = el.querySelector('.md-math-display')!;
    expect(block.querySelector('.katex-display')).not.toBeNull();
    expect(block.querySelector('annotation')!.textContent).toBe(tex);
  });

  it('leaves an unclosed "$$" block as text', async () => {
    const el = await render('$$\nx^2');
    expect(el.querySelector('.md-math')).toBeNull();
    expect(el.textContent).toContain('x^2');
  });

  it('renders errors instead of throwing', async () => {
    const el = await render('$\\frac{1}{$ and $\\undefinedmacro$');
    expect(el.querySelectorAll('.katex-error').length).toBeGreaterThan(0);
  });

  it('reads \\[…\\] as display and \\(…\\) as inline math', async () => {
    const el = await render('Inline \\( x + 1 \\) here.\n\n\\[\n\\sum_i i\n\\]');
    expect(el.querySelector('p .md-math annotation')!.textContent).toBe('x + 1');
    expect(el.querySelector('.md-math-display annotation')!.textContent).toBe('\\sum_i i');
  });

  it('leaves \\[ in code and escaped backslashes alone', async () => {
    const el = await render('`\\[a\\]` and \\\\[b\\\\]\n\n```\n\\[c\\]\n```');
    expect(el.querySelector('.md-math')).toBeNull();
  });
});

describe('source offsets', () => {
  const offsets = async (text: string, selector: string) =>
    [...(await render(text)).querySelectorAll(selector)].map((e) => Number(e.getAttribute('data-src')));

  it('point at the start of each block in the source', async () => {
    const text = '# Title\n\npara\n\n- a\n- b\n\n| h |\n|---|\n| c |\n\n---\n\n```\ncode\n```';
    expect(await offsets(text, 'h1, p, li, tr, hr, pre')).toEqual([0, 9, 15, 19, 24, 36, 43, 48]);
  });

  it('end at the end of the last line of each block', async () => {
    const text = '# Title\n\npara\nline two\n\n- a\n- b\n\n```\ncode\n```';
    const el = await render(text, { base: 5 });
    const ends = [...el.querySelectorAll('h1, p, ul, pre')].map((e) => text.slice(Number(e.getAttribute('data-src')) - 5, Number(e.getAttribute('data-src-end')) - 5));
    expect(ends).toEqual(['# Title', 'para\nline two', '- a\n- b', '```\ncode\n```']);
  });

  it('stay in the source after \\[…\\] was rewritten', async () => {
    const text = 'Before \\[a\\] after\n\nNext paragraph';
    expect(await offsets(text, 'p, .md-math-display')).toEqual([0, 7, 12, text.indexOf('Next')]);
    const display = await offsets('x\n\n\\[\na\n\\]\n\ny', '.md-math-display, p');
    expect(display).toEqual([0, 3, 12]);
  });

  it('count the carriage returns of CRLF text', async () => {
    const text = 'a\r\n\r\nb\r\n\r\n- c';
    expect(await offsets(text, 'p, li')).toEqual([0, 5, 10]);
  });

  it('mark images at their own start and add the base offset', async () => {
    const el = await render('x\n\ntext ![a](a.png) more', { base: 100, imageHook: true });
    expect(el.querySelector('.md-container')!.getAttribute('data-src')).toBe('103');
    expect(el.querySelector('.md-image')!.getAttribute('data-src')).toBe(String(100 + 3 + 5));
  });

  it('maps prepared offsets back through every rewrite', () => {
    const src = 'a\r\n\\(x\\) \\[y\\]\r\nz';
    const p = prepareSource(src);
    expect(p.text).toBe('a\n$x$ \n$$\ny\n$$\nz');
    expect(src[p.toSource(p.text.indexOf('x'))]).toBe('x');
    expect(src[p.toSource(p.text.indexOf('y'))]).toBe('y');
    expect(src[p.toSource(p.text.indexOf('z'))]).toBe('z');
  });
});

describe('svg figures', () => {
  const svg = '<svg viewBox="0 0 40 20"><title>Box</title><rect width="5" height="5"/></svg>';

  it('become an image of the SVG text, sized by its viewBox and named by its title', async () => {
    const img = (await render(svg)).querySelector('figure.md-figure img')!;
    const src = img.getAttribute('src')!;
    expect(src.startsWith('data:image/svg+xml;base64,')).toBe(true);
    const decoded = new TextDecoder().decode(Uint8Array.from(atob(src.split(',')[1]!), (c) => c.charCodeAt(0)));
    expect(decoded).toContain('xmlns="http://www.w3.org/2000/svg"');
    expect(img.getAttribute('alt')).toBe('Box');
    expect(img.getAttribute('width')).toBe('40');
  });

  it('render the same from an "svg" code block', async () => {
    expect((await render('```svg\n' + svg + '\n```')).querySelector('figure.md-figure img')).not.toBeNull();
  });

  it.each([
    ['over 256 KiB', `<svg><desc>${'x'.repeat(SVG_LIMIT)}</desc></svg>`],
    ['with a DOCTYPE', '```svg\n<!DOCTYPE svg><svg></svg>\n```'],
    ['that does not parse', '```svg\n<svg><g></svg>\n```'],
    ['whose root is not svg', '```svg\n<html xmlns="http://www.w3.org/2000/svg"></html>\n```'],
  ])('are refused %s, with the message and the source', async (_what, text) => {
    const el = await render(text);
    expect(el.querySelector('img')).toBeNull();
    expect(el.querySelector('.md-figure-error')!.hasAttribute('data-varzo-nosource')).toBe(true);
    expect(el.querySelector('.md-figure-source')).not.toBeNull();
  });

  it('need the whole element in one block', async () => {
    expect((await render('<svg>\n\n</svg>')).querySelector('img')).toBeNull();
  });
});

describe('raw HTML and unsafe targets', () => {
  it.each(UNSAFE)('%j renders nothing that can run', async (text) => {
    for (const options of [{}, { wikiLink, imageHook: true }]) expectInert(await render(text, options));
  });

  it('shows raw HTML as text', async () => {
    const el = await render('<b>bold</b> <img src=x onerror=alert(1)>');
    expect(el.querySelector('b, img')).toBeNull();
    expect(el.textContent).toContain('<b>bold</b>');
  });

  it('keeps http(s), mailto and relative targets, opening the web in a new browsing context', async () => {
    const el = await render('[w](https://e.com) [v](www.e.com/p) [m](mailto:a@b.c) [r](notes/a%20b.md) [f](file:///etc/passwd)');
    const links = [...el.querySelectorAll('a')].map((a) => [a.getAttribute('href'), a.getAttribute('target')]);
    expect(links).toEqual([
      ['https://e.com', '_blank'],
      ['https://www.e.com/p', '_blank'],
      ['mailto:a@b.c', null],
      ['notes/a%20b.md', null],
      [null, null],
    ]);
    expect(el.querySelector('a[target]')!.getAttribute('rel')).toBe('noopener noreferrer');
  });
});

describe('wiki links', () => {
  it('stay text without a hook', async () => {
    const el = await render('see [[Plan]]');
    expect(el.querySelector('a')).toBeNull();
    expect(el.textContent).toContain('[[Plan]]');
  });

  it('become links with the look the hook gives, target, heading and label', async () => {
    const looks: unknown[] = [];
    const el = await render('[[work/Idea|the idea]] [[Plan#Goals]] [[ Spaced ]]', {
      wikiLink: (ref) => {
        looks.push(ref);
        return { className: ref.target === 'Plan' ? 'md-wikilink-new' : undefined, title: ref.target };
      },
    });
    const links = [...el.querySelectorAll('a.md-wikilink')];
    expect(links.map((a) => [a.getAttribute('data-wiki-target'), a.textContent])).toEqual([
      ['work/Idea', 'the idea'],
      ['Plan', 'Plan › Goals'],
      ['Spaced', 'Spaced'],
    ]);
    expect(links[1]!.classList).toContain('md-wikilink-new');
    expect(links[1]!.getAttribute('data-wiki-heading')).toBe('Goals');
    // Asked once for each link in each of the three renderings.
    expect(looks).toHaveLength(9);
  });

  it.each(['`[[Plan]]`', '| a |\n|---|\n| [[Plan]] |', '```\n[[Plan]]\n```', '[[a]b]]', '[[]]'])('%j is not a link', async (text) => {
    expect((await render(text, { wikiLink })).querySelector('a.md-wikilink')).toBeNull();
  });
});

describe('images, tasks, tables, footnotes and code', () => {
  it('draws a paragraph with an image as a container, with placeholders for the host', async () => {
    const el = await render('![alt text](pics/a%20b.png "T")', { imageHook: true });
    const ph = el.querySelector('div.md-container > span.md-image')!;
    expect(ph.getAttribute('data-varzo-image')).toBe('pics/a%20b.png');
    expect(ph.getAttribute('data-alt')).toBe('alt text');
    expect(el.querySelector('p')).toBeNull();
  });

  it('without the hook draws only images with safe addresses', async () => {
    const el = await render('![a](https://e.com/a.png) ![b](file:///tmp/b.png)');
    expect([...el.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual(['https://e.com/a.png']);
  });

  it('turns task items into checkboxes', async () => {
    const el = await render('- [ ] one\n- [x] two\n- [y] three');
    expect([...el.querySelectorAll('input.md-task-box')].map((i) => (i as HTMLInputElement).checked)).toEqual([false, true]);
    expect(el.querySelectorAll('li.md-task')).toHaveLength(2);
  });

  it('has GitHub tables, strikethrough, autolinks and footnotes', async () => {
    const el = await render('| a | b |\n|:-:|--:|\n| 1 | 2 |\n\n~~gone~~ https://e.com x[^1]\n\n[^1]: note');
    expect(el.querySelector('th')!.getAttribute('style')).toContain('center');
    expect(el.querySelector('s')!.textContent).toBe('gone');
    expect(el.querySelector('a[href="https://e.com"]')).not.toBeNull();
    expect(el.querySelector('.footnotes li')!.textContent).toContain('note');
  });

  it('highlights bundled languages at once and others after loading them', async () => {
    const el = await render('```python\ndef f(): pass\n```\n\n```rust\nfn main() {}\n```\n\n```nosuchlang\nx\n```');
    const [py, rs, none] = [...el.querySelectorAll('pre code')];
    expect(py!.querySelector('.hljs-keyword')!.textContent).toBe('def');
    expect(rs!.querySelector('.hljs-keyword')!.textContent).toBe('fn');
    expect(none!.innerHTML).toBe('x\n');
  });

  it.each(['mermaid', 'animation'])('never highlights %s blocks', async (lang) => {
    const el = await render('```' + lang + '\nfunction f() {}\n```');
    expect(el.querySelector('.hljs-keyword')).toBeNull();
    expect(el.textContent).toContain('function f() {}');
  });

  it('leaves mermaid to the view as a figure with its source', async () => {
    const el = await render('```mermaid\ngraph TD; A-->B\n```');
    expect(el.querySelector('figure.md-diagram[data-diagram="mermaid"] code')!.textContent).toBe('graph TD; A-->B\n');
  });
});

describe('loading', () => {
  it('gives tokens and nodes from them once the parser is loaded, and HTML only once the sanitiser is too', async () => {
    vi.resetModules();
    const fresh = await import('./renderer');
    const fromTokens = await import('./elements');
    expect(fromTokens.renderDomNow('*a*')).toBeNull();
    await fresh.loadTokenizer();
    expect(fresh.parseNow('*a*')!.tokens.length).toBeGreaterThan(0);
    expect(fresh.renderNow('*a*')).toBeNull();
    expect(fresh.renderNodesNow('*a*')).toBeNull();
    expect(fromTokens.renderDomNow('*a*')!.nodes.firstElementChild!.outerHTML).toBe('<p data-src="0" data-src-end="3"><em>a</em></p>');
    await fresh.loadRenderer();
    expect(fresh.renderNow('*a*')!.html).toBe('<p data-src="0" data-src-end="3"><em>a</em></p>\n');
  });
});
