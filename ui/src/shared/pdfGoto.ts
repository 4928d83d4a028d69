// Page jumps into PDFs, asked for by the agent's tools and by links: a request (path, page)
// replaces any earlier one for that path; the view showing the path takes it, which removes it.
import { createStore } from './store';

type Request = { page: number; id: number };

const requests = new Map<string, Request>();
let ids = 0;

/** Counts requests, so that views look again. */
export const pdfGotoChanges = createStore(0);

/** Asks the view of `path` to show `page`; the answer cancels the request while it is still this one. */
export function requestPdfPage(path: string, page: number): () => void {
  const request = { page, id: ++ids };
  requests.set(path, request);
  pdfGotoChanges.set((n) => n + 1);
  return () => {
    if (requests.get(path) === request) requests.delete(path);
  };
}

/** The page asked for `path`, taken; null when none waits. */
export function takePdfPage(path: string): number | null {
  const r = requests.get(path);
  if (!r) return null;
  requests.delete(path);
  return r.page;
}
