// The file access layer: argument keys, name forms, folding of refusals, one picker at a time.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: { cmd: string; args: unknown }[] = [];
let answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null;
vi.mock('./transport', () => ({
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    return answer(cmd, args);
  }),
  listen: vi.fn(() => () => {}),
  raw: (bytes: unknown, headers: Record<string, string> = {}) => ({ bytes, headers }),
}));

const { workspace, entryProblem } = await import('./workspace');
const { vault, vaultProblem } = await import('./vault');
const { files } = await import('./files');

const fail = (text: string) => Promise.reject(text);

beforeEach(() => {
  calls.length = 0;
  answer = () => null;
});

describe('name forms', () => {
  it('looks a note name up composed and decomposed and joins the answers once', async () => {
    answer = (_cmd, args) => (args.name === 'R\u00e9sum\u00e9' ? ['a/R\u00e9sum\u00e9.md', 'b.md'] : ['b.md', 'c/Re\u0301sume\u0301.md']);
    expect(await workspace.findNotes('Résumé')).toEqual(['a/R\u00e9sum\u00e9.md', 'b.md', 'c/Re\u0301sume\u0301.md']);
    expect(calls.map((c) => c.args)).toEqual([
      { name: 'R\u00e9sum\u00e9', files: false },
      { name: 'Re\u0301sume\u0301', files: false },
    ]);
    calls.length = 0;
    await workspace.findNotes('plan', true);
    expect(calls).toEqual([{ cmd: 'find_workspace_notes', args: { name: 'plan', files: true } }]);
  });

  it('searches every composed term first, then the decomposed ones', async () => {
    await workspace.search(['café', 'tea', 'Café'], 20);
    expect(calls[0]!.args).toEqual({ terms: ['caf\u00e9', 'tea', 'Caf\u00e9', 'cafe\u0301', 'Cafe\u0301'], limit: 20 });
  });
});

describe('folding', () => {
  it.each([
    ['badName', 'notFound'],
    ['exists', 'exists'],
    ['conversations', 'conversations'],
    ['invalid', 'invalid'],
    ['writeFailed', 'notFound'],
  ])('an entry refused with %s comes back as %s', async (text, problem) => {
    answer = () => fail(text);
    expect(await workspace.create('note', '', 'x')).toEqual({ problem });
    expect(entryProblem(text)).toBe(problem);
  });

  it('creates by kind and answers the path', async () => {
    answer = (cmd) => `${cmd}:done`;
    expect(await workspace.create('drawing', 'd', 'Board')).toEqual({ path: 'create_workspace_drawing:done' });
    expect(calls[0]!.args).toEqual({ dir: 'd', name: 'Board' });
  });

  it('returns the name refusals of a new workspace and folds the rest', async () => {
    answer = () => fail('exists');
    expect(await vault.create('x', false)).toEqual({ refused: 'exists' });
    answer = () => fail('Permission denied (os error 13)');
    expect(await vault.create('x', true)).toEqual({ problem: 'missing' });
    answer = () => fail('notPicked');
    expect(await vault.create('x', true)).toEqual({ problem: 'notPicked' });
    answer = () => fail('wiki');
    expect(await vault.open('/w')).toEqual({ problem: 'wiki' });
    expect(vaultProblem(42)).toBe('missing');
  });

  it('answers a picked folder as {path} and keeps null', async () => {
    answer = () => '/home/u/Work';
    expect(await vault.pickWorkspaceFolder()).toEqual({ path: '/home/u/Work' });
    answer = () => null;
    expect(await vault.pickWorkspaceFolder()).toBeNull();
  });

  it.each([
    [null, 'restarting'],
    ['same', 'same'],
    ['nested', 'nested'],
    ['notEmpty', 'notEmpty'],
    ['notPicked', 'failed'],
  ])('a relocation answering %s reads %s', async (text, result) => {
    answer = () => (text === null ? null : fail(text));
    expect(await vault.relocate()).toBe(result);
  });
});

describe('calls', () => {
  it('sends recreate only when asked', async () => {
    await workspace.writeText('a.md', 'x');
    await workspace.writeText('a.md', 'y', true);
    expect(calls.map((c) => c.args)).toEqual([{ path: 'a.md', content: 'x' }, { path: 'a.md', content: 'y', recreate: true }]);
  });

  it('opens one picker at a time', async () => {
    let close = (_v: unknown) => {};
    answer = () => new Promise((resolve) => (close = resolve));
    const first = files.pickAttachments();
    expect(await files.pickAttachments()).toBeNull();
    expect(calls).toHaveLength(1);
    close({ count: 1, conflicts: [], folders: [], tooLarge: [] });
    expect(await first).toEqual({ count: 1, conflicts: [], folders: [], tooLarge: [] });
    answer = () => null;
    await files.pickAttachments();
    expect(calls).toHaveLength(2);
  });

  it('stages pasted files in order with their headers, then checks them', async () => {
    answer = (cmd) => (cmd === 'check_attachments' ? { count: 2, conflicts: [], folders: [], tooLarge: [] } : null);
    const check = await files.stagePasted([
      { name: 'a b.png', bytes: 'A' },
      { name: 'ü.txt', bytes: 'B' },
    ]);
    expect(check.count).toBe(2);
    expect(calls.map((c) => [c.cmd, (c.args as { headers?: unknown }).headers])).toEqual([
      ['stage_pasted', { 'x-index': '0', 'x-name': 'a%20b.png' }],
      ['stage_pasted', { 'x-index': '1', 'x-name': '%C3%BC.txt' }],
      ['check_attachments', undefined],
    ]);
  });

  it('keeps the first vault status for later start-up callers', async () => {
    answer = () => ({ folder: '/v', wikiRoot: '/v/Wiki', sourcesRoot: '/v/Sources', workspace: null, workspacePath: null });
    const a = await vault.firstStatus();
    const b = await vault.firstStatus();
    expect(a).toBe(b);
    expect(calls).toHaveLength(1);
    await vault.status();
    expect(calls).toHaveLength(2);
  });

  it('retries a drop that is not recorded yet, about 250 ms for five misses', async () => {
    vi.useFakeTimers();
    let misses = 5;
    answer = () => (misses-- > 0 ? fail('nothingDropped') : { count: 1, conflicts: [], folders: [], tooLarge: [] });
    let done = false;
    const attached = files.attachDropped(['/tmp/a']).then((r) => ((done = true), r));
    await vi.advanceTimersByTimeAsync(249);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await attached).toMatchObject({ count: 1 });
    expect(calls).toHaveLength(6);
    vi.useRealTimers();
  });
});
