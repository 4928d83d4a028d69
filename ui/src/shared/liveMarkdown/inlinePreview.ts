// The inline preview: for the visible lines, the syntax around the text is styled and, on lines
// the selection does not touch (while focused), its marks are hidden: headings, emphasis,
// strikethrough, highlights, inline code, complete links, list bullets and task boxes, rules,
// quote marks, callout markers and inline math.
import { syntaxTree } from '@codemirror/language';
import { StateField, type EditorState, type Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNodeRef } from '@lezer/common';
import i18next from 'i18next';
import { calloutColour, calloutTitle } from '../markdown/callout';
import { scanInlineMath } from '../markdown/math';
import { liveBlocks, type LiveBlocks } from './blockState';
import { indentWidth, quotePrefix } from './lines';
import { BulletWidget, CalloutTitleWidget, MathWidget, RuleWidget, TaskWidget } from './widgets';

const hide = Decoration.replace({});
const marks: Record<string, Decoration> = {
  Emphasis: Decoration.mark({ class: 'cm-live-em' }),
  StrongEmphasis: Decoration.mark({ class: 'cm-live-strong' }),
  Strikethrough: Decoration.mark({ class: 'cm-live-strike' }),
  Highlight: Decoration.mark({ class: 'cm-live-mark' }),
  InlineCode: Decoration.mark({ class: 'cm-live-code' }),
};
const MARK_NODES: Record<string, string> = {
  EmphasisMark: 'Emphasis',
  StrikethroughMark: 'Strikethrough',
  HighlightMark: 'Highlight',
};

/** Lines touched by a selection while the editor has focus: their marks stay visible. */
export function rawLines(state: EditorState): Set<number> {
  const raw = new Set<number>();
  if (!state.field(liveBlocks).focus) return raw;
  for (const r of state.selection.ranges) {
    const a = state.doc.lineAt(r.from).number;
    const b = state.doc.lineAt(r.to).number;
    for (let n = a; n <= b; n++) raw.add(n);
  }
  return raw;
}

/** Labels defined by reference lines ("[label]: …"), trimmed, white space collapsed, lower-cased. */
export function normaliseLabel(label: string): string {
  return label.trim().replace(/\s+/g, ' ').toLowerCase();
}

const REF_DEF = /^ {0,3}\[([^\]\n]+)\]:/;

type LabelCache = { labels: Set<string> | null };

/**
 * The reference labels of the document, read on first use and kept until a change touches a line
 * that may define one (a line starting with "[" before or after the change).
 */
export const referenceLabels = StateField.define<LabelCache>({
  create: () => ({ labels: null }),
  update(value, tr) {
    if (!tr.docChanged) return value;
    // An unfilled cache is not shared: it would be filled with the labels of another text.
    if (value.labels === null) return { labels: null };
    let stale = false;
    const check = (doc: EditorState['doc'], from: number, to: number) => {
      for (let n = doc.lineAt(from).number; n <= doc.lineAt(to).number && !stale; n++) if (/^ {0,3}\[/.test(doc.line(n).text)) stale = true;
    };
    tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      check(tr.startState.doc, fromA, toA);
      check(tr.state.doc, fromB, toB);
    });
    return stale ? { labels: null } : value;
  },
});

/** The document's reference labels (normalised), read once per document state that may change them. */
export function referenceLabelsOf(state: EditorState): Set<string> {
  const cache = state.field(referenceLabels);
  if (cache.labels) return cache.labels;
  const labels = new Set<string>();
  for (const line of state.doc.iterLines()) {
    const m = REF_DEF.exec(line);
    if (m) labels.add(normaliseLabel(m[1]!));
  }
  cache.labels = labels;
  return labels;
}

function linkComplete(state: EditorState, node: SyntaxNodeRef): boolean {
  const n = node.node;
  if (n.getChild('URL')) return true;
  const label = n.getChild('LinkLabel');
  const text = label ? state.sliceDoc(label.from + 1, label.to - 1) : state.sliceDoc(node.from + 1, (n.getChildren('LinkMark')[1]?.from ?? node.to - 1));
  return referenceLabelsOf(state).has(normaliseLabel(text));
}

export function linkHint(): string {
  const mac = typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);
  return i18next.t(mac ? 'editor.linkHintMac' : 'editor.linkHint');
}

