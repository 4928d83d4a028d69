// Relative links between workspace files, as notes and pages write them.

const SCHEME = /^[A-Za-z]+:/;

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * The workspace path a relative link names from `folder` ("" is the top); null for links with
 * a scheme, absolute links and links that climb out of the workspace.
 */
export function resolveLink(folder: string, link: string): string | null {
  if (SCHEME.test(link) || link.startsWith('/') || link.startsWith('\\')) return null;
  const rest = decode(link);
  const parts = folder === '' ? [] : folder.split('/');
  for (const segment of rest.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(segment);
  }
  return parts.join('/');
}

const ENCODED = /[ ()<>[\]#%]/g;
const encodeSegment = (s: string) => s.replace(ENCODED, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));

/** The link from a file in `folder` to `target`: ".." for each folder not shared, then the rest, percent-encoded. */
export function relativeLink(folder: string, target: string): string {
  const from = folder === '' ? [] : folder.split('/');
  const to = target.split('/');
  let shared = 0;
  while (shared < from.length && shared < to.length - 1 && from[shared] === to[shared]) shared++;
  const up: string[] = Array.from({ length: from.length - shared }, () => '..');
  return [...up, ...to.slice(shared).map(encodeSegment)].join('/');
}
