// Spelling in the editors of notes and text files: 500 ms after the last change (at once on
// opening) the text goes to the system spell checker; the ranges it reports are marked unless
// they hold CJK script, an ignored word, or lie in code, links, raw HTML or comments.
import { syntaxTree } from '@codemirror/language';
import { StateEffect, StateField, type EditorState, type Extension, type Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import i18next from 'i18next';
import type { MenuItem } from '../../shared/liveMarkdown/LiveMarkdownEditor';

export const SPELL_IGNORED_KEY = 'varzo.desktop.spell.ignored';
export const SPELL_OFF_KEY = 'varzo.desktop.spell.offFiles';
export const SPELL_LIMIT = 300_000;
const DELAY_MS = 500;
const SUGGESTED_WORDS = 10;

export type Misspelling = { start: number; length: number };

export type SpellDeps = {
  check: (text: string, languages: string[]) => Promise<Misspelling[]>;
  suggest: (word: string, languages: string[]) => Promise<string[]>;
  /** The capability `spellCheck`. */
  available: () => boolean;
  /** The file's key ("<workspace>|<path>") in the list of files with checking off. */
  fileKey: string;
  languages?: () => string[];
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
};

const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u;
const SKIP = /^(InlineCode|FencedCode|CodeBlock|Link|URL|Autolink|HTMLTag|HTMLBlock|Comment|CommentBlock|LinkReference|Image)$/;

function readList(storage: SpellDeps['storage'], key: string): string[] {
  try {
    const v = JSON.parse(storage?.getItem(key) ?? '[]') as unknown;
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

function writeList(storage: SpellDeps['storage'], key: string, list: string[]): void {
  try {
    storage?.setItem(key, JSON.stringify(list));
  } catch {
    // kept for this page only
  }
}

/** Whether a reported range should be marked in this state. */
export function markable(state: EditorState, from: number, to: number, ignored: ReadonlySet<string>): boolean {
  const word = state.sliceDoc(from, to);
  if (!word.trim() || CJK.test(word) || ignored.has(word.toLowerCase())) return false;
  for (let n: ReturnType<typeof syntaxTree>['topNode'] | null = syntaxTree(state).resolveInner(from, 1); n; n = n.parent) {
    if (SKIP.test(n.name)) return false;
  }
  return true;
}

const setMarks = StateEffect.define<DecorationSet>();

const marksField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setMarks)) return e.value;
    return tr.docChanged ? value.map(tr.changes) : value;
  },
  provide: (f) => EditorView.decorations.from(f),
});

/** Takes the marks away; an editor without any is left alone. */
function clear(view: EditorView): void {
  if (view.state.field(marksField).size) view.dispatch({ effects: setMarks.of(Decoration.none) });
}

const mark = (word: string) => Decoration.mark({ class: 'cm-misspelled', attributes: { 'data-word': word } });

export type Spelling = { extension: Extension; menuItems: (view: EditorView, pos: number) => MenuItem[] };

