import { describe, expect, it } from 'vitest';
import { carryBlockChange, deleteElement, isWindowPage, setsOwnColours, lineAt, moveElement, pageLink, pageTitle, parseSource, replaceRange, replaceScriptTexts, setImageSource } from './htmlSource';

const blocks = (src: string) => parseSource(src).ranges.map((r) => [r.name, src.slice(r.from, r.to)]);

describe('the HTML source parser', () => {
  it('ends an unclosed p where a div begins, so its text stays an editable block', () => {
    const src = '<body><p>Intro text<div>Box <b>bold</b></div></body>';
    expect(blocks(src)).toEqual([
      ['p', 'Intro text'],
      ['div', 'Box <b>bold</b>'],
    ]);
  });

  it('closes an open p at a table only without a doctype', () => {
    expect(blocks('<p>Lead<table><tr><td>Cell</td></tr></table>')).toEqual([
      ['p', 'Lead'],
      ['td', 'Cell'],
    ]);
    // With a doctype the p holds the table, so it is no block of inline content.
    expect(blocks('<!DOCTYPE html><p>Lead<table><tr><td>Cell</td></tr></table></p>')).toEqual([['td', 'Cell']]);
  });

  it('gives no block to text a script writes, nor to blocks inside forms, media or SVG', () => {
    const src = [
      '<p id="x"></p>',
      '<script>document.getElementById("x").textContent = "Hello from the script";</script>',
      '<button>Press <b>me</b></button>',
      '<svg><text>Label</text></svg>',
      '<video><p>Fallback</p></video>',
      '<ul><li>One</li><li>Two <a href="#">link</a></li></ul>',
      '<pre>\ncode line</pre>',
      '<!-- <p>commented</p> -->',
      '<div data-x="a > b">Quoted > still the tag</div>',
    ].join('');
    expect(blocks(src)).toEqual([
      ['li', 'One'],
      ['li', 'Two <a href="#">link</a>'],
      ['pre', 'code line'],
      ['div', 'Quoted > still the tag'],
    ]);
    const parsed = parseSource(src);
    expect(parsed.scripts).toHaveLength(1);
    expect(src.slice(parsed.scripts[0]!.from, parsed.scripts[0]!.to)).toContain('Hello from the script');
  });

  it('notes JSON scripts and leaves raw text alone', () => {
    const src = '<script type="application/json">{"a":"<p>no</p>"}</script><style>p::before{content:"<b>"}</style><p>Yes</p>';
    const parsed = parseSource(src);
    expect(parsed.scripts.map((s) => s.json)).toEqual([true]);
    expect(blocks(src)).toEqual([['p', 'Yes']]);
  });

  it('numbers elements and blocks in the annotated copy and nowhere else', () => {
    const src = '<!doctype html><html><body><h1 class="t">Title</h1><img src="a.png"/><section><p>Text</p></section></body></html>';
    const parsed = parseSource(src);
    expect(parsed.elements.map((e) => e.name)).toEqual(['h1', 'img', 'section', 'p']);
    expect(parsed.annotated).toBe(
      '<!doctype html><html><body><h1 class="t" data-varzo-e="0" data-varzo-t="0">Title</h1><img src="a.png" data-varzo-e="1"/><section data-varzo-e="2"><p data-varzo-e="3" data-varzo-t="1">Text</p></section></body></html>',
    );
  });

  it('changes only the edited block, leaving every other byte', () => {
    const src = '<!DOCTYPE html>\r\n<html>\r\n<body>\r\n  <p class=lead>First   paragraph</p>\r\n  <p>Second</p>\r\n</body>\r\n</html>';
    const [first] = parseSource(src).ranges;
    const next = replaceRange(src, first!.from, first!.to, 'Changed');
    expect(next).toBe(src.replace('First   paragraph', 'Changed'));
  });
});

