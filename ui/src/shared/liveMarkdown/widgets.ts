// The widgets of the live preview: list bullets, task boxes, rules, callout titles, inline and
// display math, fold buttons, and the rendered blocks (code, diagrams, image lines).
import { EditorSelection, Facet } from '@codemirror/state';
import { EditorView, ViewPlugin, WidgetType } from '@codemirror/view';
import i18next from 'i18next';
import { loadMath, typeset } from '../markdown/engines/katex';
import { renderDiagrams } from '../markdown/diagrams';
import { renderMarkdown } from '../markdown/renderer';
import type { ImageRenderer } from '../markdown/MarkdownView';
import type { BlockKind } from './blocks';

/** What the host gives the editor's widgets. */
export type LiveHost = {
  renderImage?: ImageRenderer;
  openLink?: (url: string, newTab: boolean) => void;
};

export const liveHost = Facet.define<LiveHost, LiveHost>({ combine: (values) => Object.assign({}, ...values) });

export class BulletWidget extends WidgetType {
  constructor(readonly width: number) {
    super();
  }
  eq(other: BulletWidget) {
    return other.width === this.width;
  }
  toDOM() {
    const span = document.createElement('span');
    span.className = 'cm-live-bullet';
    span.style.width = `${this.width}em`;
    span.textContent = '•';
    return span;
  }
}

export class TaskWidget extends WidgetType {
  constructor(
    readonly checked: boolean,
    readonly at: number,
  ) {
    super();
  }
  eq(other: TaskWidget) {
    return other.checked === this.checked && other.at === this.at;
  }
  toDOM(view: EditorView) {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'cm-live-task';
    box.checked = this.checked;
    box.addEventListener('mousedown', (e) => e.preventDefault());
    box.addEventListener('click', (e) => {
      e.preventDefault();
      // The box "[ ]" starts at `at`; its mark is the character after "[".
      view.dispatch({ changes: { from: this.at + 1, to: this.at + 2, insert: this.checked ? ' ' : 'x' }, userEvent: 'input' });
    });
    return box;
  }
  ignoreEvent() {
    return true;
  }
}

export class RuleWidget extends WidgetType {
  eq() {
    return true;
  }
  toDOM() {
    const hr = document.createElement('span');
    hr.className = 'cm-live-rule';
    return hr;
  }
}

export class CalloutTitleWidget extends WidgetType {
  constructor(
    readonly title: string,
    readonly placeholder: boolean,
  ) {
    super();
  }
  eq(other: CalloutTitleWidget) {
    return other.title === this.title && other.placeholder === this.placeholder;
  }
  toDOM() {
    const span = document.createElement('span');
    span.className = this.placeholder ? 'cm-live-toggle-placeholder' : 'cm-live-callout-title-text';
    span.textContent = this.title;
    return span;
  }
}

export class FoldWidget extends WidgetType {
  constructor(
    readonly open: boolean,
    readonly key: string,
    readonly toggle: (view: EditorView, key: string) => void,
  ) {
    super();
  }
  eq(other: FoldWidget) {
    return other.open === this.open && other.key === this.key;
  }
  toDOM(view: EditorView) {
    const b = document.createElement('span');
    b.className = `cm-live-fold${this.open ? ' cm-live-fold-open' : ''}`;
    b.setAttribute('role', 'button');
    b.setAttribute('aria-label', i18next.t(this.open ? 'editor.fold.collapse' : 'editor.fold.expand'));
    b.title = b.getAttribute('aria-label')!;
    b.addEventListener('mousedown', (e) => {
      e.preventDefault();
      this.toggle(view, this.key);
    });
    return b;
  }
  ignoreEvent() {
    return true;
  }
}

function fillMath(el: HTMLElement, tex: string, display: boolean): void {
  const html = typeset(tex, display);
  if (html !== null) {
    el.innerHTML = html;
    return;
  }
  el.textContent = tex;
  void loadMath().then(() => {
    const later = typeset(tex, display);
    if (later !== null && el.isConnected) el.innerHTML = later;
  });
}

export class MathWidget extends WidgetType {
  constructor(
    readonly tex: string,
    readonly from: number,
    readonly to: number,
  ) {
    super();
  }
  eq(other: MathWidget) {
    return other.tex === this.tex && other.from === this.from && other.to === this.to;
  }
  toDOM(view: EditorView) {
    const span = document.createElement('span');
    span.className = 'cm-live-math';
    fillMath(span, this.tex, false);
    span.addEventListener('mousedown', (e) => {
      e.preventDefault();
      const head = view.state.selection.main;
      // A click selects into the source; Shift extends the selection.
      const sel = e.shiftKey ? EditorSelection.range(head.anchor, this.to) : EditorSelection.cursor(this.from + 1);
      view.dispatch({ selection: sel, scrollIntoView: false });
      view.focus();
    });
    return span;
  }
  ignoreEvent() {
    return true;
  }
}

