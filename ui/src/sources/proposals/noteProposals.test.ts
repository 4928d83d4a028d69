// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { applyChanges, createNoteProposals, finalStatus, openChanges } from './noteProposals';

const NOTE = 'Alpha beta gamma.\n\nSecond part stays.\n\nThird line here.\n\nFourth item text.\n\nLast words now.\n';

function setup(disk: Record<string, string> = { 'n.md': NOTE }) {
  let clock = 1_700_000_000_000;
  const opened: string[] = [];
  const panes = new Map<string, { text: () => string; saved: () => string }>();
  const proposals = createNoteProposals({
    note: (path) => panes.get(path) ?? null,
    open: async (path) => (opened.push(path), path === 'busy.md' ? 'The user is editing another note.' : null),
    read: async (path) => {
      if (!(path in disk)) throw 'notFound';
      return disk[path]!;
    },
    now: () => clock++,
    sleep: async () => {},
  });
  return { proposals, opened, disk, panes };
}

describe('applyChanges', () => {
  const long = 'x'.repeat(70);
  it.each([
    ['an empty list', [], '`changes` is empty.'],
    ['more than 50', Array.from({ length: 51 }, () => ({ find: 'a', replace: 'b' })), 'At most 50 changes per call; for a bigger rewrite give the whole new note as `text`.'],
    ['no find', [{ find: 'Alpha', replace: 'A' }, { replace: 'x' }], 'Change 2 has no `find`: give the exact text to change, copied from the note.'],
    ['both replace and insert_after', [{ find: 'Alpha', replace: 'x', insert_after: 'y' }], 'Change 1: give either `replace` or `insert_after`, not both and not neither.'],
    ['neither', [{ find: 'Alpha' }], 'Change 1: give either `replace` or `insert_after`, not both and not neither.'],
    ['a find not in the note, quoted short', [{ find: 'nope\nnot', replace: 'x' }], 'Change 1: "nope\\nnot" is not in the note. Read the note again (varzo_read_file) and copy the text exactly.'],
    ['a long find cut to 57 characters', [{ find: long, replace: 'x' }], `Change 1: "${'x'.repeat(57)}..." is not in the note. Read the note again (varzo_read_file) and copy the text exactly.`],
    ['a find more than once', [{ find: 'e', replace: 'E' }], 'Change 1: "e" appears more than once in the note. Include more of the text around it so it appears only once.'],
    ['replace equal to find', [{ find: 'Alpha', replace: 'Alpha' }], 'Change 1 changes nothing: `replace` is the same as `find`.'],
    ['an empty insert_after', [{ find: 'Alpha', insert_after: '' }], 'Change 1: `insert_after` is empty.'],
    ['overlapping finds', [{ find: 'Alpha beta', replace: 'x' }, { find: 'beta gamma', replace: 'y' }], 'Changes 1 and 2 touch the same text. Make them one change.'],
    ['two insertions at one place', [{ find: 'gamma.', insert_after: ' A' }, { find: 'gamma.', insert_after: ' B' }], 'Changes 1 and 2 touch the same text. Make them one change.'],
    ['an insertion inside a replaced text', [{ find: 'Second part', replace: 'Other' }, { find: 'Second', insert_after: '!' }], 'Changes 1 and 2 touch the same text. Make them one change.'],
  ])('%s', (_name, changes, why) => {
    expect(applyChanges(NOTE, changes)).toEqual({ why });
  });

  it('applies replacements and insertions in text order, CR LF read as LF', () => {
    const r = applyChanges('one two\nthree', [
      { find: 'three', replace: '3' },
      { find: 'one', insert_after: '\r\n1' },
    ]);
    expect(r).toEqual({ text: 'one\n1 two\n3' });
  });
});

describe('status rule', () => {
  it.each([
    [{ taken: 2, declined: 0, dropped: 0 }, 'accepted'],
    [{ taken: 1, declined: 2, dropped: 0 }, 'partial'],
    [{ taken: 1, declined: 0, dropped: 1 }, 'partial'],
    [{ taken: 0, declined: 1, dropped: 3 }, 'rejected'],
    [{ taken: 0, declined: 0, dropped: 2 }, 'outdated'],
    [{ taken: 0, declined: 0, dropped: 0 }, 'accepted'],
  ])('%j is %s', (counts, status) => {
    expect(finalStatus(counts)).toBe(status);
  });
});

