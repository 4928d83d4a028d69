// The slash menu: "/" or "、" at the start of a line or after white space opens a card of
// commands filtered by the text typed after it.
import { Facet, Prec, StateEffect, StateField, type EditorState, type Extension } from '@codemirror/state';
import { EditorView, keymap, showTooltip, type Tooltip } from '@codemirror/view';
import i18next from 'i18next';
import type { FormatCommand } from './format';

export type SlashCommand = { id: FormatCommand; label: string; group: 'groupText' | 'list' | 'groupBlocks' | 'formula'; keys: string[] };

const COMMANDS: Omit<SlashCommand, 'label'>[] = [
  { id: 'paragraph', group: 'groupText', keys: ['text', 'paragraph', 'p', '正文', '文本'] },
  { id: 'h1', group: 'groupText', keys: ['heading', 'title', 'h1', '标题', '一级'] },
  { id: 'h2', group: 'groupText', keys: ['heading', 'h2', '标题', '二级'] },
  { id: 'h3', group: 'groupText', keys: ['heading', 'h3', '标题', '三级'] },
  { id: '==', group: 'groupText', keys: ['highlight', 'mark', '高亮'] },
  { id: 'ul', group: 'list', keys: ['bullet', 'list', '列表', '无序'] },
  { id: 'task', group: 'list', keys: ['todo', 'task', 'check', '待办', '任务'] },
  { id: 'ol', group: 'list', keys: ['number', 'ordered', '有序', '编号'] },
  { id: 'toggle', group: 'list', keys: ['toggle', 'fold', 'collapse', 'details', '折叠'] },
  { id: 'quote', group: 'groupBlocks', keys: ['quote', '引用'] },
  { id: 'codeblock', group: 'groupBlocks', keys: ['code', '代码'] },
  { id: 'callout', group: 'groupBlocks', keys: ['callout', 'note', 'admonition', 'tip', 'warning', '提示'] },
  { id: 'table', group: 'groupBlocks', keys: ['table', '表格'] },
  { id: 'divider', group: 'groupBlocks', keys: ['divider', 'hr', 'line', 'rule', '分割线'] },
  { id: '$', group: 'formula', keys: ['math', '公式'] },
  { id: 'mathblock', group: 'formula', keys: ['formula', 'latex', 'math', '公式块'] },
];

const LABEL_KEY: Partial<Record<FormatCommand, string>> = { '==': 'highlight', $: 'math' };

export function slashCommands(): SlashCommand[] {
  return COMMANDS.map((c) => ({ ...c, label: i18next.t(`editor.menu.${LABEL_KEY[c.id] ?? c.id}`) }));
}

/** The commands a query selects: label or keys starting with it first, then containing it. */
export function filterCommands(commands: SlashCommand[], query: string): SlashCommand[] {
  const q = query.toLowerCase();
  if (!q) return commands;
  const words = (c: SlashCommand) => [c.label.toLowerCase(), ...c.keys.map((k) => k.toLowerCase())];
  const prefix = commands.filter((c) => words(c).some((w) => w.startsWith(q)));
  const inner = commands.filter((c) => !prefix.includes(c) && words(c).some((w) => w.includes(q)));
  return [...prefix, ...inner];
}

type Session = { from: number; choice: number };
const setSession = StateEffect.define<Session | null>();

/** The query typed after the slash, or null when the session no longer holds. */
export function slashQuery(state: EditorState, s: Session): string | null {
  const head = state.selection.main.head;
  if (!state.selection.main.empty || head <= s.from) return null;
  if (state.sliceDoc(s.from, s.from + 1) !== '/' && state.sliceDoc(s.from, s.from + 1) !== '、') return null;
  const query = state.sliceDoc(s.from + 1, head);
  if (/\s/.test(query) || query.length > 24 || state.doc.lineAt(head).number !== state.doc.lineAt(s.from).number) return null;
  return query;
}

