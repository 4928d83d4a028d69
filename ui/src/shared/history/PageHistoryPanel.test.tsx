import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { byText, click, render, settle, testTexts } from '../../frame/testing/render';
import { PageHistoryPanel, type HistoryEntry } from './PageHistoryPanel';
import { addHistoryPanelTexts } from './texts';

addHistoryPanelTexts(testTexts());

const versions: HistoryEntry[] = [
  { id: 'b', createdAt: '2026-07-14T10:00:00.000Z', source: 'claude' },
  { id: 'a', createdAt: '2026-07-14T09:00:00.000Z', source: 'someone' },
];
const texts: Record<string, string> = { b: 'one\ntwo\nthree', a: 'old' };

describe('PageHistoryPanel', () => {
  it('lists versions by origin, compares the newest with the current text and restores after confirming', async () => {
    const onRestore = vi.fn(async () => {});
    const onClose = vi.fn();
    const { container, unmount } = await render(
      <PageHistoryPanel versions={versions} textOf={(id) => texts[id] ?? null} current={'one\nTWO\nthree\nfour'} onRestore={onRestore} onClose={onClose} />,
    );
    expect([...container.querySelectorAll('.vz-history-origin')].map((e) => e.textContent)).toEqual(['Updated from Claude', 'Manual edit']);
    const rows = [...container.querySelectorAll('.vz-history-row')].map((r) => [...r.children].map((c) => c.textContent));
    expect(rows).toEqual([
      ['1', 'one', '1', 'one'],
      ['2', 'two', '2', 'TWO'],
      ['3', 'three', '3', 'three'],
      ['', '', '4', 'four'],
    ]);
    expect(container.querySelectorAll('.vz-history-del')).toHaveLength(1);
    expect(container.querySelectorAll('.vz-history-add')).toHaveLength(2);
    await click(byText(container, 'Manual edit'));
    expect(container.querySelector('.vz-history-line')?.textContent).toBe('old');
    await click(container.querySelector('.vz-history-actions button'));
    expect(container.querySelector('[role="alertdialog"]')?.textContent).toContain('The current version is saved to history first');
    const confirm = [...container.querySelectorAll('[role="alertdialog"] button')].find((b) => b.textContent === 'Restore this version');
    await click(confirm);
    await settle();
    expect(onRestore).toHaveBeenCalledWith('a');
    expect(onClose).toHaveBeenCalledOnce();
    unmount();
  });

  it('on a narrow window offers Back, a selection box and one column of marked lines', async () => {
    const matchMedia = vi.fn((query: string) => ({ matches: query === '(max-width: 767px)', addEventListener() {}, removeEventListener() {} }));
    vi.stubGlobal('matchMedia', matchMedia);
    try {
      const onRestore = vi.fn(async () => {});
      const onClose = vi.fn();
      const { container, unmount } = await render(
        <PageHistoryPanel versions={versions} textOf={(id) => texts[id] ?? null} current={'one\nTWO\nthree\n'} onRestore={onRestore} onClose={onClose} note="Kept: 10" />,
      );
      expect(container.querySelector('.vz-history-close')).toBeNull();
      expect(container.querySelector('.vz-history-list')).toBeNull();
      expect(container.querySelector('.vz-history-note')?.textContent).toBe('Kept: 10');
      const select = container.querySelector('select')!;
      expect([...select.options].map((o) => o.textContent)).toEqual([
        `${new Date(versions[0]!.createdAt).toLocaleString('en')} · Updated from Claude`,
        `${new Date(versions[1]!.createdAt).toLocaleString('en')} · Manual edit`,
      ]);
      expect(select.value).toBe('b');
      const lines = () => [...container.querySelectorAll('.vz-history-unified .vz-history-line')].map((l) => l.textContent);
      // An empty last line still shows, as a blank.
      expect(lines()).toEqual([' one', '−two', '+TWO', ' three', '+ ']);
      expect(container.querySelectorAll('.vz-history-unified .vz-history-del')).toHaveLength(1);
      expect(container.querySelectorAll('.vz-history-unified .vz-history-add')).toHaveLength(2);

      await act(async () => {
        select.value = 'a';
        select.dispatchEvent(new Event('change', { bubbles: true }));
      });
      expect(lines()).toEqual(['−old', '+one', '+TWO', '+three', '+ ']);
      await click(container.querySelector('.vz-history-actions button'));
      await click([...container.querySelectorAll('[role="alertdialog"] button')].find((b) => b.textContent === 'Restore this version'));
      await settle();
      expect(onRestore).toHaveBeenCalledWith('a');

      await click(byText(container, 'Back'));
      expect(onClose).toHaveBeenCalledTimes(2);
      unmount();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('an empty history says so', async () => {
    const { container, unmount } = await render(<PageHistoryPanel versions={[]} textOf={() => null} current="" onRestore={() => {}} onClose={() => {}} />);
    expect(container.textContent).toContain('No history yet');
    unmount();
  });
});