export function spelling(deps: SpellDeps): Spelling {
  const storage = deps.storage ?? (typeof localStorage === 'undefined' ? undefined : localStorage);
  const languages = () => deps.languages?.() ?? [...(navigator.languages ?? [navigator.language])];
  const ignored = () => new Set(readList(storage, SPELL_IGNORED_KEY));
  const off = () => readList(storage, SPELL_OFF_KEY).includes(deps.fileKey);
  const suggestions = new Map<string, string[]>();
  const asked = new Set<string>();
  let recheck: ((view: EditorView) => void) | null = null;

  const fetchSuggestions = (words: string[]) => {
    for (const word of words) {
      if (asked.has(word)) continue;
      asked.add(word);
      deps.suggest(word, languages()).then(
        (list) => suggestions.set(word, list),
        () => asked.delete(word),
      );
    }
  };

  const plugin = ViewPlugin.fromClass(
    class {
      timer: ReturnType<typeof setTimeout> | null = null;
      ticket = 0;
      constructor(readonly view: EditorView) {
        recheck = (v) => this.run(v);
        // At once on opening, after the editor has been set up.
        queueMicrotask(() => this.run(view));
      }
      update(u: ViewUpdate) {
        if (!u.docChanged) return;
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = setTimeout(() => this.run(this.view), DELAY_MS);
      }
      run(view: EditorView) {
        this.timer = null;
        if (this.gone) return;
        const ticket = ++this.ticket;
        const doc = view.state.doc;
        if (!deps.available() || off() || doc.length > SPELL_LIMIT) {
          clear(view);
          return;
        }
        deps.check(doc.toString(), languages()).then(
          (found) => {
            // Only the latest request's answer counts, and only for the text it was asked about.
            if (ticket !== this.ticket || view.state.doc !== doc) return;
            const skip = ignored();
            const ranges: Range<Decoration>[] = [];
            for (const m of found) {
              const from = m.start;
              const to = m.start + m.length;
              if (to > doc.length || !markable(view.state, from, to, skip)) continue;
              ranges.push(mark(view.state.sliceDoc(from, to)).range(from, to));
            }
            view.dispatch({ effects: setMarks.of(Decoration.set(ranges, true)) });
            const visible = new Set<string>();
            const { from, to } = view.viewport;
            for (const r of ranges) if (r.from >= from && r.to <= to && visible.size < SUGGESTED_WORDS) visible.add(view.state.sliceDoc(r.from, r.to));
            fetchSuggestions([...visible]);
          },
          // "notImplemented", "unavailable" or "busy": nothing is marked.
          () => {
            if (ticket === this.ticket) clear(view);
          },
        );
      }
      gone = false;
      destroy() {
        if (this.timer !== null) clearTimeout(this.timer);
        this.ticket++;
        this.gone = true;
      }
    },
  );

  const markAt = (state: EditorState, pos: number): { from: number; to: number } | null => {
    let hit: { from: number; to: number } | null = null;
    state.field(marksField).between(pos, pos, (from, to) => {
      hit = { from, to };
      return false;
    });
    return hit;
  };

  const rightClick = EditorView.domEventHandlers({
    contextmenu(event, view) {
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      const hit = pos === null ? null : markAt(view.state, pos);
      if (hit) fetchSuggestions([view.state.sliceDoc(hit.from, hit.to)]);
      return false;
    },
  });

  const menuItems = (view: EditorView, pos: number): MenuItem[] => {
    const t = (k: string) => i18next.t(`desktop.spell.${k}`);
    if (!deps.available()) return [];
    const setOff = (on: boolean) => () => {
      const list = readList(storage, SPELL_OFF_KEY).filter((k) => k !== deps.fileKey);
      writeList(storage, SPELL_OFF_KEY, on ? [...list, deps.fileKey] : list);
      recheck?.(view);
    };
    if (off()) return [{ kind: 'submenu', label: t('menu'), items: [{ label: t('onFile'), run: setOff(false) }] }];
    const hit = markAt(view.state, pos);
    const word = hit ? view.state.sliceDoc(hit.from, hit.to) : (() => {
      const w = view.state.wordAt(pos);
      return w ? view.state.sliceDoc(w.from, w.to) : '';
    })();
    const items: MenuItem[] = [];
    if (hit) {
      for (const s of (suggestions.get(word) ?? []).slice(0, 5)) {
        items.push({ label: s, run: () => view.dispatch({ changes: { from: hit.from, to: hit.to, insert: s }, userEvent: 'input.spell' }) });
      }
      items.push({
        label: t('ignore'),
        run: () => {
          writeList(storage, SPELL_IGNORED_KEY, [...new Set([...readList(storage, SPELL_IGNORED_KEY), word.toLowerCase()])]);
          recheck?.(view);
        },
      });
    } else if (word && ignored().has(word.toLowerCase())) {
      items.push({
        label: t('unignore'),
        run: () => {
          writeList(storage, SPELL_IGNORED_KEY, readList(storage, SPELL_IGNORED_KEY).filter((w) => w !== word.toLowerCase()));
          recheck?.(view);
        },
      });
    } else return [];
    items.push({ label: t('offFile'), run: setOff(true) });
    return [{ kind: 'submenu', label: t('menu'), items }];
  };

  return { extension: [marksField, plugin, rightClick], menuItems };
}
