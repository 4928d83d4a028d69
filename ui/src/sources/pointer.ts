// Follows the pointer across the whole window until it is released (or Escape cancels).
export type PointerTrack = {
  move: (e: PointerEvent) => void;
  up: (e: PointerEvent) => void;
  /** Escape; without it Escape does nothing. */
  cancel?: () => void;
};

/** Answers the function that stops following; releasing or cancelling stops as well. */
export function trackPointer(track: PointerTrack): () => void {
  const stop = () => {
    window.removeEventListener('pointermove', track.move);
    window.removeEventListener('pointerup', up);
    window.removeEventListener('keydown', key, true);
  };
  const up = (e: PointerEvent) => {
    stop();
    track.up(e);
  };
  const key = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !track.cancel) return;
    stop();
    track.cancel();
  };
  window.addEventListener('pointermove', track.move);
  window.addEventListener('pointerup', up);
  window.addEventListener('keydown', key, true);
  return stop;
}
