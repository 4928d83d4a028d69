// Whether the window's page is in the middle of something that leaving it would lose (an edit, a
// quiz): views mark it while that lasts; agents' page openings ask it before navigating.
const marks = new Set<symbol>();

/** Marks the page busy; answers the unmarking. */
export function markPageBusy(): () => void {
  const mark = Symbol('busy');
  marks.add(mark);
  return () => void marks.delete(mark);
}

export const pageBusy = (): boolean => marks.size > 0;
