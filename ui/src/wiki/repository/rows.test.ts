// @vitest-environment node
import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import type { Node } from '../records';
import { NODE_COLUMNS, nodeAsStored, nodeFromRow, nodeValues, normaliseTrace, sourceFromRow, sourceValues, treeFromRow } from './rows';
import type { SqlRow } from '../../shared/sqlDatabase';
import { sampleNode, T0 } from '../testing/repositorySuite';

const treeRow = (answeredDays: unknown) => ({
  id: 't_0002', name: 'Shelf', status: 'archived', created_at: T0, updated_at: T0,
  answered_days: typeof answeredDays === 'string' || answeredDays === null ? answeredDays : JSON.stringify(answeredDays),
});

describe('answeredDays read back from a volume row', () => {
  const good = { tz: 'Europe/Berlin', n: 3, h: -12, first: 1_700_000_000_000, days: { '2026-07-13': 1, '2026-07-14': 3 } };

  it.each([
    ['a full record', good, good],
    ['an empty count', { tz: 'UTC120', n: 0, h: 0, days: {} }, { tz: 'UTC120', n: 0, h: 0, days: {} }],
    ['first that is not a number is dropped, the rest kept', { ...good, first: '2026-07-13' }, { tz: good.tz, n: 3, h: -12, days: good.days }],
    ['members in stored order come back in normal order', { days: good.days, h: -12, n: 3, tz: good.tz }, { tz: good.tz, n: 3, h: -12, days: good.days }],
  ])('%s is kept', (_, stored, expected) => {
    const t = treeFromRow(treeRow(stored));
    expect(t.answeredDays).toEqual(expected);
    expect(Object.keys(t.answeredDays!)).toEqual(Object.keys(expected));
  });

  it.each([
    ['tz not a text', { ...good, tz: 5 }],
    ['n negative', { ...good, n: -1 }],
    ['n fractional', { ...good, n: 2.5 }],
    ['n as a text', { ...good, n: '3' }],
    ['h fractional', { ...good, h: 0.5 }],
    ['h missing', { tz: good.tz, n: 3, days: good.days }],
    ['days a list', { ...good, days: [1, 2] }],
    ['days null', { ...good, days: null }],
    ['a day count of 0', { ...good, days: { '2026-07-14': 0 } }],
    ['a day count above n', { ...good, days: { '2026-07-14': 4 } }],
    ['a fractional day count', { ...good, days: { '2026-07-14': 1.5 } }],
    ['a day count as a text', { ...good, days: { '2026-07-14': '1' } }],
    ['a list instead of an object', [good]],
    ['JSON that does not parse', '{"tz":'],
    ['NULL', null],
  ])('%s is left out', (_, stored) => {
    const t = treeFromRow(treeRow(stored));
    expect(t).not.toHaveProperty('answeredDays');
    expect(t.id).toBe('t_0002');
  });
});