export const slashSession = StateField.define<Session | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setSession)) return e.value;
    if (value && tr.docChanged) value = { ...value, from: tr.changes.mapPos(value.from, -1) };
    if (!value && tr.docChanged && tr.isUserEvent('input.type')) {
      const head = tr.state.selection.main.head;
      const ch = tr.state.sliceDoc(head - 1, head);
      if ((ch === '/' || ch === '、') && tr.state.selection.main.empty) {
        const line = tr.state.doc.lineAt(head);
        const before = tr.state.sliceDoc(line.from, head - 1);
        if (!before || /\s$/.test(before)) return { from: head - 1, choice: 0 };
      }
    }
    if (value) {
      const query = slashQuery(tr.state, value);
      if (query === null || !filterCommands(slashCommands(), query).length) return null;
      if (tr.docChanged) value = { ...value, choice: 0 };
    }
    return value;
  },
  provide: (f) => showTooltip.compute([f], (state) => slashTooltip(state, state.field(f))),
});

function slashTooltip(state: EditorState, s: Session | null): Tooltip | null {
  if (!s) return null;
  const query = slashQuery(state, s);
  if (query === null) return null;
  const items = filterCommands(slashCommands(), query);
  return {
    pos: s.from,
    above: false,
    create: (view) => {
      const dom = document.createElement('div');
      dom.className = 'cm-slash-card';
      dom.setAttribute('role', 'listbox');
      let group = '';
      items.forEach((c, i) => {
        if (!query && c.group !== group) {
          group = c.group;
          const h = document.createElement('div');
          h.className = 'cm-slash-group';
          h.textContent = i18next.t(`editor.menu.${group}`);
          dom.append(h);
        }
        const row = document.createElement('div');
        row.className = `cm-slash-row${i === s.choice ? ' cm-slash-row-on' : ''}`;
        row.setAttribute('role', 'option');
        row.setAttribute('aria-selected', String(i === s.choice));
        row.textContent = c.label;
        row.addEventListener('mousedown', (e) => {
          e.preventDefault();
          runSlash(view, i);
        });
        dom.append(row);
      });
      return { dom };
    },
  };
}

export type SlashRunner = (view: EditorView, command: FormatCommand) => void;
const slashRun = Facet.define<SlashRunner, SlashRunner | null>({ combine: (v) => v[0] ?? null });

function runSlash(view: EditorView, index: number): boolean {
  const s = view.state.field(slashSession);
  if (!s) return false;
  const query = slashQuery(view.state, s);
  const items = filterCommands(slashCommands(), query ?? '');
  const command = items[index];
  if (!command) return false;
  const head = view.state.selection.main.head;
  view.dispatch({ changes: { from: s.from, to: head }, effects: setSession.of(null), userEvent: 'delete' });
  view.state.facet(slashRun)?.(view, command.id);
  return true;
}

function move(view: EditorView, dir: 1 | -1): boolean {
  const s = view.state.field(slashSession);
  if (!s) return false;
  const count = filterCommands(slashCommands(), slashQuery(view.state, s) ?? '').length;
  view.dispatch({ effects: setSession.of({ ...s, choice: (s.choice + dir + count) % count }) });
  return true;
}

export function slashMenu(run: SlashRunner): Extension {
  return [
    slashRun.of(run),
    slashSession,
    Prec.highest(
      keymap.of([
        { key: 'ArrowDown', run: (v) => move(v, 1) },
        { key: 'ArrowUp', run: (v) => move(v, -1) },
        { key: 'Enter', run: (v) => !!v.state.field(slashSession) && runSlash(v, v.state.field(slashSession)!.choice) },
        { key: 'Tab', run: (v) => !!v.state.field(slashSession) && runSlash(v, v.state.field(slashSession)!.choice) },
        {
          key: 'Escape',
          run: (v) => {
            if (!v.state.field(slashSession)) return false;
            v.dispatch({ effects: setSession.of(null) });
            return true;
          },
        },
      ]),
    ),
  ];
}
