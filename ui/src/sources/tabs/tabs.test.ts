import { describe, expect, it } from 'vitest';
import { testTexts } from '../../frame/testing/render';
import { addSourcesTexts } from '../texts';
import { createDatedNote, highlightFor, type MenuItemKind } from './NewTabMenu';
import { cannotOpenText, joinList } from './TabContent';
import { isNewTabShortcut, tabTitle } from './TabStrip';
import { evenEdge, moveEdge } from './TiledPanes';

describe('new-tab menu', () => {
  it('creates the dated note, then (2) up to (100), and gives up on another refusal', async () => {
    const taken = new Set(['2026-01-05', '2026-01-05 (2)']);
    const asked: string[] = [];
    const create = async (name: string) => {
      asked.push(name);
      return taken.has(name) ? { problem: 'exists' } : { path: `${name}.md` };
    };
    expect(await createDatedNote(create, '2026-01-05')).toBe('2026-01-05 (3).md');
    expect(asked).toEqual(['2026-01-05', '2026-01-05 (2)', '2026-01-05 (3)']);
    expect(await createDatedNote(async () => ({ problem: 'conversations' }), '2026-01-05')).toBeNull();
    let tries = 0;
    expect(await createDatedNote(async () => (tries++, { problem: 'exists' }), '2026-01-05')).toBeNull();
    expect(tries).toBe(100);
  });

  const items: MenuItemKind[] = [
    { kind: 'new' },
    { kind: 'open', url: 'https://a.org/' },
    { kind: 'search', url: 's' },
    { kind: 'file', path: 'a.org.md' },
  ];
  it.each([
    ['', false, 0],
    ['a.org', false, 1],
    ['a.org', true, 3],
  ])('puts the highlight for %j (keyboard %s) on item %i', (query, keyboard, index) => {
    expect(highlightFor(items, query, keyboard)).toBe(index);
  });

  it('toggles with the command key and O or P only', () => {
    const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', init);
    expect(isNewTabShortcut(key({ key: 'o', ctrlKey: true }), false)).toBe(true);
    expect(isNewTabShortcut(key({ key: 'p', metaKey: true }), true)).toBe(true);
    expect(isNewTabShortcut(key({ key: 'o', ctrlKey: true, shiftKey: true }), false)).toBe(false);
    expect(isNewTabShortcut(key({ key: 'o', metaKey: true }), false)).toBe(false);
    expect(isNewTabShortcut(key({ key: 'k', ctrlKey: true }), false)).toBe(false);
  });

  it('titles tabs by file name or web page', () => {
    const web = { abcdefgh: { url: 'https://www.example.org/x', title: '' } };
    expect(tabTitle({ web }, 'docs/Plan.md')).toBe('Plan');
    expect(tabTitle({ web }, 'ext:/home/u/board.excalidraw')).toBe('board');
    expect(tabTitle({ web }, 'web:abcdefgh')).toBe('example.org');
  });
});

describe('tiled panes', () => {
  const close = (got: number[], want: number[]) => got.forEach((v, i) => expect(v).toBeCloseTo(want[i]!, 9));
  it('moves an edge, each pane keeping a tenth of the pair, and evens it out', () => {
    close(moveEdge([0.5, 0.5], 0, 0.2), [0.7, 0.3]);
    // a tenth of the pair's 0.5 is the least either keeps; the third pane is not touched
    close(moveEdge([0.25, 0.25, 0.5], 0, -0.5), [0.05, 0.45, 0.5]);
    close(moveEdge([0.25, 0.25, 0.5], 1, 0.9), [0.25, 0.675, 0.075]);
    close(evenEdge([0.2, 0.4, 0.4], 0), [0.3, 0.3, 0.4]);
  });
});

describe('the text of kinds without a viewer', () => {
  const t = testTexts();
  addSourcesTexts(t);
  const tr = t.t.bind(t) as Parameters<typeof joinList>[0];

  it('joins with commas and the last separator of the language', () => {
    expect(joinList(tr, ['a'])).toBe('a');
    expect(joinList(tr, ['a', 'b', 'c'])).toBe('a, b, and c');
  });

  it('names only the kinds that have a pane, with the languages and the 153 more', () => {
    expect(cannotOpenText(tr, ['note', 'code'])).toBe(
      "This file type can't be opened yet. Varzo opens Markdown notes, and code files (Python, JavaScript, TypeScript, JSON, shell, C, C++, C#, and 153 more).",
    );
  });
});
