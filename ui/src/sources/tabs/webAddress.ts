// What the new-tab menu makes of a query, and how a web tab is titled.

/** The web search the menu's search item opens; the words follow, percent-encoded. */
export const WEB_SEARCH = 'https://www.google.com/search?q=';

const HOST = /^(?:localhost|(?:[A-Za-z0-9_-]+\.)+[A-Za-z][A-Za-z0-9_-]*)(?::[0-9]+)?(?:[/?#].*)?$/;

/** The normalized address a query names, or null when it is not a web address. */
export function webAddressOf(query: string): string | null {
  const q = query.trim();
  if (q === '' || /\s/.test(q)) return null;
  let candidate: string;
  if (/^https?:\/\//i.test(q)) candidate = q;
  else if (HOST.test(q)) candidate = 'https://' + q;
  else return null;
  try {
    const url = new URL(candidate);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

export function webSearchAddress(words: string, base = WEB_SEARCH): string {
  return base + encodeURIComponent(words.trim());
}

/** The words of a web search address made by `webSearchAddress`, else null. */
export function searchWordsOf(url: string, base = WEB_SEARCH): string | null {
  if (!url.startsWith(base)) return null;
  const rest = url.slice(base.length).split('&')[0]!;
  try {
    return decodeURIComponent(rest.replace(/\+/g, ' ')) || null;
  } catch {
    return null;
  }
}

/** A web tab's title: the page's title, else the search words, else the host without "www.". */
export function webTabTitle(url: string, title: string): string {
  if (title.trim() !== '') return title;
  const words = searchWordsOf(url);
  if (words !== null) return words;
  try {
    return new URL(url).host.replace(/^www\./, '');
  } catch {
    return url;
  }
}
