import { describe, expect, it } from 'vitest';
import {
  InboxPayloadError, PAYLOAD_LIMIT, draftFor, draftRefusalText, fitIngestPayload, fromOtherVolume, outcomeFromCounts, payloadBytes,
  pendingDrafts, placeAmongSiblings, readSourceTrace, refuseDraftEdits, resolvePageRef, unescapeCodeFences,
  validateIngestPayload, validateTranslationPayload, volumeWhenWritten,
} from './envelopes';
import { page, volume } from './fixtures';

const payloadOfBytes = (bytes: number) => {
  const empty = payloadBytes({ nodes: [{ title: 'x', body_md: '' }] });
  return { nodes: [{ title: 'x', body_md: 'a'.repeat(bytes - empty) }] };
};
const codeOf = (fn: () => unknown) => {
  try {
    fn();
  } catch (e) {
    return e instanceof InboxPayloadError ? [e.code, e.message] : ['other', String(e)];
  }
  return null;
};

describe('ingest payloads', () => {
  it.each([
    ['text', ['not_object', 'payload must be an object']],
    [{ nodes: 'x' }, ['no_nodes', 'payload.nodes must be an array']],
    [payloadOfBytes(PAYLOAD_LIMIT + 1), ['too_large', 'payload exceeds 256KB']],
    [payloadOfBytes(PAYLOAD_LIMIT), null],
  ])('validate %#', (value, expected) => {
    expect(codeOf(() => validateIngestPayload(value))).toEqual(expected);
  });

  it('cleans nodes and keeps only the conversation texts', () => {
    const out = validateIngestPayload({
      nodes: [{ title: 'T', summary: 'S  [ref 1].', category_path: ' a / b / c ', body_md: 'x\n\\`\\`\\`js\ncode\n\\`\\`\\`' }, 3],
      conversation: { title: 'Chat', date: '', summary: 7 },
      trace: { chatId: 'c' },
    });
    expect(out).toEqual({ nodes: [{ title: 'T', summary: 'S.', category_path: 'a/b', body_md: 'x\n```js\ncode\n```' }, 3], conversation: { title: 'Chat' } });
    expect(validateIngestPayload({ nodes: [], conversation: { title: ' ' } })).toEqual({ nodes: [] });
  });

  it('unescapes code fences only in pairs and outside real fences', () => {
    expect(unescapeCodeFences('one \\`\\`\\` line\n\\`\\`\\`')).toBe('one \\`\\`\\` line\n\\`\\`\\`');
    expect(unescapeCodeFences('```\n\\`\\`\\`\n\\`\\`\\`\n```')).toBe('```\n\\`\\`\\`\n\\`\\`\\`\n```');
    expect(unescapeCodeFences('  \\`\\`\\`\\`py\nx\n\\`\\`\\`\\`')).toBe('  ````py\nx\n````');
  });

  it('fits leading nodes into the bound', () => {
    const big = 'a'.repeat(100_000);
    const nodes = [{ b: big }, { b: big }, { b: big }];
    expect(fitIngestPayload(nodes, { title: 'C' })).toEqual({ count: 2, withConversation: true });
    expect(fitIngestPayload([], { title: 'C' })).toEqual({ count: 0, withConversation: true });
    const edge = payloadOfBytes(PAYLOAD_LIMIT).nodes;
    expect(fitIngestPayload(edge, { title: 'a long conversation title' })).toEqual({ count: 1, withConversation: false });
    expect(codeOf(() => fitIngestPayload(payloadOfBytes(PAYLOAD_LIMIT + 1).nodes, undefined)))
      .toEqual(['too_large', 'a single page exceeds 256KB and cannot be saved on its own']);
  });

  it('checks translation envelopes', () => {
    expect(codeOf(() => validateTranslationPayload({ title: 'T', lang: 'de' }))).toEqual(['invalid', 'translation requires body_md']);
    expect(validateTranslationPayload({ title: 'T', lang: 'de', body_md: 'x' })).toMatchObject({ type: 'translation' });
  });
});

