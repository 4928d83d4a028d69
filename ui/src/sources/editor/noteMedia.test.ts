import { describe, expect, it } from 'vitest';
import { embedAddress, layoutInsertion, parseVideoAddress, pastedImageName, relativeLink, resolveFromNote, videoStart } from './noteMedia';

describe('pasted image names', () => {
  const at = new Date(2024, 4, 6, 14, 3, 7);

  it('name two PNGs of one paste into My Note.md one second apart', () => {
    expect([0, 1].map((i) => pastedImageName('My Note.md', 'image/png', at, i))).toEqual([
      'My-Note-20240506-140307.png',
      'My-Note-20240506-140308.png',
    ]);
  });

  it.each([
    ['a/b\\c:d*e?f"g<h>i|j.md', 'image/jpeg', 'abcdefghij-20240506-140307.jpg'],
    ['  spaced   out  .md', 'image/gif', 'spaced-out-20240506-140307.gif'],
    ['...hidden.md', 'image/webp', 'hidden-20240506-140307.webp'],
    ['???.md', 'image/svg+xml', 'image-20240506-140307.svg'],
    ['.md', 'image/bmp', 'md-20240506-140307.bmp'],
    ['x.md', 'image/tiff', 'x-20240506-140307.png'],
    [`${'n'.repeat(70)}.md`, 'image/png', `${'n'.repeat(60)}-20240506-140307.png`],
  ])('%j (%s) gives %j', (name, type, expected) => {
    expect(pastedImageName(name, type, at)).toBe(expected);
  });

  it('crosses midnight and month ends with the seconds', () => {
    expect(pastedImageName('n.md', 'image/png', new Date(2024, 0, 31, 23, 59, 59), 1)).toBe('n-20240201-000000.png');
  });
});

describe('relative links', () => {
  it.each([
    ['notes/2024/n.md', 'Attachments/a b.png', '../../Attachments/a%20b.png'],
    ['n.md', 'n.assets/x (1)#[2]%.png', 'n.assets/x%20%281%29%23%5B2%5D%25.png'],
    ['a/b/n.md', 'a/b/c.png', 'c.png'],
    ['a/b/n.md', 'a/c/d.png', '../c/d.png'],
    ['a/n.md', 'a.png', '../a.png'],
  ])('from %s to %s is %s', (note, target, link) => {
    expect(relativeLink(note, target)).toBe(link);
  });

  it.each([
    ['notes/2024/n.md', '../../Attachments/a%20b.png', { kind: 'workspace', path: 'Attachments/a b.png' }],
    ['notes/n.md', '../Videos/clip.mp4', { kind: 'workspace', path: 'Videos/clip.mp4' }],
    ['n.md', './a//./b.png', { kind: 'workspace', path: 'a/b.png' }],
    ['n.md', '../up.png', { kind: 'unresolved' }],
    ['n.md', '/Users/x/clip.mp4', { kind: 'outside', path: '/Users/x/clip.mp4' }],
    ['n.md', 'file:///home/x/a%20b.mp4', { kind: 'outside', path: '/home/x/a b.mp4' }],
    ['n.md', 'https://e.com/a.png', { kind: 'address' }],
    ['n.md', 'data:image/png;base64,AA', { kind: 'address' }],
  ])('in %s, %s names %j', (note, link, target) => {
    expect(resolveFromNote(note, link)).toEqual(target);
  });
});

describe('online videos', () => {
  it.each([
    ['https://youtu.be/dQw4w9WgXcQ', 'dQw4w9WgXcQ', 0],
    ['https://www.youtu.be/dQw4w9WgXcQ?t=90', 'dQw4w9WgXcQ', 90],
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1h2m3s', 'dQw4w9WgXcQ', 3723],
    ['http://youtube.com/watch?v=dQw4w9WgXcQ&start=42s', 'dQw4w9WgXcQ', 42],
    ['https://m.youtube.com/watch?v=dQw4w9WgXcQ&t=2m', 'dQw4w9WgXcQ', 120],
    ['https://music.youtube.com/watch?v=dQw4w9WgXcQ', 'dQw4w9WgXcQ', 0],
    ['https://www.youtube.com/shorts/dQw4w9WgXcQ', 'dQw4w9WgXcQ', 0],
    ['https://www.youtube.com/embed/dQw4w9WgXcQ?start=5', 'dQw4w9WgXcQ', 5],
    ['https://www.youtube.com/live/dQw4w9WgXcQ', 'dQw4w9WgXcQ', 0],
    ['https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ', 'dQw4w9WgXcQ', 0],
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=soon', 'dQw4w9WgXcQ', 0],
  ])('%s is %s from %i s', (url, id, start) => {
    expect(parseVideoAddress(url)).toEqual({ id, start });
  });

  it.each([
    'https://www.youtube.com/watch?v=short',
    'https://evil.example/watch?v=dQw4w9WgXcQ',
    'https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ',
    'https://gaming.youtube.com/watch?v=dQw4w9WgXcQ',
    'https://www.youtube.com/channel/dQw4w9WgXcQ',
    'ftp://youtu.be/dQw4w9WgXcQ',
    'see https://youtu.be/dQw4w9WgXcQ',
  ])('%s is no video', (url) => {
    expect(parseVideoAddress(url)).toBeNull();
  });

  it('reads start times', () => {
    expect([videoStart('75'), videoStart('75s'), videoStart('1h'), videoStart('h'), videoStart('-3')]).toEqual([75, 75, 3600, 0, 0]);
  });

  it('embeds through the relay when there is one, else the privacy-enhanced address', () => {
    expect(embedAddress({ id: 'dQw4w9WgXcQ', start: 0 }, 'http://127.0.0.1:4100/yt')).toBe('http://127.0.0.1:4100/yt?id=dQw4w9WgXcQ');
    expect(embedAddress({ id: 'dQw4w9WgXcQ', start: 9 }, 'http://127.0.0.1:4100/yt')).toBe('http://127.0.0.1:4100/yt?id=dQw4w9WgXcQ&start=9');
    expect(embedAddress({ id: 'dQw4w9WgXcQ', start: 9 }, null)).toBe('https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?start=9');
  });
});

describe('where image lines go', () => {
  const put = (marked: string, lines = ['![](a.png)']) => {
    const pos = marked.indexOf('|');
    const text = marked.replace('|', '');
    const r = layoutInsertion(text, pos, lines);
    const out = text.slice(0, r.from) + r.insert + text.slice(r.from);
    return out.slice(0, r.caret) + '|' + out.slice(r.caret);
  };

  it.each([
    ['ab|cd', 'ab\n\n![](a.png)|\n\ncd'],
    ['ab|', 'ab\n\n![](a.png)|\n'],
    ['text\n|', 'text\n\n![](a.png)|\n'],
    ['text\n|\n\nnext', 'text\n\n![](a.png)|\n\nnext'],
    ['|', '![](a.png)|\n'],
    ['\n|\nnext', '\n![](a.png)|\n\nnext'],
  ])('%j becomes %j', (before, after) => {
    expect(put(before)).toBe(after);
  });

  it('separates several lines by blank lines', () => {
    expect(put('|', ['![](a.png)', '![](b.png)'])).toBe('![](a.png)\n\n![](b.png)|\n');
  });
});
