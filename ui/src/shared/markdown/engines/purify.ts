// The HTML sanitiser (DOMPurify 3) every rendered text passes through before it reaches the page.
type Purify = typeof import('dompurify').default;

let engine: Purify | null = null;
let loading: Promise<Purify> | null = null;

/** Addresses kept on links and images: http(s), mailto, and those without a scheme. */
export const SAFE_URI = /^(?:(?:https?|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

export function loadSanitizer(): Promise<Purify> {
  loading ??= import('dompurify').then((m) => {
    const purify = m.default;
    purify.addHook('afterSanitizeAttributes', (node) => {
      if (node.tagName === 'A' && node.getAttribute('target') === '_blank') node.setAttribute('rel', 'noopener noreferrer');
    });
    engine = purify;
    return purify;
  });
  return loading;
}

const CONFIG = {
  ALLOWED_URI_REGEXP: SAFE_URI,
  ADD_ATTR: ['target'],
  FORBID_TAGS: ['style', 'form', 'button', 'textarea', 'select', 'option', 'iframe', 'frame', 'object', 'embed', 'link', 'meta', 'base'],
  FORBID_ATTR: ['formaction', 'action'],
};

export function sanitizerLoaded(): boolean {
  return engine !== null;
}

function loaded(): Purify {
  if (!engine) throw new Error('sanitizer not loaded');
  return engine;
}

/** The HTML without scripts, event attributes, frames, forms or unsafe addresses. */
export function sanitize(html: string): string {
  return loaded().sanitize(html, CONFIG);
}

/** The same sanitising, answering the nodes themselves: nothing is written out as HTML to be read again. */
export function sanitizeToNodes(html: string): DocumentFragment {
  // Null only where the sanitiser could not make a document of the HTML at all: nothing is kept.
  return loaded().sanitize(html, { ...CONFIG, RETURN_DOM_FRAGMENT: true }) ?? document.createDocumentFragment();
}
