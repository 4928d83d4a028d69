// Language versions of pages in the store: replaced whole, deleted with a tombstone.
import type { Translation } from '../records';
import type { WikiCore } from '../store/wikiStore';

export function translationActions(core: WikiCore) {
  const repo = () => core.currentRepository();

  async function putTranslation(t: Translation): Promise<void> {
    core.set((s) => ({ translations: [...s.translations.filter((x) => x.id !== t.id), t] }));
    await repo().upsertTranslation(t).catch((e) => core.reportPersistFailure('upsertTranslation', e));
  }

  async function deleteTranslation(id: string): Promise<void> {
    core.set((s) => ({ translations: s.translations.filter((x) => x.id !== id) }));
    await repo().deleteTranslation(id).catch((e) => core.reportPersistFailure('deleteTranslation', e));
    await repo().putTombstone({ kind: 'translation', id, deletedAt: core.stampNow() }).catch((e) => core.reportPersistFailure('putTombstone', e));
  }

  function translationsForNode(nodeId: string): Translation[] {
    return core.get().translations.filter((t) => t.nodeId === nodeId).sort((a, b) => (a.lang < b.lang ? -1 : a.lang > b.lang ? 1 : 0));
  }

  return { putTranslation, deleteTranslation, translationsForNode };
}