describe('source trace normalisation', () => {
  const long = 'x'.repeat(1001);
  it.each([
    ['absolute path', { chatId: 'c1', files: [{ path: '/etc/passwd' }] }, { chatId: 'c1', files: [] }],
    ['parent part', { chatId: 'c1', files: [{ path: '../x' }, { path: 'a/../b' }, { path: 'a\\..\\b' }] }, { chatId: 'c1', files: [] }],
    ['drive letters', { chatId: 'c1', files: [{ path: 'C:\\x' }, { path: 'd:/x' }, { path: 'c:x' }] }, { chatId: 'c1', files: [] }],
    ['backslash root', { chatId: 'c1', files: [{ path: '\\\\server\\share' }, { path: '\\x' }] }, { chatId: 'c1', files: [] }],
    ['blank, long and non-text paths', { chatId: 'c1', files: [{ path: '' }, { path: '   ' }, { path: long }, { path: 7 }, null, 'a.md'] }, { chatId: 'c1', files: [] }],
    ['relative paths kept as written', { files: [{ path: 'docs\\a.md' }, { path: 'a..b/c.md' }, { path: './x.pdf' }] }, { files: [{ path: 'docs\\a.md' }, { path: 'a..b/c.md' }, { path: './x.pdf' }] }],
    ['pages: positive integers only, none left drops the member', { files: [{ path: 'a.pdf', pages: [0, -1, 2, 2.5, '3', 4] }, { path: 'b.pdf', pages: [0] }, { path: 'c.pdf', pages: 'x' }] },
      { files: [{ path: 'a.pdf', pages: [2, 4] }, { path: 'b.pdf' }, { path: 'c.pdf' }] }],
    ['blank and over-long texts dropped', { chatId: '  ', workspaceKey: long, files: [{ path: 'a.md' }] }, { files: [{ path: 'a.md' }] }],
    ['members rebuilt in order, extra members dropped', { files: [{ path: 'a.md', extra: 1 }], workspaceKey: 'w', chatId: 'c', other: true },
      { chatId: 'c', workspaceKey: 'w', files: [{ path: 'a.md' }] }],
    ['files not a list', { chatId: 'c', files: { path: 'a.md' } }, { chatId: 'c', files: [] }],
  ])('%s', (_, input, expected) => {
    const out = normaliseTrace(input);
    expect(out).toEqual(expected);
    expect(JSON.stringify(out)).toBe(JSON.stringify(expected));
  });

  it.each([
    ['only a workspaceKey', { workspaceKey: 'ws', files: [] }],
    ['a workspaceKey and only refused files', { workspaceKey: 'ws', files: [{ path: '/etc/passwd' }, { path: '../x' }, { path: 'C:\\x' }] }],
    ['a blank chat', { chatId: ' \t', files: [] }],
    ['an empty object', {}],
    ['a list', [{ path: 'a.md' }]],
    ['a text', 'c1'],
    ['null', null],
  ])('%s is dropped', (_, input) => {
    expect(normaliseTrace(input)).toBeUndefined();
  });

  it('keeps the first 50 acceptable files and the first 50 page numbers of each', () => {
    const files = [{ path: '/skipped' }, ...Array.from({ length: 60 }, (_, i) => ({ path: `f${i}.pdf`, pages: Array.from({ length: 70 }, (_, k) => k + 1) }))];
    const out = normaliseTrace({ chatId: 'c', files })!;
    expect(out.files.map((f) => f.path)).toEqual(Array.from({ length: 50 }, (_, i) => `f${i}.pdf`));
    expect(out.files[0]!.pages).toEqual(Array.from({ length: 50 }, (_, k) => k + 1));
  });

  it('a text of exactly 1000 characters is kept', () => {
    const t = 'c'.repeat(1000);
    expect(normaliseTrace({ chatId: t, files: [{ path: t }] })).toEqual({ chatId: t, files: [{ path: t }] });
  });

  it('a trace already in normal form is returned as the same object', () => {
    const trace = { chatId: 'c', workspaceKey: 'w', files: [{ path: 'a.pdf', pages: [1] }] };
    expect(normaliseTrace(trace)).toBe(trace);
  });

  it('is applied when the row is written and when it is read back', () => {
    const source = { id: 's_0001_aaaa', importedAt: T0, summaryMd: 'S', updatedAt: T0 };
    const traceColumn = (trace: unknown) => sourceValues({ ...source, trace: trace as never }).at(-1);
    expect(traceColumn({ workspaceKey: 'ws', files: [{ path: '/etc/passwd' }] })).toBeNull();
    expect(traceColumn({ chatId: 'c', files: [{ path: '../x' }, { path: 'ok.md' }] })).toBe('{"chatId":"c","files":[{"path":"ok.md"}]}');
    const row = { id: 's1', imported_at: T0, title: '', summary: 'S', updated_at: null };
    expect(sourceFromRow({ ...row, trace: '{"chatId":"c","files":[{"path":"C:\\\\x"},{"path":"a.md"}]}' }).trace).toEqual({ chatId: 'c', files: [{ path: 'a.md' }] });
    expect(sourceFromRow({ ...row, trace: '{"workspaceKey":"ws","files":[]}' })).not.toHaveProperty('trace');
    expect(sourceFromRow({ ...row, trace: 'not json' })).not.toHaveProperty('trace');
  });
});

