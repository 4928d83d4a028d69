// @vitest-environment node
import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { bodyOf, conflictCopyName, isPlainName, isSafeId, joinPath, pageFileText, parsePageFile, q, textAsRead } from './pageFile';
import { sampleNode } from '../testing/repositorySuite';

describe('page file text', () => {
  it('the exact text for a given record', () => {
    const n = sampleNode('n_0001_ab12', {
      title: 'Bayes: a rule', categoryPath: 'Maths/Probability', summary: 'One line', tags: ['prob', 'a, b'],
      aliases: ['Old'], sourceRef: 'turn 3', provenance: 'user_edited', locked: true, flag: 'none',
      createdAt: '2026-07-14T09:30:00.000Z', updatedAt: '2026-07-15T10:00:00.000Z', bodyMd: 'abc',
    });
    expect(pageFileText(n)).toBe(
      [
        '---', 'id: n_0001_ab12', 'title: "Bayes: a rule"', 'category_path: Maths/Probability', 'summary: One line',
        'tags: [prob, "a, b"]', 'aliases: [Old]', 'source_ref: turn 3', 'provenance: user_edited', 'locked: true', 'flag: none',
        'created_at: 2026-07-14T09:30:00.000Z', 'updated_at: 2026-07-15T10:00:00.000Z', '---', 'abc', '',
      ].join('\n'),
    );
  });

  it('omits aliases and source_ref when absent or empty', () => {
    const text = pageFileText(sampleNode('n_0002_aaaa', { aliases: [], sourceRef: '' }));
    expect(text).not.toContain('aliases:');
    expect(text).not.toContain('source_ref:');
  });

  it.each([
    ['plain words', 'plain words'],
    ['', '""'],
    ['a: b', '"a: b"'],
    ['#tag', '"#tag"'],
    ['[x]', '"[x]"'],
    ['{x}', '"{x}"'],
    ['say "hi"', '"say \\"hi\\""'],
    ["it's", '"it\'s"'],
    ['a,b', '"a,b"'],
    ['line\r\n\nbreak', '"line break"'],
    [' lead', '" lead"'],
    ['trail ', '"trail "'],
    ['back\\slash', 'back\\slash'],
    ['back\\slash: x', '"back\\\\slash: x"'],
  ])('q(%j) = %s', (v, expected) => {
    expect(q(v)).toBe(expected);
  });

  it('reads back what it writes, with a BOM-stripped CRLF file giving the same body', () => {
    const n = sampleNode('n_0001_ab12', { title: 'He said "x": y', tags: ['a, b', 'c'], aliases: ['x\\y'], bodyMd: 'line 1\nline 2' });
    const text = pageFileText(n);
    const parsed = parsePageFile(text);
    expect(parsed.body).toBe('line 1\nline 2');
    expect(parsed.frontMatter).toMatchObject({ id: n.id, title: 'He said "x": y', tags: ['a, b', 'c'], aliases: ['x\\y'], locked: false });
    // the native reader removes the BOM and turns CR LF into LF before the interface parses
    const crlf = '\uFEFF' + text.replace(/\n/g, '\r\n');
    const asRead = crlf.replace(/^\uFEFF/, '').replace(/\r\n/g, '\n');
    expect(parsePageFile(asRead).body).toBe('line 1\nline 2');
  });

  it('a file without front matter reads as the whole text', () => {
    expect(parsePageFile('just text\n').body).toBe('just text\n');
    expect(parsePageFile('---\nno end').body).toBe('---\nno end');
  });

  it('body "abc" ends the file with "abc\\n" and reads back "abc"', () => {
    const t = pageFileText(sampleNode('n_0001_aaaa', { bodyMd: 'abc' }));
    expect(t.endsWith('---\nabc\n')).toBe(true);
    expect(parsePageFile(t).body).toBe('abc');
  });
});

