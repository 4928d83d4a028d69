import { describe, expect, it } from 'vitest';
import { captureAnchor } from './capture';
import { drawHighlights, labelQuote, unwrapHighlights } from './marks';
import { selectionMarkdown } from './selectionMarkdown';

function page(html: string): HTMLElement {
  document.body.innerHTML = `<div id="outside">elsewhere text</div><article id="root">${html}</article>`;
  return document.getElementById('root')!;
}

/** A range from the `from`-th character of the first text node holding `a` to the `to`-th of the one holding `b`. */
function rangeOf(root: Element, a: string, from: number, b: string, to: number): Range {
  const find = (s: string) => {
    const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) if ((n as Text).data.includes(s)) return n as Text;
    throw new Error(`no text ${s}`);
  };
  const r = document.createRange();
  const sa = find(a);
  const sb = find(b);
  r.setStart(sa, sa.data.indexOf(a) + from);
  r.setEnd(sb, sb.data.indexOf(b) + to);
  void root;
  return r;
}

const marks = { marks: 'mark.varzo-annot' };

describe('capturing an anchor from a selection', () => {
  const long = 'x'.repeat(401);
  it.each([
    ['outside the body', '<p>inside</p>', ['elsewhere', 0, 'inside', 3], 'outside'],
    ['only blanks', '<p>one   two</p>', ['one   two', 3, 'one   two', 6], 'empty'],
    ['401 characters', `<p>${long}</p>`, [long, 0, long, 401], 'tooLong'],
    ['touching a highlight', '<p>plain <mark class="varzo-annot">marked</mark> after</p>', ['plain', 0, 'after', 3], 'overlap'],
    ['inside a highlight', '<p>plain <mark class="varzo-annot">marked</mark> after</p>', ['marked', 1, 'marked', 4], 'overlap'],
    ['ending in a code block', '<p>text</p><pre><code>code here</code></pre>', ['code here', 0, 'code here', 4], 'opaque'],
    ['in a reference mark', '<p>text<sup data-varzo-nosource="">[1] cite</sup></p>', ['[1] cite', 0, '[1] cite', 3], 'opaque'],
    ['across a bold word', '<p>one <strong>bold</strong> two</p>', ['one', 0, 'two', 3], 'crossFormat'],
    ['from a paragraph into a list item', '<p>para text</p><ul><li>item text</li></ul>', ['para', 0, 'item', 4], 'crossBlock'],
  ] as const)('%s is refused', (_name, html, [a, from, b, to], reason) => {
    const root = page(html);
    expect(captureAnchor(rangeOf(root, a, from, b, to), root, marks)).toEqual({ ok: false, reason });
  });

  it('takes the quote with 30 characters of its node on either side, whitespace collapsed', () => {
    const text = 'A long opening that runs past thirty characters before   the   model   and a closing that also runs on for a while.';
    const root = page(`<p>${text}</p>`);
    const r = rangeOf(root, 'the   model', 0, 'the   model', 'the   model'.length);
    expect(captureAnchor(r, root, marks)).toEqual({
      ok: true,
      anchor: { quote: 'the model', prefix: ' past thirty characters before', suffix: 'and a closing that also runs o' },
    });
  });

  it('accepts 400 characters and a drag that stops at the start of the next paragraph', () => {
    const ok = 'y'.repeat(400);
    const root = page(`<p>${ok}</p><p>next</p>`);
    const r = document.createRange();
    r.setStart(root.querySelector('p')!.firstChild!, 0);
    r.setEnd(root.querySelectorAll('p')[1]!.firstChild!, 0);
    const got = captureAnchor(r, root, marks);
    expect(got.ok && got.anchor.quote.length).toBe(400);
  });
});

