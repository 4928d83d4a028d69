// Hands the window's WikiStore to the frame: the frame reads the few fields it needs through a
// projection that keeps its identity while those fields are unchanged.
import { provideServices, type WikiState as FrameWikiState, type WikiStore as FrameWikiStore } from '../frame/registry';
import type { Store } from '../shared/store';
import { wikiStore, type Wiki } from '../wiki/store';
import { volumeOf } from '../wiki/store/volumes';

export function frameWiki(wiki: Wiki): FrameWikiStore {
  let source: ReturnType<Wiki['get']> | null = null;
  let view: FrameWikiState | null = null;
  const project = (): FrameWikiState => {
    const s = wiki.get();
    if (s === source && view) return view;
    const prev = view;
    const activeNodes =
      prev && source && source.nodes === s.nodes && source.activeTreeId === s.activeTreeId
        ? prev.activeNodes
        : s.nodes.filter((n) => volumeOf(n) === s.activeTreeId);
    source = s;
    const next = { hydrated: s.hydrated, hydrateError: s.hydrateError, inboxItems: s.inboxItems, pendingReview: s.pendingReview, activeNodes };
    view =
      prev && (Object.keys(next) as (keyof FrameWikiState)[]).every((k) => Object.is(prev[k], next[k])) ? prev : next;
    return view;
  };
  const state: Store<FrameWikiState> = {
    get: project,
    set: () => {
      throw new Error('the wiki state changes through store operations');
    },
    subscribe: (listener) =>
      wiki.state.subscribe(() => {
        const before = view;
        if (project() !== before) listener();
      }),
  };
  return {
    state,
    hydrate: () => wiki.hydrate(),
    loadInbox: () => wiki.loadInbox(),
    relanguageOnboarding: (lang) => wiki.relanguageOnboarding(lang).catch((e) => console.warn('[wiki] the starter pages did not follow the language', e)),
    beginInboxReview: (id) => wiki.beginInboxReview(id),
    starterOffered: () => wiki.offeredStarterItem() !== null,
  };
}

export function provideWiki(wiki: Wiki = wikiStore): void {
  provideServices({ wiki: frameWiki(wiki) });
}