describe('readSourceTrace', () => {
  it('keeps relative paths and positive page numbers within the bounds', () => {
    const files = [
      { path: 'docs\\a.pdf', pages: [1, 0, -2, 2.5, 3] },
      { path: '/etc/passwd' }, { path: 'C:/x' }, { path: 'a/../b' }, { path: 'x'.repeat(1001) }, { path: 'ok.md', pages: 'x' },
      ...Array.from({ length: 60 }, (_, i) => ({ path: `f${i}` })),
    ];
    const t = readSourceTrace({ chatId: 'chat', workspaceKey: ' ', files });
    expect(t!.files.slice(0, 2)).toEqual([{ path: 'docs/a.pdf', pages: [1, 3] }, { path: 'ok.md' }]);
    expect(t!.files).toHaveLength(50);
    expect(t).not.toHaveProperty('workspaceKey');
    expect(readSourceTrace({ files: [{ path: '../x' }] })).toBeNull();
    expect(readSourceTrace({ chatId: 'c' })).toEqual({ chatId: 'c', files: [] });
  });
});

describe('resolvePageRef', () => {
  const pages = [
    page('n_1', 'Heap', { categoryPath: 'DS' }),
    page('n_2', 'Heap', { categoryPath: 'Memory' }),
    page('n_3', 'Stack', { categoryPath: '' }),
  ];
  it.each([
    [{ id: 'n_2' }, 'n_2'],
    [{ id: 'n_9' }, null],
    [{ id: 'n_9', title: 'stack' }, 'n_3'],
    [{ title: 'heap', category_path: ' memory ' }, 'n_2'],
    [{ title: 'Heap' }, 'n_1'],
    [{ title: 'Heap', category_path: 'Nowhere' }, null],
    [{ title: 'Stack', category_path: 'Nowhere' }, 'n_3'],
    [{ title: 'Stack', category_path: 'Uncategorized' }, 'n_3'],
    ['Stack', 'n_3'],
    [{ category_path: 'DS' }, null],
  ])('%j resolves to %j', (ref, id) => expect(resolvePageRef(pages, ref)).toBe(id));
});

describe('the volume an item was written for', () => {
  const volumes = [
    volume('t_0001', { status: 'archived', createdAt: '2026-01-01T00:00:00.000Z', archivedAt: '2026-03-01T00:00:00.000Z' }),
    volume('t_0002', { status: 'archived', createdAt: '2026-03-01T00:00:00.000Z', archivedAt: '2026-04-01T00:00:00.000Z' }),
    volume('t_0003', { createdAt: '2026-02-01T00:00:00.000Z' }),
  ];
  it.each([
    ['before the last shelving', '2026-03-15T00:00:00.000Z', true],
    ['after it', '2026-04-02T00:00:00.000Z', false],
    ['no time', undefined, false],
  ])('%s', (_n, createdAt, expected) => {
    expect(fromOtherVolume({ id: 'x', createdAt }, volumes, 't_0003')).toBe(expected);
  });
  it('trusts activatedAt and never counts the starter item', () => {
    const activated = volumes.map((v) => (v.id === 't_0003' ? { ...v, activatedAt: '2026-03-10T00:00:00.000Z' } : v));
    expect(fromOtherVolume({ id: 'x', createdAt: '2026-03-15T00:00:00.000Z' }, activated, 't_0003')).toBe(false);
    expect(fromOtherVolume({ id: 'local_starter', createdAt: '2020-01-01T00:00:00.000Z' }, volumes, 't_0003')).toBe(false);
  });
  it('names the volume current then', () => {
    expect(volumeWhenWritten(volumes, 't_0003', '2026-03-15T00:00:00.000Z')?.id).toBe('t_0002');
    expect(volumeWhenWritten(volumes, 't_0003', '2026-02-15T00:00:00.000Z')?.id).toBe('t_0001');
    expect(volumeWhenWritten(volumes, 't_0003', '2026-05-01T00:00:00.000Z')).toBeNull();
  });
});

describe('outcomeFromCounts', () => {
  it.each([
    [[2, 0, 0, 0, 0], 'applied', []],
    [[0, 0, 0, 0, 0], 'nothing', []],
    [[1, 0, 0, 0, 1], 'applied', ['missingPages']],
    [[1, 1, 0, 0, 0], 'partial', ['lockedPages']],
    [[0, 1, 1, 1, 1], 'blocked', ['lockedPages', 'saveFailed', 'pendingPages', 'missingPages']],
    [[0, 0, 0, 1, 0], 'blocked', ['pendingPages']],
  ] as const)('%j', ([a, l, f, p, m], outcome, issues) => {
    expect(outcomeFromCounts(a, l, f, p, m)).toEqual({ outcome, issues });
  });
});

