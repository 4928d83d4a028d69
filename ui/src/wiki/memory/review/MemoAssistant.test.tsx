import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { MemoryRouter, useLocation } from 'react-router';
import { render, settle, testTexts, type Rendered } from '../../../frame/testing/render';
import { MemoryRepository } from '../../repository/memoryRepository';
import { sampleNode } from '../../testing/repositorySuite';
import { createWiki } from '../../store';
import { addWikiTexts } from '../../texts';
import { memoryStorage } from '../storage';
import { MemoAssistant, VARIANT_KEY, nextVariant } from './MemoAssistant';

beforeAll(() => addWikiTexts(testTexts()));
let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

function Where() {
  return <p data-search>{useLocation().search}</p>;
}

describe('memo assistant', () => {
  it('the report variant counts up, is reused in a restored session and survives a failing local storage', () => {
    const local = memoryStorage({ [VARIANT_KEY]: '999999' });
    const session = memoryStorage();
    expect(nextVariant(local, session, false)).toBe(0);
    expect(nextVariant(local, session, true)).toBe(0);
    expect(nextVariant(local, session, false)).toBe(1);
    const broken = { getItem: () => null, setItem: () => { throw new Error('full'); }, removeItem: () => undefined };
    const a = nextVariant(broken, memoryStorage(), false);
    expect(nextVariant(broken, memoryStorage(), false)).toBe(a + 1);
  });

  it('shows the capsule while pages wait, and drops a report parameter once nothing is left', async () => {
    const wiki = createWiki({ repository: new MemoryRepository({ nodes: [sampleNode('n_0001_aaaa', { viewCount: 0 })] }), now: () => Date.parse('2026-07-14T10:00:00.000Z'), storage: memoryStorage() });
    await wiki.hydrate();
    shown = await render(
      <MemoryRouter initialEntries={['/?assistant=report']}>
        <MemoAssistant wiki={wiki} />
        <Where />
      </MemoryRouter>,
    );
    await settle();
    expect(shown.container.textContent).toContain('Your memory snapshot');
    expect(shown.container.querySelector('[data-search]')?.textContent).toBe('?assistant=report');
    await wiki.deleteNode('n_0001_aaaa');
    // The card follows the store's change on its next render, and the address after it.
    await vi.waitFor(() => expect(shown!.container.querySelector('.memo-card, .memo-capsule')).toBeNull());
    await vi.waitFor(() => expect(shown!.container.querySelector('[data-search]')?.textContent).toBe(''));
  });

  it('reads the pages to read one at a time; a page stayed on for 5 s counts as viewed, 4 s does not', async () => {
    let now = Date.parse('2026-07-14T10:00:00.000Z');
    const wiki = createWiki({
      repository: new MemoryRepository({
        nodes: [sampleNode('n_0001_aaaa', { title: 'First', bodyMd: 'First body', sourceIds: ['s_0001_aaaa', 's_0002_aaaa'] }), sampleNode('n_0002_aaaa', { title: 'Second', bodyMd: 'Second body' })],
        sources: [
          { id: 's_0001_aaaa', importedAt: '2024-05-01T00:00:00.000Z', summaryMd: '', updatedAt: '2024-05-01T00:00:00.000Z' },
          { id: 's_0002_aaaa', importedAt: '2025-03-01T00:00:00.000Z', summaryMd: '', updatedAt: '2025-03-01T00:00:00.000Z' },
        ],
      }),
      now: () => now,
      storage: memoryStorage(),
    });
    await wiki.hydrate();
    shown = await render(
      <MemoryRouter initialEntries={['/']}>
        <MemoAssistant wiki={wiki} />
      </MemoryRouter>,
    );
    await settle();
    const c = shown.container;
    const click = async (el: Element | null | undefined) => {
      await act(async () => (el as HTMLElement).click());
      await settle();
    };
    const button = (text: string) => [...c.querySelectorAll('button')].find((b) => b.textContent?.trim() === text);
    await click(c.querySelector('[data-assistant-capsule]'));
    await click([...c.querySelectorAll('.memo-row')].find((b) => b.textContent?.includes('to read')));
    const reader = () => c.querySelector('[data-memo-reader]');
    const first = reader()?.getAttribute('data-memo-reader');
    await vi.waitFor(() => expect(reader()?.textContent).toContain(first === 'n_0001_aaaa' ? 'First body' : 'Second body'), { timeout: 8000 });
    expect(button('Prev')?.hasAttribute('disabled')).toBe(true);
    // The year of the page's latest source beside its title.
    expect(c.querySelector('.memo-reader-title')?.textContent).toBe(first === 'n_0001_aaaa' ? 'First · 2025' : 'Second');
    now += 4000;
    await click(button('Next'));
    expect(wiki.getNode(first!)?.viewCount).toBe(0);
    const second = reader()?.getAttribute('data-memo-reader');
    expect(second).not.toBe(first);
    now += 5000;
    await click(button('Done'));
    expect(wiki.getNode(second!)?.viewCount).toBe(1);
    expect(reader()).toBeNull();
    expect(c.querySelector('.memo-row')?.textContent).toContain('1 to read');
  });
});
