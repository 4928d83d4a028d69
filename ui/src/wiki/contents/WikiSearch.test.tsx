import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { act } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { render, settle, testTexts, type Rendered } from '../../frame/testing/render';
import { sampleNode } from '../testing/repositorySuite';
import { wikiStore } from '../store';
import { addWikiTexts } from '../texts';
import { WikiSearchBox, WikiSearchPopover, isShortcut } from './WikiSearch';

beforeAll(() => addWikiTexts(testTexts()));
let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

function Where() {
  return <p data-where>{useLocation().pathname}</p>;
}

async function mount(node: React.ReactNode) {
  wikiStore.set({
    activeTreeId: 't_0001',
    trees: [{ id: 't_0002', name: 'Old', status: 'archived', createdAt: '', updatedAt: '' }],
    nodes: [
      sampleNode('n_0001_aaaa', { title: 'Gradient descent', categoryPath: 'ML' }),
      sampleNode('n_0002_aaaa', { title: 'Gradient boosting' }),
      sampleNode('n_0003_aaaa', { title: 'Gradient clipping', treeId: 't_0002' }),
    ],
  });
  shown = await render(
    <MemoryRouter initialEntries={['/toc']}>
      {node}
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  const c = shown.container;
  const input = () => c.querySelector<HTMLInputElement>('input[type="search"]')!;
  const type = async (text: string) => {
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(input(), text);
      input().dispatchEvent(new Event('input', { bubbles: true }));
    });
    await settle();
  };
  const key = async (k: string, target: EventTarget = input(), init: KeyboardEventInit = {}) => {
    await act(async () => {
      target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init }));
    });
  };
  const selected = () => c.querySelector('[aria-selected="true"] .ws-title')?.textContent;
  return { c, input, type, key, selected, where: () => c.querySelector('[data-where]')?.textContent };
}

describe('WikiSearchBox', () => {
  it('lists active hits then the shelf, wraps the selection and opens the chosen page', async () => {
    const s = await mount(<WikiSearchBox inline />);
    await s.type('gradient');
    expect([...s.c.querySelectorAll('.ws-title')].map((e) => e.textContent)).toEqual(['Gradient descent', 'Gradient boosting', 'Gradient clipping']);
    expect(s.c.querySelector('.ws-group')?.textContent).toBe('In archived volumes');
    expect(s.c.querySelector('.ws-title mark')?.textContent).toBe('Gradient');
    await s.key('ArrowUp');
    expect(s.selected()).toBe('Gradient clipping');
    await s.key('ArrowDown');
    expect(s.selected()).toBe('Gradient descent');
    await s.key('ArrowDown');
    await s.key('Enter');
    expect(s.where()).toBe('/node/n_0002_aaaa');
    await s.type('zzz');
    expect(s.c.textContent).toContain('No pages match');
    await s.key('Escape');
    expect(s.input().value).toBe('');
  });

  it('a collapsible box stays hidden until revealed and collapses on Escape', async () => {
    const s = await mount(
      <>
        <WikiSearchBox inline collapsible />
        <WikiSearchPopover />
      </>,
    );
    const box = () => s.c.querySelector<HTMLElement>('[data-wiki-search-collapsible]')!;
    expect(box().hidden).toBe(true);
    await s.key('k', window, { ctrlKey: true });
    await settle(20);
    expect(box().hidden).toBe(false);
    expect(s.c.querySelector('[data-wiki-search-popover]')).toBeNull();
    await s.type('boost');
    await s.key('Escape');
    expect(box().hidden).toBe(true);
  });

  it('without an inline box Ctrl+K toggles the overlay, which opens a page on Enter', async () => {
    const s = await mount(<WikiSearchPopover />);
    await s.key('k', window, { ctrlKey: true });
    expect(s.c.querySelector('[data-wiki-search-popover]')).not.toBeNull();
    await s.type('descent');
    await s.key('Enter');
    expect(s.where()).toBe('/node/n_0001_aaaa');
    expect(s.c.querySelector('[data-wiki-search-popover]')).toBeNull();
  });
});

describe('the search shortcut', () => {
  it.each([
    [{ key: 'k', ctrlKey: true }, false, true],
    [{ key: 'K', ctrlKey: true }, false, true],
    [{ key: 'k', metaKey: true }, false, false],
    [{ key: 'k', metaKey: true }, true, true],
    [{ key: 'k', ctrlKey: true, shiftKey: true }, false, false],
    [{ key: 'k', ctrlKey: true, altKey: true }, false, false],
    [{ key: 'j', ctrlKey: true }, false, false],
  ])('%j on Apple %s: %s', (init, apple, want) => {
    expect(isShortcut(new KeyboardEvent('keydown', init), 'k', apple)).toBe(want);
  });

  it('does not count in other text fields', () => {
    const field = document.createElement('input');
    document.body.append(field);
    const e = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true });
    let seen: boolean | null = null;
    field.addEventListener('keydown', (ev) => (seen = isShortcut(ev, 'k', false)));
    field.dispatchEvent(e);
    expect(seen).toBe(false);
    field.remove();
  });
});