describe('placeAmongSiblings', () => {
  const siblings = [page('a', 'Alpha'), page('b', 'Beta'), page('c', 'Gamma')];
  it.each([
    ['slot 1 is first', { slot: 1 }, { placement: { kind: 'start' }, slot: 1, total: 4, before: 'Alpha' }],
    ['slot 2 follows the first', { slot: 2 }, { placement: { kind: 'after', afterId: 'a' }, slot: 2, after: 'Alpha', before: 'Beta' }],
    ['slot 99 is last', { slot: 99 }, { placement: { kind: 'end' }, slot: 4, after: 'Gamma' }],
    ['slot -5 is first', { slot: -5 }, { placement: { kind: 'start' }, slot: 1 }],
    ['a slot that is no number is last', { slot: 'x' }, { placement: { kind: 'end' }, slot: 4 }],
    ['after a title', { after: 'beta' }, { placement: { kind: 'after', afterId: 'b' }, slot: 3, anchorMissing: false }],
    ['before a title', { before: 'Alpha' }, { placement: { kind: 'start' }, slot: 1 }],
    ['a missing anchor is last', { after: 'Delta' }, { placement: { kind: 'end' }, slot: 4, anchorMissing: true }],
    ['no position is last', undefined, { placement: { kind: 'end' }, slot: 4 }],
  ])('%s', (_n, position, expected) => {
    expect(placeAmongSiblings(siblings, position)).toMatchObject(expected);
  });
  it('the only page of an empty chapter', () => {
    expect(placeAmongSiblings([], { slot: 1 })).toMatchObject({ placement: { kind: 'end' }, slot: 1, total: 1 });
  });
});

describe('draft checks', () => {
  const payloads = [
    { nodes: [{ title: 'Draft A', category_path: 'X' }, { title: 'draft a', category_path: 'x' }, { title: 'Twin', category_path: 'P' }] },
    { type: 'changeset', ops: [{ kind: 'add_page', node: { title: 'Twin', category_path: 'Q' } }, { kind: 'add_page', node: { title: 'Solo' } }] },
  ];
  it('lists unique drafts by title and chapter', () => {
    expect(pendingDrafts(payloads)).toEqual([
      { title: 'Draft A', category_path: 'X' }, { title: 'Twin', category_path: 'P' }, { title: 'Twin', category_path: 'Q' }, { title: 'Solo', category_path: '' },
    ]);
  });
  it.each([
    [{ kind: 'update_page', target: { title: 'draft a' } }, 'Draft A'],
    [{ kind: 'update_page', target: { title: 'Twin' } }, null],
    [{ kind: 'update_page', target: { title: 'Twin', category_path: 'q' } }, 'Twin'],
    [{ kind: 'merge', from: { title: 'Nope' }, into: { title: 'Solo' } }, 'Solo'],
    [{ kind: 'update_page', target: { title: 'Elsewhere' } }, null],
  ])('draftFor %j', (op, expected) => expect(draftFor(op, payloads)).toBe(expected));

  it('refuses edits of waiting drafts but not of pages that exist or are named by id', () => {
    const active = [page('n_1', 'Draft A', { categoryPath: 'X' })];
    const ops = [
      { kind: 'update_page', target: { title: 'Solo' } },
      { kind: 'update_page', target: { title: 'Draft A', category_path: 'X' } },
      { kind: 'update_page', target: { id: 'n_7', title: 'Solo' } },
      { kind: 'add_page', node: { title: 'Draft A', category_path: 'X' } },
      { kind: 'delete', target: { title: 'Twin' } },
    ];
    const out = refuseDraftEdits(ops, active, payloads);
    expect(out.kept).toEqual([ops[1], ops[2], ops[4]]);
    expect(out.refused).toEqual([{ title: 'Solo', category_path: '' }, { title: 'Draft A', category_path: 'X' }]);
    expect(refuseDraftEdits(ops, active, []).kept).toHaveLength(5);
    expect(draftRefusalText(out.refused)).toMatch(/^Not queued: "Solo" \(chapter: none; leave category_path empty\), "Draft A" \(chapter: X\)\. These pages are drafts/);
  });
});