/* ---------- rendered blocks ---------- */

const HEIGHTS = new Map<string, number>();
const HEIGHT_LIMIT = 500;
const UNKNOWN_HEIGHT = 120;

function heightKey(kind: BlockKind, source: string, width: number): string {
  return `${kind}\u0000${Math.round(width)}\u0000${source}`;
}

export function cachedHeight(kind: BlockKind, source: string, width: number): number | undefined {
  return HEIGHTS.get(heightKey(kind, source, width));
}

function rememberHeight(kind: BlockKind, source: string, width: number, height: number): void {
  const key = heightKey(kind, source, width);
  HEIGHTS.delete(key);
  HEIGHTS.set(key, height);
  while (HEIGHTS.size > HEIGHT_LIMIT) HEIGHTS.delete(HEIGHTS.keys().next().value!);
}

export type BlockClick = (view: EditorView, widget: BlockWidget, event: MouseEvent) => void;

export class BlockWidget extends WidgetType {
  constructor(
    readonly kind: BlockKind,
    readonly source: string,
    readonly lang: string,
    readonly from: number,
    readonly width: number,
    readonly onClick: BlockClick,
  ) {
    super();
  }
  eq(other: BlockWidget) {
    return other.kind === this.kind && other.source === this.source && other.from === this.from && other.width === this.width;
  }
  get estimatedHeight() {
    return cachedHeight(this.kind, this.source, this.width) ?? UNKNOWN_HEIGHT;
  }
  toDOM(view: EditorView) {
    const dom = document.createElement('div');
    dom.className = `cm-live-block cm-live-block-${this.kind}`;
    dom.setAttribute('contenteditable', 'false');
    const known = cachedHeight(this.kind, this.source, this.width);
    if (known) dom.style.minHeight = `${known}px`;
    const measure = () =>
      view.requestMeasure({
        read: () => dom.getBoundingClientRect().height,
        write: (h) => {
          if (h > 0) rememberHeight(this.kind, this.source, this.width, h);
          dom.style.minHeight = '';
        },
      });
    this.fill(dom, view).then(measure, measure);
    dom.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      this.onClick(view, this, e);
    });
    return dom;
  }
  private async fill(dom: HTMLElement, view: EditorView): Promise<void> {
    if (this.kind === 'math') {
      const tex = this.source.trim().replace(/^\$\$/, '').replace(/\$\$$/, '').trim();
      fillMath(dom, tex, true);
      return;
    }
    if (this.kind === 'image') {
      const m = /^!\[([^\]]*)\]\(\s*<?([^>)\s]*)>?(?:\s+"([^"]*)")?\s*\)$/.exec(this.source);
      const render = view.state.facet(liveHost).renderImage;
      const node = m && render ? render({ src: m[2]!, alt: m[1]!, title: m[3] ?? null }) : null;
      if (node) dom.append(node);
      else dom.textContent = m?.[1] || this.source;
      return;
    }
    const body = document.createElement('div');
    body.className = 'md-body';
    dom.append(body);
    body.innerHTML = await renderMarkdown(this.source);
    if (this.kind === 'other') await renderDiagrams(body, new AbortController().signal);
  }
  ignoreEvent(event: Event) {
    return event.type !== 'mousedown' ? true : false;
  }
}

/** Diagrams take the theme's colours: a change of theme draws the rendered ones again. */
export const diagramTheme = ViewPlugin.fromClass(
  class {
    dark = document.documentElement.classList.contains('dark');
    abort = new AbortController();
    observer = new MutationObserver(() => {
      const now = document.documentElement.classList.contains('dark');
      if (now === this.dark) return;
      this.dark = now;
      this.abort.abort();
      this.abort = new AbortController();
      for (const body of this.view.contentDOM.querySelectorAll<HTMLElement>('.cm-live-block-other > .md-body')) {
        void renderDiagrams(body, this.abort.signal).catch((e) => console.warn('[notes] diagrams not drawn', e));
      }
    });
    constructor(readonly view: EditorView) {
      this.observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    }
    destroy() {
      this.observer.disconnect();
      this.abort.abort();
    }
  },
);