describe('a page file as read', () => {
  const head = pageFileText(sampleNode('n_0001_aaaa', { bodyMd: '' })).slice(0, -2);
  it.each([
    ['a written page', `${head}\nthe body\n`, 'the body'],
    ['an empty body', `${head}\n\n`, ''],
    ['no newline after the closing line', `${head}`, ''],
    ['text right after the closing dashes', `${head}x\n`, 'x'],
    ['a body without its final newline', `${head}\nlast`, 'last'],
    ['a body ending in blank lines keeps all but one newline', `${head}\nx\n\n\n`, 'x\n\n'],
    ['a body holding its own "---" line', `${head}\na\n---\nb\n`, 'a\n---\nb'],
    ['no front matter', 'just text\n', 'just text\n'],
    ['an unclosed front matter', '---\nid: x\nbody\n', '---\nid: x\nbody\n'],
    ['an empty front matter', '---\n---\nbody\n', 'body'],
    ['the opening line alone', '---\n', '---\n'],
  ])('the body of %s', (_, text, body) => {
    expect(bodyOf(text)).toBe(body);
    expect(parsePageFile(text).body).toBe(body);
  });

  it('any written body reads back as written, once made well-formed', () => {
    const body = fc.oneof(fc.string(), fc.constantFrom('\uD800', 'a\uDC00', '\uFEFFx', 'a\r\nb', '\n---\n', '\uD83D\uDE00'));
    fc.assert(fc.property(fc.array(body).map((parts) => parts.join('')), (b) => {
      const text = textAsRead(pageFileText(sampleNode('n_0001_aaaa', { bodyMd: b })));
      expect(text).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
      expect(bodyOf(text)).toBe(parsePageFile(text).body);
      expect(bodyOf(text)).toBe(b.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD').replace(/\r\n/g, '\n'));
    }), { numRuns: 300 });
  });

  it.each([
    ['a well-formed text', 'a\uD83D\uDE00b', 'a\uD83D\uDE00b'],
    ['lone surrogates', '\uD800a\uDC00', '\uFFFDa\uFFFD'],
    ['a byte order mark and CRLF lines', '\uFEFFa\r\nb\r\n', 'a\nb\n'],
  ])('%s as read', (_, text, read) => expect(textAsRead(text)).toBe(read));
});

describe('names and paths', () => {
  it.each([
    ['n_0001_ab12', true, true],
    ['t_0001', true, true],
    ['a/b', false, false],
    ['..', false, false],
    ['a:b', false, false],
    ['a b', true, false],
    ['x'.repeat(129), true, false],
    ['', false, false],
    // the limit is 255 UTF-8 bytes: 127 two-byte letters fit, 128 do not; a pair is 4 bytes, a lone surrogate 3
    ['é'.repeat(127), true, false],
    ['é'.repeat(128), false, false],
    ['😀'.repeat(63) + 'abc', true, false],
    ['😀'.repeat(63) + 'abcd', false, false],
    ['\ud800'.repeat(85), true, false],
    ['\ud800'.repeat(86), false, false],
  ])('%j plain %s, safe id %s', (id, plain, safe) => {
    expect(isPlainName(id)).toBe(plain);
    expect(isSafeId(id)).toBe(safe);
  });

  it('joins with "\\" when the root holds one, trimming trailing separators', () => {
    expect(joinPath('/v/Wiki/', 't_0001', 'n.md')).toBe('/v/Wiki/t_0001/n.md');
    expect(joinPath('C:\\v\\Wiki\\', 't_0001', 'n.md')).toBe('C:\\v\\Wiki\\t_0001\\n.md');
  });

  it.each([
    ['/w/t_0001/n_1.md', 1, '/w/t_0001/n_1.conflict-20260714-093005.md'],
    ['/w/t_0001/n_1.MD', 2, '/w/t_0001/n_1.conflict-20260714-093005-2.md'],
    ['/w/t_0001/n_1.md', 3, '/w/t_0001/n_1.conflict-20260714-093005-3.md'],
  ])('conflict copy of %s (#%i) is %s', (path, n, expected) => {
    expect(conflictCopyName(path, new Date(2026, 6, 14, 9, 30, 5), n)).toBe(expected);
  });
});
