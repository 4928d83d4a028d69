// Images of a note proposal under review. Agents' texts are shown, not trusted: only images whose
// address is a relative path inside the workspace (no scheme, not absolute, no ".." segment) to a
// picture or an HTML page are drawn, read from the workspace once per path; everything else keeps
// its description. The renderer hands the original address to this hook, so the texts that are
// compared and written are never rewritten for showing.
import type { ImageRenderer } from '../../shared/markdown/MarkdownView';
import { fileKind } from '../files/kind';
import { noteImageRenderer } from '../editor/noteImages';
import { resolveFromNote } from '../editor/noteMedia';

export type ReviewImageDeps = {
  notePath: string;
  workspace: () => string | null;
  readImage: (path: string) => Promise<ArrayBuffer>;
};

/** The workspace path an image address of the note names, when the review may show it. */
export function reviewImagePath(notePath: string, src: string): string | null {
  const address = src.trim();
  if (!address || /^[a-z][a-z0-9+.-]*:/i.test(address) || address.startsWith('//')) return null;
  const target = resolveFromNote(notePath, address);
  if (target.kind !== 'workspace') return null;
  let segments: string[];
  try {
    segments = decodeURIComponent(address.split(/[?#]/)[0]!).split(/[\\/]/);
  } catch {
    return null;
  }
  if (segments.includes('..')) return null;
  const kind = fileKind(target.path);
  return kind === 'image' || kind === 'web' ? target.path : null;
}

export function reviewImages(deps: ReviewImageDeps): ImageRenderer {
  const read = new Map<string, Promise<ArrayBuffer>>();
  const draw = noteImageRenderer({
    notePath: deps.notePath,
    workspace: deps.workspace,
    readImage: (path) => {
      let bytes = read.get(path);
      if (!bytes) read.set(path, (bytes = deps.readImage(path)));
      return bytes;
    },
    videoRelay: async () => null,
    mediaAddress: () => Promise.reject(new Error('no media in a review')),
  });
  return (ref) => (reviewImagePath(deps.notePath, ref.src) === null ? null : draw(ref));
}