describe('carrying a block change into its source', () => {
  it.each<[string, string, string, string, string | null]>([
    ['same source', 'Hello world', 'Hello world', 'Hello there', 'Hello there'],
    ['a word changed in a block the browser serialised differently', 'Fish &amp; chips, twice', 'Fish &amp; chips, twice ', 'Fish &amp; crisps, twice ', 'Fish &amp; crisps, twice'],
    ['a word added after another', 'One  two', 'One two', 'One and two', 'One and  two'],
    ['changed words that occur twice', 'the cat and the cat', 'the cat and the cat!', 'the dog and the cat!', null],
    ['words not in the source', 'Price: <span id=p></span>', 'Price: 12 EUR', 'Price: 13 EUR', null],
  ])('%s', (_, source, was, now, result) => {
    expect(carryBlockChange(source, was, now)).toBe(result);
  });
});

describe('window pages', () => {
  it.each<[string, string, boolean]>([
    ['body at 100% with overflow hidden', '<style>html, body { height: 100%; overflow: hidden }</style>', true],
    ['a 100vh section', '<style>.slide{min-height:100vh}</style>', true],
    ['dvh inside calc', '<div style="height: calc(100dvh - 20px)"></div>', true],
    ['a fixed box at inset 0', '<style>#app { position: fixed; inset: 0; }</style>', true],
    ['an absolute box pinned to all edges', '<style>.stage{position:absolute;top:0;right:0;bottom:0;left:0}</style>', true],
    ['a commented-out rule', '<style>/* body { height: 100vh } */ p { margin: 0 }</style>', false],
    ['a long article', '<style>body { max-width: 40em; margin: auto }</style><p>Text</p>', false],
    ['100vh in the text, not a style', '<p>height: 100vh</p>', false],
  ])('%s', (_, src, window) => {
    expect(isWindowPage(src)).toBe(window);
  });
});

describe('structural edits of the source', () => {
  const LIST = '<!doctype html>\r\n<ul class="steps">\r\n  <li>One</li>\r\n  <li>Two <b>bold</b></li>\r\n  <li>Three</li>\r\n</ul>\r\n<p>After</p>\r\n';
  const num = (src: string, name: string, nth = 0) => parseSource(src).elements.filter((e) => e.name === name)[nth]!.index;

  it('moves a list item below its last sibling, the rest byte for byte', () => {
    const parsed = parseSource(LIST);
    const next = moveElement(LIST, parsed, num(LIST, 'li', 0), num(LIST, 'li', 2), true);
    expect(next).toBe('<!doctype html>\r\n<ul class="steps">\r\n  <li>Two <b>bold</b></li>\r\n  <li>Three</li>\r\n  <li>One</li>\r\n</ul>\r\n<p>After</p>\r\n');
  });

  it('moves an item above its previous sibling and deletes one with its indentation', () => {
    const parsed = parseSource(LIST);
    expect(moveElement(LIST, parsed, num(LIST, 'li', 2), num(LIST, 'li', 1), false)).toBe(
      '<!doctype html>\r\n<ul class="steps">\r\n  <li>One</li>\r\n  <li>Three</li>\r\n  <li>Two <b>bold</b></li>\r\n</ul>\r\n<p>After</p>\r\n',
    );
    expect(deleteElement(LIST, parsed, num(LIST, 'li', 1))).toBe('<!doctype html>\r\n<ul class="steps">\r\n  <li>One</li>\r\n  <li>Three</li>\r\n</ul>\r\n<p>After</p>\r\n');
  });

  it('refuses elements that are not there and moves into themselves', () => {
    const parsed = parseSource(LIST);
    expect(deleteElement(LIST, parsed, 99)).toBeNull();
    expect(moveElement(LIST, parsed, num(LIST, 'ul'), num(LIST, 'li', 1), true)).toBeNull();
    expect(moveElement(LIST, parsed, num(LIST, 'li', 1), num(LIST, 'li', 1), true)).toBeNull();
  });

  it.each<[string, string, string]>([
    ['a double-quoted source', '<img class=x src="old.png" alt="A">', '<img class=x src="pics/new%20one.png" alt="A">'],
    ['a single-quoted source and a srcset', "<img srcset='a.png 2x' src='old.png'/>", '<img src="pics/new%20one.png"/>'],
    ['no source yet', '<img alt="A"/>', '<img alt="A" src="pics/new%20one.png"/>'],
  ])('sets the image of %s', (_, tag, want) => {
    const src = `<p>x</p>${tag}<p>y</p>`;
    const img = parseSource(src).elements.find((e) => e.name === 'img')!;
    expect(setImageSource(src, img, 'pics/new%20one.png')).toBe(`<p>x</p>${want}<p>y</p>`);
  });

  it.each<[string, string, string, string]>([
    ['beside the page', 'site/page.html', 'site/page.assets/a b.png', 'page.assets/a%20b.png'],
    ['folders up', 'notes/2024/page.html', "Attachments/it's (1).png", '../../Attachments/it%27s%20%281%29.png'],
    ['at the root', 'page.html', 'page.assets/ü#.png', 'page.assets/%C3%BC%23.png'],
  ])('links an image %s', (_, page, target, want) => {
    expect(pageLink(page, target)).toBe(want);
  });

  it('finds lines and the title', () => {
    expect(lineAt('a\nb\r\nc', 0)).toBe(1);
    expect(lineAt('a\nb\r\nc', 5)).toBe(3);
    expect(pageTitle('<head><title>\n Fish &amp; chips &#x2014; menu </title>')).toBe('Fish & chips — menu');
    expect(pageTitle('<p>none</p>')).toBe('');
  });
});

