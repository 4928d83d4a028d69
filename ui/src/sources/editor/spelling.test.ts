// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { forceParsing } from '@codemirror/language';
import i18next from 'i18next';
import { initI18n } from '../../i18n';
import { liveMarkdownLanguage } from '../../shared/liveMarkdown/grammar';
import { SPELL_IGNORED_KEY, SPELL_OFF_KEY, spelling, type Misspelling, type SpellDeps } from './spelling';

initI18n(i18next, '');
const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function memory(init: Record<string, string> = {}) {
  const m = new Map(Object.entries(init));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
}

/** Every word the fake checker is told is wrong, as ranges of the text. */
function ranges(text: string, words: string[]): Misspelling[] {
  return words.flatMap((w) => {
    const out: Misspelling[] = [];
    for (let i = text.indexOf(w); i >= 0; i = text.indexOf(w, i + 1)) out.push({ start: i, length: w.length });
    return out;
  });
}

function setup(text: string, deps: Partial<SpellDeps>) {
  const s = spelling({
    check: async () => [],
    suggest: async () => [],
    available: () => true,
    fileKey: 'ws|a.md',
    languages: () => ['en-US'],
    ...deps,
  });
  const view = new EditorView({ parent: document.body, state: EditorState.create({ doc: text, extensions: [liveMarkdownLanguage(), s.extension] }) });
  forceParsing(view, text.length, 5000);
  views.push(view);
  return { view, s };
}

const marked = (view: EditorView) => [...view.contentDOM.querySelectorAll('.cm-misspelled')].map((e) => e.textContent);

describe('spelling', () => {
  it('marks reported words except in code, links, HTML, CJK and ignored words', async () => {
    const text = 'Teh cat `teh` [teh](u) <teh> 中文错 mispel ignord';
    const { view } = setup(text, {
      check: async (t) => ranges(t, ['Teh', 'teh', '中文错', 'mispel', 'ignord']),
      storage: memory({ [SPELL_IGNORED_KEY]: '["ignord"]' }),
    });
    await vi.waitFor(() => expect(marked(view)).toEqual(['Teh', 'mispel']));
  });

  it('uses only the answer for the text as it still is', async () => {
    let answer: ((m: Misspelling[]) => void) | null = null;
    const { view } = setup('wrod', { check: () => new Promise((r) => (answer = r)) });
    await vi.waitFor(() => expect(answer).not.toBeNull());
    view.dispatch({ changes: { from: 0, insert: 'x' } });
    answer!([{ start: 0, length: 4 }]);
    await Promise.resolve();
    await Promise.resolve();
    expect(marked(view)).toEqual([]);
  });

  it('marks nothing while the checker refuses, or for a file switched off', async () => {
    const refused = setup('wrod', { check: async () => Promise.reject('notImplemented') });
    const off = setup('wrod', { check: async (t) => ranges(t, ['wrod']), storage: memory({ [SPELL_OFF_KEY]: '["ws|a.md"]' }) });
    await new Promise((r) => setTimeout(r, 0));
    expect(marked(refused.view)).toEqual([]);
    expect(marked(off.view)).toEqual([]);
  });

  it('offers suggestions, ignoring and switching the file off for a marked word', async () => {
    const storage = memory();
    const { view, s } = setup('a wrod here', { check: async (t) => ranges(t, ['wrod']), suggest: async () => ['word', 'wood'], storage });
    await vi.waitFor(() => expect(marked(view)).toEqual(['wrod']));
    await vi.waitFor(() => {
      const menu = s.menuItems(view, 3)[0] as { items: { label: string }[] };
      expect(menu.items.map((i) => i.label)).toEqual(['word', 'wood', 'desktop.spell.ignore', 'desktop.spell.offFile']);
    });
    const menu = s.menuItems(view, 3)[0] as { items: { label: string; run: () => void }[] };
    menu.items[0]!.run();
    expect(view.state.doc.toString()).toBe('a word here');
  });

  it('takes the marks away when the file is switched off', async () => {
    const { view, s } = setup('a wrod here', { check: async (t) => ranges(t, ['wrod']), storage: memory() });
    await vi.waitFor(() => expect(marked(view)).toEqual(['wrod']));
    const menu = s.menuItems(view, 3)[0] as { items: { label: string; run: () => void }[] };
    menu.items.find((i) => i.label === 'desktop.spell.offFile')!.run();
    expect(marked(view)).toEqual([]);
  });
});
