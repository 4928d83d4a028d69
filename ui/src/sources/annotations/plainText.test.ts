// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { anchorPlain, capturePlain, lineAt, plainCapture, rangeIn } from './plainText';

const text = [
  'Intro line.',
  '',
  'The cat sat on the mat. Then the cat left.',
  '',
  'Later the cat came back to the mat.',
].join('\n');

/** The anchor made from the n-th occurrence of `quote` in `source`. */
function made(source: string, quote: string, n = 0) {
  let at = -1;
  for (let i = 0; i <= n; i++) at = source.indexOf(quote, at + 1);
  const c = capturePlain(source, at, at + quote.length, []);
  if (!c.ok) throw new Error(c.reason);
  return { id: `${quote}#${n}`, ...c.anchor };
}

describe('highlights in plain text', () => {
  it('takes the quote as selected with up to 30 characters on either side and its offset', () => {
    const c = capturePlain(text, text.indexOf('cat sat'), text.indexOf('cat sat') + 7, []);
    expect(c).toEqual({ ok: true, anchor: { quote: 'cat sat', prefix: 'Intro line.\n\nThe ', suffix: ' on the mat. Then the cat left', offset: 17 } });
  });

  it.each([
    ['blank', ' \n\t ', 0, 4, [], 'empty'],
    ['401 characters', 'x'.repeat(500), 0, 401, [], 'tooLong'],
    ['touching a highlight', 'one two three', 2, 6, [{ from: 5, to: 9 }], 'overlap'],
    ['inside a highlight', 'one two three', 5, 6, [{ from: 4, to: 7 }], 'overlap'],
  ] as const)('refuses a selection that is %s', (_name, source, from, to, found, reason) => {
    expect(capturePlain(source, from, to, found)).toEqual({ ok: false, reason });
  });

  it('accepts 400 characters and a selection right beside a highlight', () => {
    expect(capturePlain('x'.repeat(500), 0, 400, []).ok).toBe(true);
    expect(capturePlain('one two three', 4, 7, [{ from: 0, to: 3 }, { from: 8, to: 13 }]).ok).toBe(true);
  });

  it('finds a highlight again after the text above it grew by a paragraph, and loses it when its words go', () => {
    const back = made(text, 'the cat came back');
    const edited = text.replace('Intro line.\n', 'Intro line.\n\nA whole new paragraph pushed everything down.\n');
    const hit = anchorPlain(edited, [back]).get(back.id)!;
    expect(edited.slice(hit.from, hit.to)).toBe('the cat came back');
    expect(lineAt(edited, hit.from)).toBe(lineAt(text, back.offset!) + 2);
    expect(anchorPlain(edited.replace('Later the cat came back to the mat.', 'Gone.'), [back]).size).toBe(0);
  });

  it('places a repeated quote where its context matches, and on equal context nearer where it was made', () => {
    const second = made(text, 'the cat', 1);
    expect(anchorPlain(text, [second]).get(second.id)!.from).toBe(text.indexOf('the cat came'));
    // The context is gone everywhere: every occurrence scores the same, the one nearest the stored offset wins.
    const plain = 'aa XX bb XX cc XX dd';
    const near = { id: 'n', quote: 'XX', prefix: 'zz ', suffix: ' yy', offset: 14 };
    expect(anchorPlain(plain, [near]).get('n')!.from).toBe(15);
    expect(anchorPlain(plain, [{ ...near, offset: 8 }]).get('n')!.from).toBe(9);
    expect(anchorPlain(plain, [{ ...near, offset: undefined }]).get('n')!.from).toBe(3);
  });

  it('counts lines by the line breaks before an offset, CRLF included', () => {
    expect([lineAt('a\nb\r\nc', 0), lineAt('a\nb\r\nc', 2), lineAt('a\nb\r\nc', 5)]).toEqual([1, 2, 3]);
  });
});

describe('selections in a displayed text', () => {
  it('turn into offsets of the whole text across the spans of highlighted code, and back into ranges', () => {
    document.body.innerHTML = '<div id="r"><pre><code><span class="k">const</span> a = <span class="n">1</span>;\nconst b = 2;</code></pre></div><p id="o">out</p>';
    const root = document.getElementById('r')!;
    const code = root.querySelector('code')!;
    const range = document.createRange();
    range.setStart(code.childNodes[1]!, 1); // "a"
    range.setEnd(code.childNodes[3]!, 9); // after "const b"
    const got = plainCapture(() => [])(range, root, { marks: '' });
    expect(got).toEqual({ ok: true, anchor: { quote: 'a = 1;\nconst b', prefix: 'const ', suffix: ' = 2;', offset: 6 } });
    expect(rangeIn(root, { from: 6, to: 20 })!.toString()).toBe('a = 1;\nconst b');
    // Overlapping what is found, or reaching outside, is refused.
    expect(plainCapture(() => [{ from: 0, to: 7 }])(range, root, { marks: '' })).toEqual({ ok: false, reason: 'overlap' });
    range.setEnd(document.getElementById('o')!.firstChild!, 2);
    expect(plainCapture(() => [])(range, root, { marks: '' })).toEqual({ ok: false, reason: 'outside' });
  });
});
