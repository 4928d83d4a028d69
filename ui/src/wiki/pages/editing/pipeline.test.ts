// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { MemoryRepository } from '../../repository/memoryRepository';
import { memoryStorage } from '../../memory/storage';
import type { Translation } from '../../records';
import { sampleNode, T0 } from '../../testing/repositorySuite';
import { createWiki } from '../../store';
import { editTarget, saveEdit, stepEdit } from './pipeline';
import { UNDO_DEPTH } from './undo';

const ID = 'n_0001_aaaa';
const de: Translation = { id: `${ID}:de`, nodeId: ID, lang: 'de', summary: 'Zus', bodyMd: 'Hallo', createdAt: T0, updatedAt: T0 };

async function setup() {
  const clock = { t: Date.parse('2026-08-01T10:00:00.000Z') };
  const repo = new MemoryRepository({ nodes: [sampleNode(ID, { bodyMd: 'one' })] });
  await repo.upsertTranslation(de);
  const wiki = createWiki({ repository: repo, now: () => ++clock.t, storage: memoryStorage(), log: { error() {}, warn() {} } });
  await wiki.hydrate();
  const target = (lang: string | null = null) => editTarget(wiki, ID, lang)!;
  const save = (body: string, lang: string | null = null) => {
    const t = target(lang);
    saveEdit(wiki, t, { ...t.snapshot, body });
  };
  return { wiki, repo, target, save };
}

describe('the edit pipeline', () => {
  it('saves as a user edit, undoes and redoes its own steps', async () => {
    const { wiki, target, save } = await setup();
    const touched = vi.spyOn(wiki, 'markTouched');
    saveEdit(wiki, target(), { ...target().snapshot, body: 'two' });
    expect(wiki.getNode(ID)).toMatchObject({ bodyMd: 'two', provenance: 'user_edited' });
    save('three');
    expect(stepEdit(wiki, target(), 'undo')).toBe('applied');
    expect(stepEdit(wiki, target(), 'undo')).toBe('applied');
    expect(wiki.getNode(ID)!.bodyMd).toBe('one');
    expect(stepEdit(wiki, target(), 'undo')).toBe('empty');
    expect(stepEdit(wiki, target(), 'redo')).toBe('applied');
    expect(wiki.getNode(ID)!.bodyMd).toBe('two');
    // every save, undo and redo marks the page's waiting changes; the empty undo does not
    expect(touched.mock.calls).toEqual([[ID], [ID], [ID], [ID], [ID]]);
  });

  it('refuses undo after an outside change and drops the stack', async () => {
    const { wiki, target, save } = await setup();
    save('two');
    wiki.updateBody(ID, 'from another window');
    expect(stepEdit(wiki, target(), 'undo')).toBe('stale');
    expect(wiki.get().pageUndoStacks.has(ID)).toBe(false);
    expect(wiki.getNode(ID)!.bodyMd).toBe('from another window');
  });

  it('refuses redo after the page was saved elsewhere with the same text', async () => {
    const { wiki, target, save } = await setup();
    save('two');
    stepEdit(wiki, target(), 'undo');
    // another window wrote the page (a new revision) without changing what this window sees
    wiki.set({ nodes: wiki.get().nodes.map((n) => ({ ...n, updatedAt: '2026-08-02T00:00:00.000Z' })) });
    expect(stepEdit(wiki, target(), 'redo')).toBe('stale');
    expect(wiki.getNode(ID)!.bodyMd).toBe('one');
  });

  it('keeps the last 50 steps of a page', async () => {
    const { wiki, target, save } = await setup();
    for (let i = 1; i <= UNDO_DEPTH + 5; i++) save(`v${i}`);
    let steps = 0;
    while (stepEdit(wiki, target(), 'undo') === 'applied') steps++;
    expect([steps, wiki.getNode(ID)!.bodyMd]).toEqual([50, 'v5']);
  });

  it('writes the shown language version, renames the page itself, and undoes on the version', async () => {
    const { wiki, repo, target } = await setup();
    const t = target('de');
    expect(t.snapshot).toEqual({ title: `Title ${ID}`, body: 'Hallo', summary: 'Zus' });
    saveEdit(wiki, t, { title: 'Neuer Titel', body: 'Hallo Welt', summary: 'Zus' });
    expect(wiki.getNode(ID)).toMatchObject({ title: 'Neuer Titel', bodyMd: 'one' });
    const written = wiki.translationsForNode(ID)[0]!;
    expect(written).toMatchObject({ bodyMd: 'Hallo Welt', createdAt: T0 });
    expect(written.updatedAt > T0).toBe(true);
    expect((await repo.loadTranslations())[0]!.bodyMd).toBe('Hallo Welt');
    expect(stepEdit(wiki, target('de'), 'undo')).toBe('applied');
    expect(wiki.translationsForNode(ID)[0]!.bodyMd).toBe('Hallo');
    expect(stepEdit(wiki, target('de'), 'redo')).toBe('applied');
    expect(wiki.translationsForNode(ID)[0]!.bodyMd).toBe('Hallo Welt');
  });

  it('deletes a language version with a tombstone; a target of a deleted version is the page', async () => {
    const { wiki, repo, target } = await setup();
    await wiki.deleteTranslation(`${ID}:de`);
    expect(await repo.loadTranslations()).toEqual([]);
    expect(await repo.loadTombstones()).toMatchObject([{ kind: 'translation', id: `${ID}:de` }]);
    expect(target('de').key).toBe(ID);
  });
});
