// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { merge3 } from '../../../shared/diff/merge3';
import { memoryStorage } from '../../memory/storage';
import { MemoryRepository } from '../../repository/memoryRepository';
import { createWiki, type Wiki } from '../../store';
import { sampleNode } from '../../testing/repositorySuite';
import { conflictPassages, editCommitter } from './EditMode';
import { pageSession } from './session';

const ID = 'n_0001_aaaa';
const BASE = 'First paragraph.\n\nSecond paragraph.\n';
const removed = (base: string) => `removed “${base}”`;

describe('edit mode commits', () => {
  let wiki: Wiki;
  let repo: MemoryRepository;
  beforeEach(async () => {
    pageSession.set((s) => ({ ...s, notice: null }));
    repo = new MemoryRepository({ nodes: [sampleNode(ID, { title: 'Alpha', bodyMd: BASE })] });
    let t = Date.parse('2026-08-01T10:00:00.000Z');
    wiki = createWiki({ repository: repo, now: () => (t += 1000), storage: memoryStorage(), log: { error() {}, warn() {} } });
    await wiki.hydrate();
  });
  const merge = (mine: string) => (base: string, theirs: string) => merge3(base, mine, theirs);

  it('commits only a changed buffer, as a user edit', async () => {
    const c = editCommitter(wiki, ID, BASE, removed);
    c.commit();
    expect(wiki.getNode(ID)!.provenance).not.toBe('user_edited');
    c.change('First paragraph, typed.\n\nSecond paragraph.\n');
    c.commit();
    expect(wiki.getNode(ID)).toMatchObject({ bodyMd: 'First paragraph, typed.\n\nSecond paragraph.\n', provenance: 'user_edited' });
  });

  it('combines changes of another window in another paragraph without a notice', async () => {
    const c = editCommitter(wiki, ID, BASE, removed);
    const mine = 'First paragraph, mine.\n\nSecond paragraph.\n';
    c.change(mine);
    const theirs = 'First paragraph.\n\nSecond paragraph, theirs.\n';
    wiki.updateBody(ID, theirs);
    c.outside(theirs, merge(mine));
    expect(wiki.getNode(ID)!.bodyMd).toBe('First paragraph, mine.\n\nSecond paragraph, theirs.\n');
    expect(pageSession.get().notice).toBeNull();
    await wiki.capturesSettled();
    expect((await wiki.loadNodeVersions(ID)).every((v) => v.bodyMd !== theirs)).toBe(true);
  });

  it('keeps mine on the same line, tells so and keeps the other text as a version', async () => {
    const c = editCommitter(wiki, ID, BASE, removed);
    const mine = 'First paragraph, mine.\n\nSecond paragraph.\n';
    c.change(mine);
    const theirs = 'First paragraph, theirs.\n\nSecond paragraph.\n';
    wiki.updateBody(ID, theirs);
    c.outside(theirs, merge(mine));
    await wiki.capturesSettled();
    await new Promise((r) => setTimeout(r, 0));
    expect(wiki.getNode(ID)!.bodyMd).toBe(mine);
    expect(pageSession.get().notice).toEqual({ key: 'node.mergeConflict', values: { theirs: 'First paragraph, theirs.' }, tone: 'attention' });
    expect((await wiki.loadNodeVersions(ID)).some((v) => v.bodyMd === theirs)).toBe(true);
  });

  it('keeps the draft of a page locked meanwhile as a version and leaves the page alone', async () => {
    const c = editCommitter(wiki, ID, BASE, removed);
    c.change('Typed while it was locked.\n');
    wiki.toggleLock(ID);
    c.commit();
    await new Promise((r) => setTimeout(r, 0));
    expect(wiki.getNode(ID)!.bodyMd).toBe(BASE);
    expect(pageSession.get().notice).toMatchObject({ key: 'node.lockedWhileEditing', values: { title: 'Alpha', draft: 'Typed while it was locked.\n' } });
    const [kept] = await wiki.loadNodeVersions(ID);
    expect(kept).toMatchObject({ title: 'Alpha', bodyMd: 'Typed while it was locked.\n' });
    // the same draft is not kept twice
    c.commit();
    await new Promise((r) => setTimeout(r, 0));
    expect(await wiki.loadNodeVersions(ID)).toHaveLength(1);
  });

  it('writes conflicting passages as their text, or as removed when the other side deleted them', () => {
    expect(conflictPassages([{ theirs: 'new line', base: 'old' }, { theirs: '', base: 'gone line' }], removed)).toBe('new line … removed “gone line”');
  });
});