describe('text written by the page script', () => {
  const SRC = [
    '<p id="a"></p><p id="b"></p>',
    '<script>const greet = "Hello";',
    'document.getElementById("a").textContent = "Hello";',
    'document.getElementById("b").textContent = "Hello";</script>',
    '<script type="application/json" id="data">{"title":"Say \\"hi\\"\\nnow"}</script>',
  ].join('\n');

  it('changes the occurrence tied to the element, else the first', () => {
    expect(replaceScriptTexts(SRC, [{ was: 'Hello', now: 'Hi' }], 'b')).toBe(SRC.replace('("b").textContent = "Hello"', '("b").textContent = "Hi"'));
    expect(replaceScriptTexts(SRC, [{ was: 'Hello', now: 'Hi' }])).toBe(SRC.replace('greet = "Hello"', 'greet = "Hi"'));
  });

  it('escapes the new text for its script, so it cannot end the string or the script', () => {
    const next = replaceScriptTexts(SRC, [{ was: 'Hello', now: 'He said "</script>"' }], 'a')!;
    expect(next).toContain('("a").textContent = "He said \\"<\\/script>\\""');
    expect(parseSource(next).scripts).toHaveLength(2);
    const json = replaceScriptTexts(SRC, [{ was: 'Say "hi"\nnow', now: 'Say "bye"' }])!;
    expect(json).toContain('{"title":"Say \\"bye\\""}');
  });

  it('answers null when a text is not in any script', () => {
    expect(replaceScriptTexts(SRC, [{ was: 'Hello', now: 'Hi' }, { was: 'Goodbye', now: 'Bye' }])).toBeNull();
    expect(replaceScriptTexts('<p id="a">Hello</p>', [{ was: 'Hello', now: 'Hi' }])).toBeNull();
  });
});

describe('pages with colours of their own (they keep the light canvas in the dark theme)', () => {
  it.each<[string, string, boolean]>([
    ['no styles', '<h1>Plain</h1><p>Text</p>', false],
    ['layout only', '<style>body { max-width: 40em; margin: auto; font: 18px serif }</style>', false],
    ['a box background', '<style>.box { padding: 1em; background: #eef }</style>', true],
    ['a text colour in a style attribute', '<p style="color: #333">x</p>', true],
    ['a bgcolor attribute', '<table bgcolor="#ffffff"><tr><td>x</td></tr></table>', true],
    ['a colour only in a comment', '<style>/* color: red */ p { margin: 0 }</style>', false],
    ['a border colour', '<style>p { border-color: red }</style>', false],
  ])('%s', (_, src, own) => {
    expect(setsOwnColours(src)).toBe(own);
  });
});
