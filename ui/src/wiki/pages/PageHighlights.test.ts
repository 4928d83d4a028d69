// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { Annotation } from '../records';
import { createHighlightDrawer } from './PageHighlights';

const T = '2026-01-01T00:00:00.000Z';
const note = (id: string, quote: string, prefix: string, suffix: string): Annotation => ({ id, nodeId: 'n', quote, prefix, suffix, note: '', createdAt: T, updatedAt: T });

function blockEl(text: string): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = `<p>${text}</p>`;
  document.body.append(el);
  return el;
}

describe('drawing a page\'s highlights as its blocks arrive', () => {
  const blocks = [
    { owner: 1, base: 0, text: 'The model here.' },
    { owner: 2, base: 16, text: 'The model there.' },
  ];
  const marks = (el: HTMLElement) => [...el.querySelectorAll('mark')].map((m) => m.getAttribute('data-annot-id'));

  it('draws in page order whatever order the blocks come in, once each, and again when a block is drawn anew', () => {
    const later: (() => void)[] = [];
    const d = createHighlightDrawer((q) => q, (run) => (later.push(run), () => {}));
    // its words are in both blocks; its context and home are the second
    d.show([note('h2', 'The model', '', 'there')]);
    const second = blockEl('The model there.');
    d.onBlock(second, blocks[1]!, blocks);
    expect(marks(second)).toEqual([]); // waits for the block before it
    const first = blockEl('The model here.');
    d.onBlock(first, blocks[0]!, blocks);
    expect([marks(first), marks(second)]).toEqual([[], ['h2']]);
    expect([...d.drawn.get()]).toEqual([['h2', 1]]);
    expect(later).toHaveLength(0); // no frame was needed

    const again = blockEl('The model there.');
    second.remove();
    d.onBlock(again, blocks[1]!, blocks);
    expect(marks(again)).toEqual(['h2']);
    expect(first.querySelectorAll('mark')).toHaveLength(0);
  });

  it('draws every block anew for other highlights, on the next frame', () => {
    const later: (() => void)[] = [];
    const d = createHighlightDrawer((q) => q, (run) => (later.push(run), () => {}));
    const first = blockEl('The model here.');
    const second = blockEl('The model there.');
    d.onBlock(first, blocks[0]!, blocks);
    d.onBlock(second, blocks[1]!, blocks);
    d.show([note('h1', 'model', 'The', 'here')]);
    expect(marks(first)).toEqual([]);
    later.shift()!();
    expect([marks(first), marks(second)]).toEqual([['h1'], []]);
  });
});
