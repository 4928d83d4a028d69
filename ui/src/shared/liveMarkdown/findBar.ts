// The find bar of edit mode: literal, case-insensitive search with a match count (up to 1,000),
// next and previous, replace one and replace all.
import { EditorSelection, type Extension } from '@codemirror/state';
import { EditorView, keymap, type Panel, type ViewUpdate } from '@codemirror/view';
import {
  SearchQuery,
  closeSearchPanel,
  findNext,
  findPrevious,
  getSearchQuery,
  openSearchPanel,
  replaceAll,
  replaceNext,
  search,
  setSearchQuery,
} from '@codemirror/search';
import type { EditorState } from '@codemirror/state';
import i18next from 'i18next';

export const COUNT_LIMIT = 1000;

/** The current match number (0 when the selection is on none) and the count, stopping at the limit. */
export function matchCount(state: EditorState, query: SearchQuery): { current: number; total: number; more: boolean } {
  if (!query.valid) return { current: 0, total: 0, more: false };
  const cursor = query.getCursor(state);
  const sel = state.selection.main;
  let total = 0;
  let current = 0;
  for (let m = cursor.next(); !m.done; m = cursor.next()) {
    total++;
    if (m.value.from === sel.from && m.value.to === sel.to) current = total;
    if (total >= COUNT_LIMIT) return { current, total, more: !cursor.next().done };
  }
  return { current, total, more: false };
}

let replaceWanted = false;

class FindPanel implements Panel {
  dom: HTMLElement;
  top = true;
  private find: HTMLInputElement;
  private replace: HTMLInputElement;
  private count: HTMLElement;
  private replaceRow: HTMLElement;

  constructor(readonly view: EditorView) {
    const t = (k: string) => i18next.t(`editor.find.${k}`);
    const q = getSearchQuery(view.state);
    this.dom = document.createElement('div');
    this.dom.className = 'cm-live-find';
    this.dom.setAttribute('role', 'search');
    const row = document.createElement('div');
    row.className = 'cm-live-find-row';
    this.find = input(t('placeholder'), t('label'), q.search);
    this.find.setAttribute('main-field', 'true');
    this.count = document.createElement('span');
    this.count.className = 'cm-live-find-count';
    this.count.setAttribute('aria-live', 'polite');
    const prev = button('↑', t('previous'), () => findPrevious(view));
    const next = button('↓', t('next'), () => findNext(view));
    const toggle = button('⇄', t('toggleReplace'), () => this.showReplace(this.replaceRow.hidden));
    const close = button('✕', t('close'), () => closeSearchPanel(view));
    row.append(this.find, this.count, prev, next, toggle, close);
    this.replaceRow = document.createElement('div');
    this.replaceRow.className = 'cm-live-find-row';
    this.replace = input(t('replacePlaceholder'), t('replaceLabel'), q.replace);
    this.replaceRow.append(
      this.replace,
      button(t('replaceOne'), t('replaceOne'), () => replaceNext(view), true),
      button(t('replaceAll'), t('replaceAll'), () => replaceAll(view), true),
    );
    this.dom.append(row, this.replaceRow);
    this.showReplace(replaceWanted);
    replaceWanted = false;
    this.find.addEventListener('input', () => this.commit());
    this.replace.addEventListener('input', () => this.commit());
    this.find.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.isComposing) {
        e.preventDefault();
        (e.shiftKey ? findPrevious : findNext)(view);
      }
    });
    this.replace.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.isComposing) return;
      e.preventDefault();
      if (e.metaKey || e.ctrlKey) replaceAll(view);
      else replaceNext(view);
    });
    this.dom.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        closeSearchPanel(view);
        view.focus();
      } else if (e.key === 'F3' || ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'g')) {
        e.preventDefault();
        (e.shiftKey ? findPrevious : findNext)(view);
      }
    });
    this.showCount();
  }

  private showReplace(on: boolean) {
    this.replaceRow.hidden = !on;
    if (on) queueMicrotask(() => this.replace.focus());
  }

  private commit() {
    const query = new SearchQuery({ search: this.find.value, replace: this.replace.value, caseSensitive: false, literal: true });
    if (!query.eq(getSearchQuery(this.view.state))) this.view.dispatch({ effects: setSearchQuery.of(query) });
  }

  private showCount() {
    const query = getSearchQuery(this.view.state);
    if (!query.search) {
      this.count.textContent = '';
      return;
    }
    const { current, total, more } = matchCount(this.view.state, query);
    this.count.textContent = total
      ? i18next.t('editor.find.count', { current, total: `${total}${more ? '+' : ''}` })
      : i18next.t('editor.find.none');
  }

  mount() {
    this.find.focus();
    this.find.select();
  }

  update(u: ViewUpdate) {
    for (const tr of u.transactions)
      for (const e of tr.effects)
        if (e.is(setSearchQuery)) {
          if (e.value.search !== this.find.value) this.find.value = e.value.search;
          if (e.value.replace !== this.replace.value) this.replace.value = e.value.replace;
        }
    if (u.docChanged || u.selectionSet || u.transactions.some((tr) => tr.effects.some((e) => e.is(setSearchQuery)))) this.showCount();
  }
}

function input(placeholder: string, label: string, value: string): HTMLInputElement {
  const el = document.createElement('input');
  el.type = 'text';
  el.className = 'cm-live-find-input';
  el.placeholder = placeholder;
  el.setAttribute('aria-label', label);
  el.value = value;
  el.spellcheck = false;
  return el;
}

function button(text: string, label: string, run: () => void, wide = false): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = wide ? 'cm-live-find-button cm-live-find-wide' : 'cm-live-find-button';
  b.textContent = text;
  b.title = label;
  b.setAttribute('aria-label', label);
  b.addEventListener('mousedown', (e) => e.preventDefault());
  b.addEventListener('click', run);
  return b;
}

/** Opens the find bar with the selected word (Mod-F), or with replacing (Mod-Alt-F). */
function open(withReplace: boolean) {
  return (view: EditorView) => {
    replaceWanted = withReplace;
    const sel = view.state.selection.main;
    if (!sel.empty && view.state.doc.lineAt(sel.from).number === view.state.doc.lineAt(sel.to).number) {
      const q = getSearchQuery(view.state);
      view.dispatch({
        effects: setSearchQuery.of(new SearchQuery({ search: view.state.sliceDoc(sel.from, sel.to), replace: q.replace, caseSensitive: false, literal: true })),
        selection: EditorSelection.range(sel.from, sel.to),
      });
    }
    return openSearchPanel(view);
  };
}

export function findBar(): Extension {
  return [
    search({ top: true, caseSensitive: false, literal: true, createPanel: (view) => new FindPanel(view) }),
    keymap.of([
      { key: 'Mod-f', run: open(false), scope: 'editor search-panel' },
      { key: 'Mod-Alt-f', run: open(true), scope: 'editor search-panel' },
      { key: 'F3', run: findNext, shift: findPrevious, scope: 'editor search-panel', preventDefault: true },
      { key: 'Mod-g', run: findNext, shift: findPrevious, scope: 'editor search-panel', preventDefault: true },
    ]),
  ];
}