describe('drawing highlights into rendered text', () => {
  const label = (q: string) => `open ${q}`;
  it('marks the occurrence whose context matches best, within one text node, with its pin', () => {
    const root = page('<p>the model here, then the model again, and finally the model there.</p>');
    const drawn = new Map<string, number>();
    const ids = drawHighlights(root, [{ id: 'h', quote: 'the model', prefix: 'again, and finally', suffix: 'there', color: 'sage', note: 'n' }], { drawn, block: 3, label });
    expect(ids).toEqual(['h']);
    const mark = root.querySelector('mark.varzo-annot')!;
    expect(mark.previousSibling!.textContent).toBe('the model here, then the model again, and finally ');
    expect(mark.getAttribute('data-annot-color')).toBe('sage');
    expect(mark.getAttribute('role')).toBe('button');
    expect(mark.nextElementSibling?.className).toBe('varzo-annot-pin');
    expect(drawn.get('h')).toBe(3);
    // a second block of the same rendering does not draw it again
    expect(drawHighlights(root, [{ id: 'h', quote: 'the model', prefix: '', suffix: '', color: null, note: '' }], { drawn, block: 4, label })).toEqual([]);
  });

  it('finds a quote across a line break and a run of blanks in the rendered text', () => {
    const root = page('<p>before the\n   model   is here</p><p>model is</p>');
    drawHighlights(root, [{ id: 'w', quote: 'the model is', prefix: 'before', suffix: 'here', note: '' }], { drawn: new Map(), block: 0, label });
    expect(root.querySelector('mark')!.textContent).toBe('the\n   model   is');
  });

  it('skips code blocks, formulas and existing highlights; no pin for a blank note; labels cut at 60', () => {
    const quote = 'word '.repeat(15).trim();
    const root = page(`<pre><code>${quote}</code></pre><p>${quote}</p>`);
    drawHighlights(root, [{ id: 'a', quote, prefix: '', suffix: '', color: 'bogus', note: '  ' }], { drawn: new Map(), block: 0, label });
    const mark = root.querySelector('mark')!;
    expect(mark.closest('p')).not.toBeNull();
    expect(mark.getAttribute('data-annot-color')).toBe('powder');
    expect(mark.getAttribute('aria-label')).toBe(`open ${quote.slice(0, 60)}...`);
    expect(root.querySelector('.varzo-annot-pin')).toBeNull();
    expect(labelQuote('short')).toBe('short');
  });

  it('draws many highlights of one node without losing text', () => {
    const root = page('<p>alpha beta gamma delta</p>');
    const hs = ['alpha', 'gamma', 'delta', 'beta'].map((q) => ({ id: q, quote: q, prefix: '', suffix: '', color: null, note: '' }));
    expect(drawHighlights(root, hs, { drawn: new Map(), block: 0, label }).sort()).toEqual(['alpha', 'beta', 'delta', 'gamma']);
    expect(root.textContent).toBe('alpha beta gamma delta');
    expect([...root.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['alpha', 'beta', 'gamma', 'delta']);
  });

  it('takes marks and pins out again, each paragraph one text node as before, and draws anew', () => {
    const root = page('<p>alpha beta gamma</p><p>delta <em>epsilon</em> zeta</p>');
    const hs = [
      { id: 'b', quote: 'beta', prefix: '', suffix: '', color: null, note: 'n' },
      { id: 'z', quote: 'zeta', prefix: '', suffix: '', color: null, note: '' },
    ];
    drawHighlights(root, hs, { drawn: new Map(), block: 0, label });
    unwrapHighlights(root);
    expect(root.querySelector('mark, .varzo-annot-pin')).toBeNull();
    const [first, second] = root.querySelectorAll('p');
    expect([...first!.childNodes].map((n) => n.textContent)).toEqual(['alpha beta gamma']);
    expect([...second!.childNodes].map((n) => n.textContent)).toEqual(['delta ', 'epsilon', ' zeta']);
    expect(drawHighlights(root, hs, { drawn: new Map(), block: 0, label })).toEqual(['b', 'z']);
  });
});

describe('the Markdown of a selection', () => {
  it('writes formulas, tables, lists, code, headings and images back as Markdown', () => {
    const root = page(
      '<h2>Head</h2><p>See <strong>this</strong> and <code>x()</code> with <span class="katex"><span class="katex-mathml"><math><semantics><annotation encoding="application/x-tex">a^2</annotation></semantics></math></span><span class="katex-html">a2</span></span>.</p>' +
        '<ul><li>one</li><li>two</li></ul><table><tr><th>k</th><th>v</th></tr><tr><td>a|b</td><td>2</td></tr></table>' +
        '<pre><code class="language-js">let x = 1;</code></pre><p><img src="https://example.org/i.png" alt="pic"><img src="data:image/png;base64,AAAA" alt="inline"></p><hr>',
    );
    const r = document.createRange();
    r.setStartBefore(root.firstChild!);
    r.setEndAfter(root.lastChild!);
    const md = selectionMarkdown(r);
    expect(md.text).toBe(
      '## Head\n\nSee **this** and `x()` with $a^2$.\n\n- one\n- two\n\n| k | v |\n| --- | --- |\n| a\\|b | 2 |\n\n```js\nlet x = 1;\n```\n\n![pic](https://example.org/i.png)inline\n\n---',
    );
    expect(md.images).toEqual(['https://example.org/i.png']);
  });

  it('keeps a selection inside one code block fenced', () => {
    const root = page('<pre><code>line one\nline two</code></pre>');
    const text = root.querySelector('code')!.firstChild as Text;
    const r = document.createRange();
    r.setStart(text, 5);
    r.setEnd(text, 13);
    expect(selectionMarkdown(r).text).toBe('```\none\nline\n```');
  });
});
