// The visible text of rendered Markdown with a map back to its text nodes: math markup, scripts,
// styles, hidden and screen-reader-only text and elements without source are left out, and
// block elements are separated by a line break. Find, annotation marks and reading positions
// work on it.

export type TextMap = { text: string; nodes: { node: Text; start: number }[] };

const SKIP = 'script, style, template, .katex-mathml, .sr-only, [hidden], [aria-hidden="true"]:not(.katex-html), [data-varzo-nosource]';
const BLOCKS = new Set([
  'P', 'DIV', 'LI', 'UL', 'OL', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'PRE', 'BLOCKQUOTE', 'TABLE', 'TR', 'TD', 'TH',
  'FIGURE', 'DETAILS', 'SUMMARY', 'SECTION', 'HR', 'BR', 'DL', 'DT', 'DD',
]);

export function textMap(root: Element): TextMap {
  const nodes: TextMap['nodes'] = [];
  let text = '';
  const breakLine = () => {
    if (text && !text.endsWith('\n')) text += '\n';
  };
  const walk = (el: Element) => {
    for (let child = el.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 3) {
        const value = (child as Text).data;
        if (!value) continue;
        nodes.push({ node: child as Text, start: text.length });
        text += value;
      } else if (child.nodeType === 1) {
        const e = child as Element;
        if (e.matches(SKIP)) continue;
        const block = BLOCKS.has(e.tagName);
        if (block) breakLine();
        walk(e);
        if (block) breakLine();
      }
    }
  };
  walk(root);
  return { text, nodes };
}

/** The text node and offset at a position of the map's text (the next node at a break). */
export function pointAt(map: TextMap, pos: number): { node: Text; offset: number } | null {
  let lo = 0;
  let hi = map.nodes.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (map.nodes[mid]!.start <= pos) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  if (found < 0) return map.nodes[0] ? { node: map.nodes[0].node, offset: 0 } : null;
  const n = map.nodes[found]!;
  if (pos - n.start <= n.node.data.length) return { node: n.node, offset: pos - n.start };
  const next = map.nodes[found + 1];
  return next ? { node: next.node, offset: 0 } : { node: n.node, offset: n.node.data.length };
}

/** A DOM range over [from, to) of the map's text. */
export function rangeOf(map: TextMap, from: number, to: number): Range | null {
  const a = pointAt(map, from);
  const b = pointAt(map, to);
  if (!a || !b) return null;
  const range = document.createRange();
  range.setStart(a.node, a.offset);
  range.setEnd(b.node, b.offset);
  return range;
}

/** The pieces of text nodes that [from, to) covers, each as [node, start, end]. */
export function piecesOf(map: TextMap, from: number, to: number): [Text, number, number][] {
  const out: [Text, number, number][] = [];
  for (const { node, start } of map.nodes) {
    const end = start + node.data.length;
    if (end <= from || start >= to) continue;
    out.push([node, Math.max(from, start) - start, Math.min(to, end) - start]);
  }
  return out;
}
