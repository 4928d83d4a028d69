// Where audio and video playback resumes: local storage "varzo.desktop.mediaResume." followed by
// the JSON text of [workspace path or "", file path], the position in seconds rounded to 0.1.

export const MEDIA_RESUME_PREFIX = 'varzo.desktop.mediaResume.';
const STEP_S = 3;

export function mediaResumeKey(workspace: string | null, path: string): string {
  return MEDIA_RESUME_PREFIX + JSON.stringify([workspace ?? '', path]);
}

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem' | 'removeItem'>;

function safe<T>(run: () => T, fallback: T): T {
  try {
    return run();
  } catch {
    return fallback;
  }
}

/**
 * Resumes a media element where it was left: a stored position more than 3 s before the end is
 * sought once the metadata is loaded; while playing the position is stored whenever it moved
 * 3 s from the last stored one, on pause it is stored, and at the end it is removed.
 */
export function keepMediaPosition(el: HTMLMediaElement, key: string, storage: Storage = localStorage): () => void {
  let last: number | null = null;
  const store = (t: number) => {
    last = t;
    safe(() => storage.setItem(key, String(Math.round(t * 10) / 10)), undefined);
  };
  const clear = () => {
    last = null;
    safe(() => storage.removeItem(key), undefined);
  };
  const onMeta = () => {
    const stored = Number(safe(() => storage.getItem(key), null));
    if (Number.isFinite(stored) && stored > 0 && Number.isFinite(el.duration) && stored < el.duration - STEP_S) {
      el.currentTime = stored;
      last = stored;
    }
  };
  const onTime = () => {
    if (el.paused || el.ended) return;
    if (last === null || Math.abs(el.currentTime - last) >= STEP_S) store(el.currentTime);
  };
  const onPause = () => (el.ended ? clear() : store(el.currentTime));
  el.addEventListener('loadedmetadata', onMeta);
  el.addEventListener('timeupdate', onTime);
  el.addEventListener('pause', onPause);
  el.addEventListener('ended', clear);
  return () => {
    el.removeEventListener('loadedmetadata', onMeta);
    el.removeEventListener('timeupdate', onTime);
    el.removeEventListener('pause', onPause);
    el.removeEventListener('ended', clear);
  };
}