function build(view: EditorView): DecorationSet {
  const state = view.state;
  const doc = state.doc;
  const raw = rawLines(state);
  const blocks = state.field(liveBlocks);
  const items: Range<Decoration>[] = [];
  const replaced: [number, number][] = [];
  /** Hidden marks, put in at the end with those that touch joined. */
  const hidden: [number, number][] = [];
  const isRaw = (pos: number) => raw.has(doc.lineAt(pos).number);
  const rendered = (pos: number) => blocks.blocks.some((b) => !blocks.open.includes(b.from) && pos >= b.from && pos <= b.to);
  /** A replacement that would span a line break or overlap an earlier one is skipped. */
  const replace = (from: number, to: number, deco: Decoration = hide) => {
    if (to < from || doc.lineAt(from).number !== doc.lineAt(to).number) return;
    if (replaced.some(([a, b]) => from < b && to > a)) return;
    replaced.push([from, to]);
    if (deco === hide) hidden.push([from, to]);
    else items.push(deco.range(from, to));
  };
  const hint = linkHint();

  // Callout lines (toggles are drawn by the block state).
  for (const q of blocks.quotes) {
    if (q.marker.toggle) continue;
    const colour = calloutColour(q.marker.type);
    for (let n = q.head; n <= q.last; n++) {
      const line = doc.line(n);
      const cls = ['cm-live-callout', `cm-live-callout-${colour}`, n === q.head ? 'cm-live-callout-title' : '', n === q.last ? 'cm-live-callout-last' : '']
        .filter(Boolean)
        .join(' ');
      items.push(Decoration.line({ class: cls }).range(line.from));
    }
    const head = doc.line(q.head);
    if (!raw.has(q.head)) {
      const at = head.from + q.marker.from;
      if (q.marker.title) replace(at, head.from + q.marker.to);
      else replace(at, head.from + q.marker.to, Decoration.replace({ widget: new CalloutTitleWidget(calloutTitle(q.marker), false) }));
    }
  }

  for (const { from, to } of view.visibleRanges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter: (node) => {
        const name = node.name;
        if (rendered(node.from) && name !== 'Document') return false;
        const heading = /^ATXHeading(\d)$/.exec(name) ?? /^SetextHeading(\d)$/.exec(name);
        if (heading) {
          items.push(Decoration.line({ class: `cm-live-h cm-live-h${heading[1]}` }).range(doc.lineAt(node.from).from));
          return true;
        }
        if (name === 'HeaderMark') {
          if (!isRaw(node.from) && doc.sliceString(node.from, node.from + 1) === '#') {
            const next = doc.sliceString(node.to, node.to + 1);
            replace(node.from, node.to + (next === ' ' || next === '\t' ? 1 : 0));
          }
          return false;
        }
        const mark = marks[name];
        if (mark) {
          if (node.to > node.from) items.push(mark.range(node.from, node.to));
          if (name === 'InlineCode' && !isRaw(node.from)) {
            for (const m of node.node.getChildren('CodeMark')) replace(m.from, m.to);
          }
          return name !== 'InlineCode';
        }
        if (MARK_NODES[name]) {
          if (!isRaw(node.from)) replace(node.from, node.to);
          return false;
        }
        if (name === 'Link') {
          if (!linkComplete(state, node)) return true;
          items.push(Decoration.mark({ class: 'cm-live-link', attributes: { title: hint } }).range(node.from, node.to));
          if (!isRaw(node.from)) {
            for (let c = node.node.firstChild; c; c = c.nextSibling) {
              if (['LinkMark', 'URL', 'LinkTitle', 'LinkLabel'].includes(c.name)) replace(c.from, c.to);
            }
            // The blank between the address and its title.
            const url = node.node.getChild('URL');
            const title = node.node.getChild('LinkTitle');
            if (url && title) replace(url.to, title.from);
          }
          return true;
        }
        if (name === 'Autolink' || (name === 'URL' && node.node.parent?.name !== 'Link' && node.node.parent?.name !== 'Image')) {
          items.push(Decoration.mark({ class: 'cm-live-link', attributes: { title: hint } }).range(node.from, node.to));
          return false;
        }
        if (name === 'ListMark') {
          listMark(state, node, isRaw(node.from), items, replace);
          return false;
        }
        if (name === 'TaskMarker') {
          if (!isRaw(node.from)) {
            const checked = /x/i.test(doc.sliceString(node.from, node.to));
            replace(node.from, node.to, Decoration.replace({ widget: new TaskWidget(checked, node.from) }));
          }
          return false;
        }
        if (name === 'HorizontalRule') {
          if (!isRaw(node.from)) replace(node.from, node.to, Decoration.replace({ widget: new RuleWidget() }));
          return false;
        }
        if (name === 'Blockquote') {
          const first = doc.lineAt(node.from).number;
          const last = doc.lineAt(node.to).number;
          for (let n = first; n <= last; n++) {
            const line = doc.line(n);
            if (quotePrefix(line.text).depth) items.push(Decoration.line({ class: 'cm-live-quote' }).range(line.from));
          }
          return true;
        }
        if (name === 'QuoteMark') {
          const n = doc.lineAt(node.from).number;
          if (!raw.has(n) && !blocks.hiddenPrefixLines.has(n)) {
            const next = doc.sliceString(node.to, node.to + 1);
            replace(node.from, node.to + (next === ' ' || next === '\t' ? 1 : 0));
          }
          return false;
        }
        if (name === 'FencedCode' || name === 'CodeBlock' || name === 'DisplayMath' || name === 'HTMLBlock' || name === 'CommentBlock') return false;
        if (name === 'Paragraph' || name === 'TableCell' || name === 'SetextHeading1') {
          inlineMath(state, node.from, node.to, isRaw, replace, node);
          return true;
        }
        return true;
      },
    });
  }
  joinHidden(hidden, items);
  return Decoration.set(items, true);
}

