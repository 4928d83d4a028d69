// What passes between the whiteboard and the program: the scene text, the key that tells edits
// from view changes, link targets, the shapes handed to the agent and where dropped images go.

export type SceneData = { elements: unknown[]; appState: Record<string, unknown>; files: Record<string, unknown> };

/** Blank text is an empty scene; an object with an "elements" array a scene; anything else null. */
export function parseScene(text: string): SceneData | null {
  if (!text.trim()) return { elements: [], appState: {}, files: {} };
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (!Array.isArray(o.elements)) return null;
  const obj = (x: unknown) => (x && typeof x === 'object' && !Array.isArray(x) ? (x as Record<string, unknown>) : {});
  return { elements: o.elements, appState: obj(o.appState), files: obj(o.files) };
}

type KeyState = { viewBackgroundColor?: unknown; gridModeEnabled?: unknown; gridSize?: unknown; gridStep?: unknown };

/** The elements' scene version, the file count, background and grid: never the scroll or zoom. */
export function sceneKey(version: number, fileCount: number, app: KeyState): string {
  return [version, fileCount, String(app.viewBackgroundColor ?? ''), String(!!app.gridModeEnabled), String(app.gridSize ?? ''), String(app.gridStep ?? '')].join(':');
}

export type LinkTarget = { kind: 'note'; target: string } | { kind: 'web'; url: string };

const stripMd = (s: string) => s.replace(/\.md$/i, '');

/**
 * A shape's link: "[[target]]" names a note (before any "|" or "#", ".md" removed); an http or
 * https address is a web page; anything else is a note name. Other schemes (javascript:, file:,
 * …) never count as web addresses, so they are never opened.
 */
export function linkTarget(text: string): LinkTarget | null {
  const s = text.trim();
  if (!s) return null;
  const wiki = /^\[\[([^\]]*)\]\]$/.exec(s);
  if (wiki) {
    const target = stripMd(wiki[1]!.split(/[|#]/)[0]!.trim());
    return target ? { kind: 'note', target } : null;
  }
  if (!/\.md$/i.test(s)) {
    try {
      const url = new URL(s);
      if (url.protocol === 'http:' || url.protocol === 'https:') return { kind: 'web', url: url.href };
      // Another scheme: no web page, and no note name either.
      if (/^[a-z][a-z0-9+.-]*:/i.test(s)) return null;
    } catch {
      // not an address
    }
  }
  const name = stripMd(s);
  return name ? { kind: 'note', target: name } : null;
}

/** The text a link picker's choice writes on a shape. */
export const noteLink = (target: string) => `[[${stripMd(target)}]]`;

type Shape = { id: string; type: string; isDeleted?: boolean; containerId?: string | null; text?: string; boundElements?: readonly { id: string; type: string }[] | null };

/** The selected shapes as lines for the agent ("- type id" and the quoted label); a text in a container counts as its container. */
export function askLines(elements: readonly Shape[], selected: Readonly<Record<string, unknown>>): string[] {
  const byId = new Map(elements.map((e) => [e.id, e]));
  const chosen: Shape[] = [];
  for (const e of elements) {
    if (!selected[e.id] || e.isDeleted) continue;
    const shape = e.type === 'text' && e.containerId ? byId.get(e.containerId) : e;
    if (shape && !shape.isDeleted && !chosen.includes(shape)) chosen.push(shape);
  }
  return chosen.map((s) => {
    let label = s.text ?? '';
    if (!label && s.boundElements) {
      const bound = s.boundElements.find((b) => b.type === 'text');
      label = (bound && byId.get(bound.id)?.text) ?? '';
    }
    label = label.replace(/\s+/g, ' ').trim().slice(0, 80);
    return `- ${s.type} ${s.id}${label ? `: ${JSON.stringify(label)}` : ''}`;
  });
}

export const DROP_MAX_WIDTH = 480;
export const DROP_STEP = 24;

/** Where the images of one drop go: each at most 480 px wide, centred on the point, 24 px apart diagonally. */
export function dropPlaces(sizes: readonly { width: number; height: number }[], at: { x: number; y: number }) {
  return sizes.map(({ width, height }, i) => {
    const w = Math.min(DROP_MAX_WIDTH, width);
    const h = width > 0 ? (height * w) / width : height;
    return { x: at.x + i * DROP_STEP - w / 2, y: at.y + i * DROP_STEP - h / 2, width: w, height: h };
  });
}
