import { describe, expect, it } from 'vitest';
import { currentSection, type SectionEntry } from './sections';

function at(top: number): HTMLElement {
  const el = document.createElement('section');
  const h = document.createElement('h2');
  h.getBoundingClientRect = () => ({ top }) as DOMRect;
  el.append(h);
  return el;
}

function body(scrollTop: number, scrollHeight = 2000) {
  return { scrollTop, clientHeight: 500, scrollHeight, getBoundingClientRect: () => ({ top: 100 }) as DOMRect } as unknown as HTMLElement;
}

describe('current settings section', () => {
  const items = (tops: number[]): SectionEntry[] => tops.map((t, i) => ({ title: String(i), element: at(t) }));
  it.each([
    [[100, 300, 900], 0],
    [[-200, 124, 900], 1],
    [[-200, 125, 900], 0],
    [[-900, -400, 60], 2],
  ])('titles at %j: section %i', (tops, current) => expect(currentSection(body(300), items(tops))).toBe(current));

  it('is the last section once the body is scrolled to its end', () => {
    expect(currentSection(body(1499), items([-900, -100, 400]))).toBe(2);
  });
});