/**
 * Hidden ranges that touch become one ("](address)" of a link, "***" of emphasis in strong
 * emphasis): each replaced range is drawn as an element between two buffers, and ranges side by
 * side show the same as one. Ranges are on one line each, so joined ones are too.
 */
function joinHidden(hidden: [number, number][], items: Range<Decoration>[]): void {
  hidden.sort((a, b) => a[0] - b[0]);
  let cur: [number, number] | null = null;
  for (const r of hidden) {
    if (cur && r[0] === cur[1]) cur[1] = r[1];
    else {
      if (cur) items.push(hide.range(cur[0], cur[1]));
      cur = [r[0], r[1]];
    }
  }
  if (cur) items.push(hide.range(cur[0], cur[1]));
}

function listMark(
  state: EditorState,
  node: SyntaxNodeRef,
  raw: boolean,
  items: Range<Decoration>[],
  replace: (from: number, to: number, deco?: Decoration) => void,
): void {
  const line = state.doc.lineAt(node.from);
  const q = quotePrefix(line.text).length;
  const lead = line.text.slice(q, node.from - line.from);
  const marker = state.sliceDoc(node.from, node.to);
  const bullet = /^[-*+]$/.test(marker);
  const width = indentWidth(lead) * 0.5 + (bullet ? 1.1 : 0.55 * marker.length + 0.5);
  const task = node.node.parent?.getChild('Task') ?? null;
  if (!lead && q === 0) {
    const hang = width + (task ? 1.5 : 0);
    items.push(Decoration.line({ attributes: { style: `padding-left: ${hang}em; text-indent: -${hang}em` } }).range(line.from));
  }
  if (raw) return;
  const after = state.sliceDoc(node.to, node.to + 1);
  const end = node.to + (after === ' ' || after === '\t' ? 1 : 0);
  if (bullet) replace(line.from + q, end, Decoration.replace({ widget: new BulletWidget(width) }));
  else items.push(Decoration.mark({ class: 'cm-live-number', attributes: { style: `display:inline-block;min-width:${width}em` } }).range(line.from + q, end));
}

function inlineMath(
  state: EditorState,
  from: number,
  to: number,
  isRaw: (pos: number) => boolean,
  replace: (from: number, to: number, deco?: Decoration) => void,
  node: SyntaxNodeRef,
): void {
  const text = state.sliceDoc(from, to);
  if (!text.includes('$')) return;
  const codes = node.node.getChildren('InlineCode').map((c) => [c.from - from, c.to - from] as const);
  for (let i = text.indexOf('$'); i >= 0; i = text.indexOf('$', i + 1)) {
    if (codes.some(([a, b]) => i >= a && i < b)) continue;
    const m = scanInlineMath(text, i);
    if (!m) continue;
    const abs = from + m.from;
    const line = state.doc.lineAt(abs);
    if (m.display && line.text.trim() === text.slice(m.from, m.to)) {
      i = m.to - 1;
      continue;
    }
    if (!isRaw(abs)) replace(abs, from + m.to, Decoration.replace({ widget: new MathWidget(m.tex, abs, from + m.to) }));
    i = m.to - 1;
  }
}

/** Whether what the preview reads of the block state differs (not the width alone). */
function blocksChanged(a: LiveBlocks, b: LiveBlocks): boolean {
  return a.focus !== b.focus || a.blocks !== b.blocks || a.open !== b.open || a.quotes !== b.quotes || a.hiddenPrefixLines !== b.hiddenPrefixLines;
}

export const inlinePreview = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = build(view);
    }
    update(u: ViewUpdate) {
      const composing = u.view.compositionStarted;
      if (composing && u.docChanged) {
        // While an input method composes, decorations only shift with the text.
        this.decorations = this.decorations.map(u.changes);
        return;
      }
      if (
        u.docChanged ||
        u.selectionSet ||
        u.viewportChanged ||
        u.focusChanged ||
        blocksChanged(u.startState.field(liveBlocks), u.state.field(liveBlocks)) ||
        syntaxTree(u.startState) !== syntaxTree(u.state)
      ) {
        this.decorations = build(u.view);
      }
    }
  },
  { decorations: (v) => v.decorations },
);