describe('page rows', () => {
  const rowOf = (over: SqlRow): SqlRow => {
    const values = nodeValues(sampleNode('n_0001_aaaa'));
    return { ...Object.fromEntries(NODE_COLUMNS.map((c, i) => [c, values[i] ?? null])), ...over };
  };

  it('NULL lastVerifiedAt and prevBodyMd read as null; stored texts read back', () => {
    const empty = nodeFromRow(rowOf({ last_verified_at: null, prev_body_md: null }));
    expect(empty).toHaveProperty('prevBodyMd', null);
    expect(empty).toHaveProperty('lastVerifiedAt', null);
    const set = nodeFromRow(rowOf({ last_verified_at: T0, prev_body_md: 'older body' }));
    expect([set.lastVerifiedAt, set.prevBodyMd]).toEqual([T0, 'older body']);
    expect(nodeFromRow(rowOf({ prev_body_md: '' })).prevBodyMd).toBe('');
  });

  // The stored answer is made from the values directly; it must be the record reading the row
  // made of those same values gives, and none where a value could be kept otherwise.
  const readOf = (n: Node) => nodeFromRow(Object.fromEntries(NODE_COLUMNS.map((c, i) => [c, nodeValues(n)[i]!])));
  const LONE = '\uD800';
  it.each<[string, Partial<Node> | Record<string, unknown>, boolean]>([
    ['a plain page', {}, true],
    ['every optional member set', { sourceRef: 'src', deletedAt: T0, sortOrder: 2.5, firstViewedAt: T0, lastImportedAt: T0, moved: { at: T0, prev: 't_0002' }, lastReviewedAt: T0, lastViewedAt: T0, lastVerifiedAt: T0, prevBodyMd: '' }, true],
    ['moved without a former volume', { moved: { at: T0, prev: null } }, true],
    ['lists with other members than texts', { tags: ['a', 3, null, { x: 1 }, 'b'], links: [undefined, 'n_0002_bbbb'] }, true],
    // eslint-disable-next-line no-sparse-arrays
    ['a list with holes', { aliases: [, 'x'] }, true],
    ['lists that are not lists', { tags: 'a', links: { 0: 'x', length: 1 }, sourceIds: 7 }, true],
    ['missing lists and an empty volume', { tags: undefined, links: undefined, treeId: '' }, true],
    ['texts with a surrogate pair', { title: 'a\uD83D\uDE00b', tags: [`x${LONE}`] }, true],
    ['a lone surrogate in a text column', { summary: `s${LONE}` }, false],
    ['-0 in a numeric column', { R: -0 }, false],
    ['a number that is not finite', { S: Number.NaN }, false],
    ['an infinite sort order', { sortOrder: Infinity }, false],
    ['a missing title', { title: undefined }, false],
    ['a number in a text column', { summary: 5 }, false],
  ])('the stored answer of %s is the row read back', (_, over, kept) => {
    const n = sampleNode('n_0001_aaaa', over as Partial<Node>);
    const stored = nodeAsStored(n);
    if (!kept) return expect(stored).toBeUndefined();
    expect(stored).toEqual(readOf(n));
    expect(Object.keys(stored!)).toEqual(Object.keys(readOf(n)));
    if (Array.isArray(n.tags)) expect(stored!.tags).not.toBe(n.tags);
  });

  it('the stored answer of any page is the row read back, or none', () => {
    const text = fc.oneof(fc.string(), fc.constantFrom(LONE, '\uDC00x', 'a\uD83D\uDE00'));
    const value = fc.oneof(text, fc.constant(null), fc.constant(undefined), fc.double(), fc.integer(), fc.boolean());
    const list = fc.oneof(fc.array(text), fc.array(value), value);
    fc.assert(fc.property(
      fc.record({ title: value, summary: value, tags: list, links: list, aliases: list, sourceIds: list, R: value, sortOrder: value, deletedAt: value, sourceRef: value, lastViewedAt: value, flag: value }, { requiredKeys: [] }),
      (over) => {
        const n = sampleNode('n_0001_aaaa', over as Partial<Node>);
        const values = nodeValues(n);
        const stored = nodeAsStored(n, values);
        const keeps = NODE_COLUMNS.every((c, i) => {
          const v = values[i];
          if (v === null) return true;
          return ['locked', 'r', 's', 'd', 'view_count', 'sort_order'].includes(c)
            ? typeof v === 'number' && Number.isFinite(v) && !Object.is(v, -0)
            : typeof v === 'string' && !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(v);
        });
        if (!keeps) return stored === undefined;
        expect(stored).toEqual(readOf(n));
        return true;
      },
    ), { numRuns: 500 });
  });
});
