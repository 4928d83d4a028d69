import { describe, expect, it } from 'vitest';
import { decodeEntities, rebaseHtml, rebaseMarkdown, type RebaseMove } from './rebase';

// Plan.md in notes/ renamed to "Plan 2.md", its assets folder with it.
const rename: RebaseMove = {
  oldPath: 'notes/Plan.md',
  newPath: 'notes/Plan 2.md',
  moves: [
    { from: 'notes/Plan.md', to: 'notes/Plan 2.md' },
    { from: 'notes/Plan.assets', to: 'notes/Plan 2.assets' },
  ],
};
// notes/a.md moved into notes/2024/.
const down: RebaseMove = { oldPath: 'notes/a.md', newPath: 'notes/2024/a.md', moves: [{ from: 'notes/a.md', to: 'notes/2024/a.md' }] };

describe('rebaseMarkdown', () => {
  it.each([
    ['an image into the renamed assets folder', '![](Plan.assets/x.png)', '![](Plan%202.assets/x.png)'],
    ['a title and a fragment', '[see](Plan.assets/a.md#top "Title")', '[see](Plan%202.assets/a.md#top "Title")'],
    ['a target in angle brackets', '[x](<Plan.assets/my file.pdf>)', '[x](<Plan%202.assets/my%20file.pdf>)'],
    ['an image inside a link', '[![](Plan.assets/i.png)](Plan.assets/big.png)', '[![](Plan%202.assets/i.png)](Plan%202.assets/big.png)'],
    ['a link to the note itself', '[me](Plan.md)', '[me](Plan%202.md)'],
  ])('rewrites %s', (_name, before, after) => {
    expect(rebaseMarkdown(before, rename)).toBe(after);
  });

  it.each([
    ['a fenced block', '```\n![](Plan.assets/x.png)\n```\n'],
    ['a tilde fence holding a backtick fence', '~~~\n```\n![](Plan.assets/x.png)\n~~~\n'],
    ['an inline code span', 'see `![](Plan.assets/x.png)` here'],
    ['an escaped bracket', '\\[x](Plan.assets/x.png)'],
    ['an address, a fragment, an absolute path', '[a](https://x.org/Plan.assets/x) [b](#Plan.assets) [c](/Plan.assets/x)'],
    ['a link that climbs out', '[a](../../x.png)'],
    ['a link to a file that did not move', '[a](other.md)'],
  ])('leaves %s alone', (_name, text) => {
    expect(rebaseMarkdown(text, rename)).toBe(text);
  });

  it('rewrites after a fence closes and keeps the rest of the text', () => {
    const text = '# T\n```js\n[a](Plan.assets/x)\n```\ntext [b](Plan.assets/y) end\n';
    expect(rebaseMarkdown(text, rename)).toBe('# T\n```js\n[a](Plan.assets/x)\n```\ntext [b](Plan%202.assets/y) end\n');
  });

  it('points the links of a moved note back at their files', () => {
    expect(rebaseMarkdown('![](img/a.png) [n](b.md) [s](a.md)', down)).toBe('![](../img/a.png) [n](../b.md) [s](a.md)');
  });

  it('keeps links inside a moved folder as they are', () => {
    const folder: RebaseMove = { oldPath: 'docs/n.md', newPath: 'archive/docs/n.md', moves: [{ from: 'docs', to: 'archive/docs' }] };
    expect(rebaseMarkdown('![](img/a.png) [x](../top.md)', folder)).toBe('![](img/a.png) [x](../../top.md)');
  });
});

describe('rebaseHtml', () => {
  it('rewrites link attributes, srcset entries and url() values', () => {
    const html =
      '<img src="Plan.assets/a.png" srcset="Plan.assets/a.png 1x, Plan.assets/b.png 2x">' +
      '<a href=\'Plan.assets/doc.pdf?page=2#x\'>d</a><video poster=Plan.assets/p.jpg></video>' +
      '<div style="background: url(&quot;Plan.assets/bg.png&quot;)"></div>' +
      '<style>.x { background: url(Plan.assets/s.png) }</style>';
    expect(rebaseHtml(html, rename)).toBe(
      '<img src="Plan%202.assets/a.png" srcset="Plan%202.assets/a.png 1x, Plan%202.assets/b.png 2x">' +
        '<a href=\'Plan%202.assets/doc.pdf?page=2#x\'>d</a><video poster=Plan%202.assets/p.jpg></video>' +
        '<div style="background: url(&quot;Plan%202.assets/bg.png&quot;)"></div>' +
        '<style>.x { background: url(Plan%202.assets/s.png) }</style>',
    );
  });

  it('decodes character references before resolving and encodes them again', () => {
    const html = '<a href="Plan.assets/a&amp;b.html">x</a>';
    expect(rebaseHtml(html, rename)).toBe('<a href="Plan%202.assets/a&amp;b.html">x</a>');
    expect(decodeEntities('&lt;&#65;&#x42;&unknown;')).toBe('<AB&unknown;');
  });

  it('quotes a bare value that needs it', () => {
    const move: RebaseMove = { oldPath: 'p.html', newPath: 'p.html', moves: [{ from: 'a.png', to: "it's=1&2.png" }] };
    expect(rebaseHtml('<img src=a.png>', move)).toBe('<img src="it\'s=1&amp;2.png">');
  });

  it.each([
    ['a page with a base address', '<base href="https://x.org/"><img src="Plan.assets/a.png">'],
    ['a data srcset', '<img srcset="data:image/png;base64,AAA 1x, Plan.assets/b.png 2x">'],
    ['comments and scripts', '<!-- <img src="Plan.assets/a.png"> --><script>x = "<img src=Plan.assets/a.png>"</script>'],
    ['other attributes', '<img alt="Plan.assets/a.png" data-src="Plan.assets/a.png">'],
  ])('leaves %s alone', (_name, html) => {
    expect(rebaseHtml(html, rename)).toBe(html);
  });
});
