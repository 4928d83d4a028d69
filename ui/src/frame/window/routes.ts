// Routes by which a window is opened on a target, and the start parameters a new window reads.
import type { OpenTarget } from '../registry';

export function routeFor(target: OpenTarget): string {
  if ('pageId' in target) return '/node/' + encodeURIComponent(target.pageId);
  if ('chapter' in target) return '/toc?chapter=' + encodeURIComponent(target.chapter);
  return '/sources?open=' + encodeURIComponent(target.file);
}

let pendingFile: string | null = null;

/** The file a window was opened on, handed out once (to the Sources tabs store). */
export function takePendingFile(): string | null {
  const file = pendingFile;
  pendingFile = null;
  return file;
}

type HistoryLike = Pick<History, 'replaceState' | 'state'>;
type LocationLike = Pick<Location, 'pathname' | 'search' | 'hash'>;

/** Moves a window loaded at "/" to "/sources" and reads the "open" and "chapter" parameters. */
export function takeStartParams(loc: LocationLike = location, hist: HistoryLike = history): void {
  let path = loc.pathname;
  if (path === '/') {
    path = '/sources';
    hist.replaceState(hist.state, '', path + loc.search + loc.hash);
  }
  const params = new URLSearchParams(loc.search);
  if (path === '/sources') {
    const open = params.get('open');
    if (open !== null) {
      pendingFile = open;
      hist.replaceState(hist.state, '', '/sources');
    }
  } else if (path === '/toc') {
    const chapter = params.get('chapter');
    if (chapter !== null) hist.replaceState({ usr: { focusCategory: chapter }, key: 'start', idx: 0 }, '', '/toc');
  }
}