describe('proposeNote and noteStatus', () => {
  it('refuses what would change nothing visible, and a note that cannot be opened or read', async () => {
    const { proposals } = setup({ 'n.md': NOTE });
    expect(await proposals.proposeNote({ path: 'n.md', text: NOTE })).toEqual({ ok: false, why: 'This would leave the note as it is: nothing was proposed.' });
    expect(await proposals.proposeNote({ path: 'n.md', text: NOTE.replace('gamma.', 'gamma.   ') })).toEqual({
      ok: false,
      why: 'This changes only blank lines or spaces at line ends, which Varzo does not show as a change: nothing was proposed.',
    });
    expect(await proposals.proposeNote({ path: 'busy.md', text: 'x' })).toEqual({ ok: false, why: 'The user is editing another note.', busy: true });
    expect(await proposals.proposeNote({ path: 'gone.md', text: 'x' })).toEqual({ ok: false, why: 'gone.md could not be read. Try again in a moment.' });
    expect(await proposals.noteStatus({ path: 'n.md' })).toEqual({ found: false });
  });

  it('a text proposal over unsaved typing is merged onto it; colliding changes are dropped', async () => {
    const { proposals, panes } = setup();
    const saved = NOTE;
    let live = NOTE.replace('Third line here.', 'Third line typed.');
    panes.set('n.md', { text: () => live, saved: () => saved });
    const proposed = NOTE.replace('Alpha beta gamma.', 'Alpha beta delta.').replace('Third line here.', 'Third line agent.');
    const answer = await proposals.proposeNote({ path: 'n.md', text: proposed, summary: '  Two fixes ', source: 'claude' });
    expect(answer).toMatchObject({ ok: true, changes: 1, replaced: null, before: live.length });
    const p = proposals.store.pendingFor('n.md')!;
    expect(p).toMatchObject({ agent: 'Claude', summary: 'Two fixes', dropped: 1, base: live });
    expect(p.proposed).toBe(live.replace('Alpha beta gamma.', 'Alpha beta delta.'));
    expect(p.id).toMatch(/^np-[0-9a-z]+-1$/);
    // the user types on; the status rebases and counts what is left
    live = live.replace('Last words now.', 'Last words later.');
    expect(await proposals.noteStatus({ id: p.id })).toEqual({ found: true, id: p.id, path: 'n.md', status: 'pending', taken: 0, declined: 0, left: 1, dropped: 1 });
  });

  it('accepting one of three changes and rejecting two ends "partial"; a newer proposal replaces a pending one', async () => {
    const { proposals } = setup();
    const first = await proposals.proposeNote({ path: 'n.md', changes: [{ find: 'gamma', replace: 'delta' }], panel: 'codex' });
    const answer = await proposals.proposeNote({
      path: 'n.md',
      panel: 'codex',
      changes: [
        { find: 'beta gamma', replace: 'beta delta' },
        { find: 'line here', replace: 'line there' },
        { find: 'words now', replace: 'words then' },
      ],
    });
    expect(answer).toMatchObject({ ok: true, changes: 3, replaced: first.ok ? first.id : 'x' });
    const id = answer.ok ? answer.id : '';
    expect(proposals.store.get(first.ok ? first.id : '')!.status).toBe('replaced');
    expect(proposals.store.get(id)!.agent).toBe('Codex');
    let note = NOTE;
    const [one, two] = openChanges(note, proposals.store.get(id)!.proposed);
    note = proposals.decide(id, note, 'accept', [one!]);
    expect(note).toBe(NOTE.replace('beta gamma', 'beta delta'));
    note = proposals.decide(id, note, 'reject', [two!]);
    expect(note).toBe(NOTE.replace('beta gamma', 'beta delta'));
    expect(proposals.store.get(id)!.status).toBe('pending');
    note = proposals.decide(id, note, 'reject');
    expect(await proposals.noteStatus({ path: 'n.md' })).toMatchObject({ status: 'partial', taken: 1, declined: 2, left: 0 });
    expect(note).toBe(NOTE.replace('beta gamma', 'beta delta'));
  });

  it('rejecting all after dropped changes is "rejected"; all dropped by the user\'s edits is "outdated"', async () => {
    const { proposals, panes } = setup();
    let live = NOTE;
    panes.set('n.md', { text: () => live, saved: () => NOTE });
    const a = await proposals.proposeNote({ path: 'n.md', changes: [{ find: 'Alpha beta gamma.', replace: 'Alpha beta delta.' }, { find: 'Third line here.', replace: 'Third line agent.' }] });
    live = live.replace('Third line here.', 'Third line mine.');
    const idA = a.ok ? a.id : '';
    expect(proposals.review(idA, live)!.dropped).toBe(1);
    proposals.decide(idA, live, 'reject');
    expect(proposals.store.get(idA)!).toMatchObject({ status: 'rejected', declined: 1, dropped: 1 });

    const b = await proposals.proposeNote({ path: 'n.md', changes: [{ find: 'Fourth item text.', replace: 'Fourth item agent.' }] });
    live = live.replace('Fourth item text.', 'Fourth item mine.');
    expect(await proposals.noteStatus({ id: b.ok ? b.id : '' })).toMatchObject({ status: 'outdated', dropped: 1, left: 0 });
  });

  it('pending proposals follow moves and are withdrawn with their notes', async () => {
    const { proposals, disk } = setup({ 'dir/n.md': NOTE, 'other.md': NOTE });
    const a = await proposals.proposeNote({ path: 'dir/n.md', changes: [{ find: 'gamma', replace: 'delta' }] });
    await proposals.proposeNote({ path: 'other.md', changes: [{ find: 'gamma', replace: 'delta' }] });
    proposals.store.move('dir', 'moved');
    expect(proposals.store.pendingFor('moved/n.md')?.id).toBe(a.ok ? a.id : '');
    disk['moved/n.md'] = NOTE;
    expect(await proposals.noteStatus({ path: 'moved/n.md' })).toMatchObject({ found: true, status: 'pending', left: 1 });
    proposals.store.withdraw('moved');
    expect(await proposals.noteStatus({ path: 'moved/n.md' })).toMatchObject({ status: 'withdrawn', left: 0 });
    expect(proposals.store.pendingFor('other.md')?.status).toBe('pending');
  });
});
