// Page highlights in the store: written with a normalised language, deleted with a tombstone,
// listed per page in creation order; the colour new highlights take.
import { ANNOT_COLOR_KEY, highlightColor, type HighlightColor } from '../../shared/annotations/colors';
import { readKey, writeKey, type KeyValueStorage } from '../memory/storage';
import type { Annotation } from '../records';
import type { WikiCore } from '../store/wikiStore';
import { normaliseLanguageCode } from './languages';

export { ANNOT_COLOR_KEY };

export const rememberedColor = (storage: KeyValueStorage | null | undefined): HighlightColor => highlightColor(readKey(storage, ANNOT_COLOR_KEY));
export const rememberColor = (storage: KeyValueStorage | null | undefined, color: HighlightColor) => void writeKey(storage, ANNOT_COLOR_KEY, color);

export function annotationActions(core: WikiCore) {
  const repo = () => core.currentRepository();

  async function putAnnotation(a: Annotation): Promise<void> {
    const { lang, ...rest } = a;
    const code = lang == null ? null : (normaliseLanguageCode(lang) ?? lang.trim().toLowerCase());
    const written: Annotation = code ? { ...rest, lang: code } : rest;
    core.set((s) => ({ annotations: [...s.annotations.filter((x) => x.id !== a.id), written] }));
    await repo().upsertAnnotation(written).catch((e) => core.reportPersistFailure('upsertAnnotation', e));
  }

  async function deleteAnnotation(id: string): Promise<void> {
    core.set((s) => ({ annotations: s.annotations.filter((x) => x.id !== id) }));
    await repo().deleteAnnotation(id).catch((e) => core.reportPersistFailure('deleteAnnotation', e));
    await repo().putTombstone({ kind: 'annotation', id, deletedAt: core.stampNow() }).catch((e) => core.reportPersistFailure('putTombstone', e));
  }

  function annotationsForNode(nodeId: string): Annotation[] {
    const key = (a: Annotation) => [a.createdAt, a.id] as const;
    return core.get().annotations.filter((a) => a.nodeId === nodeId).sort((a, b) => {
      const [ca, ia] = key(a);
      const [cb, ib] = key(b);
      return ca < cb ? -1 : ca > cb ? 1 : ia < ib ? -1 : ia > ib ? 1 : 0;
    });
  }

  return { putAnnotation, deleteAnnotation, annotationsForNode };
}
