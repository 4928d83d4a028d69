// A code chunk that fails to load (typically after an update replaced the files) reloads the
// page, at most once per 10 s.
export const CHUNK_RELOAD_KEY = 'qv.chunkReloadAt';
export const CHUNK_RELOAD_MS = 10_000;

/** Reloads unless the last such reload lies less than 10 s back; answers whether it reloaded. */
export function reloadForChunk(now: number, session: Pick<Storage, 'getItem' | 'setItem'>, reload: () => void): boolean {
  let last = Number.NaN;
  try {
    last = Number(session.getItem(CHUNK_RELOAD_KEY));
  } catch {
    // no record: reload
  }
  if (Number.isFinite(last) && last > 0 && now - last < CHUNK_RELOAD_MS) return false;
  try {
    session.setItem(CHUNK_RELOAD_KEY, String(now));
  } catch {
    // still reload once
  }
  reload();
  return true;
}

export function installChunkReload(win: Window = window): void {
  win.addEventListener('vite:preloadError', (e) => {
    if (reloadForChunk(Date.now(), win.sessionStorage, () => win.location.reload())) e.preventDefault();
  });
}
