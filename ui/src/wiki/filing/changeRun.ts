// The change run: the pages a filing or changeset touched, which the contents view steps through.
import type { Node } from '../records';
import type { ChangeRunEntry } from '../store/state';
import type { WikiCore } from '../store/wikiStore';

/** Unique existing pages, created as "new", updated as "updated", moved as "moved" (the first wins), by chapter then title. */
export function changeRunFor(
  ids: { created: readonly string[]; updated: readonly string[]; moved: readonly string[] },
  page: (id: string) => Pick<Node, 'title' | 'categoryPath'> | undefined,
): ChangeRunEntry[] {
  const seen = new Set<string>();
  const out: (ChangeRunEntry & { title: string; path: string })[] = [];
  const add = (list: readonly string[], kind: ChangeRunEntry['kind']) => {
    for (const id of list) {
      const p = page(id);
      if (!p || seen.has(id)) continue;
      seen.add(id);
      out.push({ id, kind, title: p.title, path: p.categoryPath });
    }
  };
  add(ids.created, 'new');
  add(ids.updated, 'updated');
  add(ids.moved, 'moved');
  const cmp = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  out.sort((a, b) => (a.path === '') !== (b.path === '') ? (a.path === '' ? 1 : -1) : cmp(a.path, b.path) || cmp(a.title, b.title));
  return out.map(({ id, kind }) => ({ id, kind }));
}

export function changeRunActions(core: WikiCore) {
  const { get, set } = core;

  function startChangeRun(list: ChangeRunEntry[]): void {
    if (list.length === 0) return closeChangeRun();
    set({ changeRun: list, changeCursorId: list[0]!.id, changeFocus: { id: list[0]!.id, tick: core.now() } });
  }
  function focusChange(id: string): void {
    if (!get().changeRun?.some((e) => e.id === id)) return;
    set({ changeCursorId: id, changeFocus: { id, tick: core.now() } });
  }
  function stepChange(delta: number): void {
    const run = get().changeRun;
    if (!run || run.length === 0) return;
    const at = run.findIndex((e) => e.id === get().changeCursorId);
    const index = at < 0 ? (delta >= 0 ? 0 : run.length - 1) : (((at + delta) % run.length) + run.length) % run.length;
    focusChange(run[index]!.id);
  }
  function closeChangeRun(): void {
    set({ changeRun: null, changeCursorId: null, changeFocus: null });
  }
  function consumeChangeFocus(): void {
    set({ changeFocus: null });
  }
  /** A filing or changeset run over more than one page. */
  function openChangeRun(ids: { created: string[]; updated: string[]; moved: string[] }): void {
    const list = changeRunFor(ids, core.getNode);
    if (list.length > 1) startChangeRun(list);
  }

  // Pages that leave the wiki leave the run.
  core.state.subscribe(() => {
    const s = get();
    if (!s.changeRun) return;
    const kept = s.changeRun.filter((e) => core.getNode(e.id));
    if (kept.length === s.changeRun.length) return;
    if (kept.length === 0) return closeChangeRun();
    set({ changeRun: kept, ...(kept.some((e) => e.id === s.changeCursorId) ? {} : { changeCursorId: kept[0]!.id }) });
  });

  return { startChangeRun, focusChange, stepChange, closeChangeRun, consumeChangeFocus, openChangeRun };
}
