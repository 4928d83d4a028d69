// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MemoryRepository } from '../../repository/memoryRepository';
import { memoryStorage } from '../../memory/storage';
import { sampleNode } from '../../testing/repositorySuite';
import { createWiki } from '../../store';
import { emptyUndoStack, pushEdit, redoStep, undoStep, UNDO_DEPTH, UNDO_KEYS, withUndoStack, type EditSnapshot } from './undo';

const snap = (body: string, title = 'T', summary = ''): EditSnapshot => ({ title, body, summary });

describe('page undo stacks', () => {
  it('pushes changed edits only, keeps the last 50 and forgets the redo steps', () => {
    let stack = pushEdit(emptyUndoStack(), snap('a'), snap('a'));
    expect(stack.past).toEqual([]);
    for (let i = 0; i < UNDO_DEPTH + 1; i++) stack = pushEdit(stack, snap(`v${i}`), snap(`v${i + 1}`));
    expect(stack.past).toHaveLength(50);
    expect(stack.past[0]!.before.body).toBe('v1');
    const undone = undoStep(stack, snap('v51'));
    if (!undone || undone === 'stale') throw new Error('undo refused');
    expect(undone.apply.body).toBe('v50');
    expect(pushEdit(undone.stack, snap('v50'), snap('x')).future).toEqual([]);
  });

  it('refuses undo once the page reads otherwise, and redo once it was saved elsewhere', () => {
    const stack = { ...pushEdit(emptyUndoStack(), snap('a'), snap('b')), revision: 'r1' };
    expect(undoStep(stack, snap('b', 'T', 'changed elsewhere'))).toBe('stale');
    expect(undoStep(emptyUndoStack(), snap('b'))).toBeNull();
    const undone = undoStep(stack, snap('b'));
    if (!undone || undone === 'stale') throw new Error('undo refused');
    expect(redoStep(undone.stack, snap('a'), 'r1')).toMatchObject({ apply: snap('b') });
    expect(redoStep(undone.stack, snap('a'), 'r2')).toBe('stale');
    expect(redoStep(undone.stack, snap('z'), 'r1')).toBe('stale');
  });

  it('keeps 20 keys, the one written last newest', () => {
    let stacks = new Map<string, ReturnType<typeof emptyUndoStack>>();
    for (let i = 0; i < UNDO_KEYS; i++) stacks = withUndoStack(stacks, `k${i}`, emptyUndoStack());
    stacks = withUndoStack(stacks, 'k0', emptyUndoStack());
    stacks = withUndoStack(stacks, 'new', emptyUndoStack());
    expect(stacks.size).toBe(20);
    expect(stacks.has('k1')).toBe(false);
    expect([...stacks.keys()].slice(-2)).toEqual(['k0', 'new']);
  });

  it('stamps a page stack with the page revision and drops it on request', async () => {
    const wiki = createWiki({ repository: new MemoryRepository({ nodes: [sampleNode('n_0001_aaaa')] }), storage: memoryStorage(), log: { error() {}, warn() {} } });
    await wiki.hydrate();
    wiki.setPageUndoStack('n_0001_aaaa', pushEdit(emptyUndoStack(), snap('a'), snap('b')));
    wiki.updateBody('n_0001_aaaa', 'b');
    wiki.stampPageUndo('n_0001_aaaa');
    expect(wiki.pageUndoStack('n_0001_aaaa').revision).toBe(wiki.getNode('n_0001_aaaa')!.updatedAt);
    wiki.dropPageUndo('n_0001_aaaa');
    expect(wiki.pageUndoStack('n_0001_aaaa')).toEqual(emptyUndoStack());
  });

  it('clears every stack when the signed-in account changes and when the active volume is cleared', async () => {
    const wiki = createWiki({ repository: new MemoryRepository({ nodes: [sampleNode('n_0001_aaaa')] }), storage: memoryStorage(), log: { error() {}, warn() {} } });
    await wiki.hydrate();
    const fill = () => wiki.setPageUndoStack('n_0001_aaaa', pushEdit(emptyUndoStack(), snap('a'), snap('b')));
    fill();
    wiki.set({ user: { id: 'u1' } });
    expect(wiki.get().pageUndoStacks.size).toBe(0);
    fill();
    wiki.set({ user: { id: 'u1', email: 'refreshed' } });
    expect(wiki.get().pageUndoStacks.size).toBe(1);
    wiki.set({ user: null });
    expect(wiki.get().pageUndoStacks.size).toBe(0);
    fill();
    await wiki.clearActiveVolume();
    expect(wiki.get().pageUndoStacks.size).toBe(0);
  });
});
