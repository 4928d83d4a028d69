// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { citationDate, citationRegistry } from './citations';
import { createElement, Fragment } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { renderElementsNow, type ElementOptions } from '../elements';
import { loadTokenizer } from '../renderer';
import { blockText } from './blockText';
import { buildConceptTable, conceptCandidates, pickConcepts } from './concepts';
import { sectionIcon } from './icons';
import { isReferencesSection, parseSections, readCollapsed, writeCollapsed } from './sections';

describe('page sections', () => {
  it('splits the lead and level-2/3 sections, ignoring headings in code, with unique ids', () => {
    const body = [
      'Lead text.',
      '',
      '## Overview',
      'first',
      '```',
      '## not a heading',
      '```',
      '### Details here',
      'deep',
      '## Overview',
      '#### level four stays text',
      '## ?!…',
      '## Added (2026-08-01)',
      'new part',
      '## 中文 标题',
    ].join('\n');
    const p = parseSections(body);
    expect(p.lead).toBe('Lead text.');
    expect(p.sections.map((s) => [s.level, s.id])).toEqual([
      [2, 'overview'], [3, 'details-here'], [2, 'overview-2'], [2, 'section'], [2, 'added-2026-08-01'], [2, '中文-标题'],
    ]);
    expect(p.topSectionCount).toBe(5);
    expect(p.sections[0]!.content).toBe('first\n```\n## not a heading\n```');
    expect(p.sections[2]!.content).toBe('#### level four stays text');
    expect(p.sections[4]!.appended).toBe(true);
    expect(p.sections[5]!.contentRange).toBeNull();
    const s = p.sections[1]!;
    expect(body.slice(s.headingRange.from, s.headingRange.to)).toBe('### Details here');
    expect(body.slice(s.contentRange!.from, s.contentRange!.to)).toBe('deep');
  });

  it('counts a references section only when it holds a footnote definition', () => {
    const [plain, refs] = parseSections('## References\nSee the book.\n## Quellen\n[^1]: A source').sections;
    expect(isReferencesSection(plain!)).toBe(false);
    expect(isReferencesSection(refs!)).toBe(true);
  });

  it('keeps collapsed sections per collapse key and removes an emptied key', () => {
    const m = new Map<string, string>();
    const storage = { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
    writeCollapsed(storage, 'n_1', ['a', 'b']);
    writeCollapsed(storage, 'n_1:de', ['c']);
    expect(readCollapsed(storage, 'n_1')).toEqual(['a', 'b']);
    writeCollapsed(storage, 'n_1', []);
    expect(JSON.parse(m.get('varzo.collapsedSections')!)).toEqual({ 'n_1:de': ['c'] });
    m.set('varzo.collapsedSections', '[oops');
    expect(readCollapsed(storage, 'n_1:de')).toEqual([]);
  });

  it.each([
    ['Overview', 'book'],
    ['Trade-offs and costs', 'scale'],
    ['Pitfalls', 'alert'],
    ['原因与直觉', 'bulb'],
    ['为什么重要', 'book'],
    ['Further reading', 'link'],
  ])('heading %s gets the icon %s', (heading, icon) => {
    expect(sectionIcon(heading)).toBe(icon);
  });

  it('gives a heading without a keyword one of the five shapes, always the same', () => {
    expect(['square', 'diamond', 'hexagon', 'bookmark', 'layers']).toContain(sectionIcon('Qwz'));
    expect(sectionIcon('Qwz')).toBe(sectionIcon('Qwz'));
  });
});

describe('citation registry', () => {
  it.each([
    ['[Attention paper](https://arxiv.org/abs/1706.03762.)', { label: 'Attention paper', url: 'https://arxiv.org/abs/1706.03762' }],
    ['Vaswani et al. 2017: https://arxiv.org/abs/1706.03762;', { label: 'Vaswani et al. 2017', url: 'https://arxiv.org/abs/1706.03762' }],
    ['"Blog post" (https://example.com/post)', { label: 'Blog post', url: 'https://example.com/post' }],
    ['A book without an address', { label: 'A book without an address' }],
  ])('%s', (text, expected) => {
    const r = citationRegistry(`[^3]: ${text}`);
    expect(r.get(3)).toMatchObject(expected);
    if (!('url' in expected)) expect(r.get(3)!.url).toBeUndefined();
  });

  it('drops entries that say there is no source, and empty ones', () => {
    const r = citationRegistry('[^1]: n/a\n[^2]: None.\n[^3]: (no external source)\n[^4]:\n[^5]: NA\n[^6]: kept');
    expect([...r.keys()]).toEqual([6]);
  });

  it.each([
    ['Report 2021-03-04, updated 2022', '2021-03-04'],
    ['Published 1998', '1998'],
    ['Volume 2150', null],
  ])('date of %s is %s', (label, date) => {
    expect(citationDate(label)).toBe(date);
  });
});

/** One block of Markdown drawn as the page draws it. */
async function blockDom(text: string, options: ElementOptions): Promise<HTMLElement> {
  await loadTokenizer();
  const el = document.createElement('div');
  flushSync(() => createRoot(el).render(createElement(Fragment, null, ...renderElementsNow(text, options)!.nodes)));
  return el;
}

describe('concept links', () => {
  const page = (id: string, title: string) => ({ id, title, summary: `About ${title}` });

  it('stops at word borders in alphabetic scripts but matches inside CJK text, never the page itself', () => {
    const table = buildConceptTable([page('n_t', 'Transformer'), page('n_a', '注意力'), page('n_self', 'Self Page'), page('n_x', 'x')]);
    expect(conceptCandidates(table, 'Transformers differ from a Transformer.', 'n_self').map((m) => m.start)).toEqual([27]);
    expect(conceptCandidates(table, '模型使用注意力机制', 'n_self').map((m) => [m.start, m.end])).toEqual([[4, 7]]);
    expect(conceptCandidates(table, 'This Self Page mentions itself', 'n_self')).toEqual([]);
    // one-character titles are not concepts
    expect(table.size).toBe(3);
  });

  it('folds case and whitespace, prefers the longer of two starting together and skips overlaps', () => {
    const table = buildConceptTable([page('n_n', 'Neural Network'), page('n_ne', 'Neural'), page('n_w', 'network effects')]);
    const found = conceptCandidates(table, 'A NEURAL\tnetwork effects study', 'n_self');
    const picked = pickConcepts(found, new Map(), 1);
    expect(picked.map((m) => m.target.id)).toEqual(['n_n']);
  });

  it('links at most 15 pages, each once at its first mention, across the blocks of a page', async () => {
    const pages = Array.from({ length: 20 }, (_, i) => page(`n_${i}`, `Concept${String.fromCharCode(65 + i)}`));
    const table = buildConceptTable(pages);
    const text = pages.map((p) => p.title).join(' and ');
    const linked = new Map<string, number>();
    const drawn: string[] = [];
    const root = await blockDom(`${text}\n\n${text} [${pages[18]!.title}](x)\n\n## ${pages[19]!.title}\n\n\`ConceptA\` ==ConceptT==`, {
      transform: blockText(new Map(), { table, self: 'n_self', linked, owner: 1, label: (t) => `Open ${t}` }, drawn),
    });
    const links = [...root.querySelectorAll('a.varzo-concept')];
    expect(links).toHaveLength(15);
    expect(new Set(links.map((a) => a.getAttribute('data-concept-id'))).size).toBe(15);
    expect(links.every((a) => a.closest('p') === root.firstElementChild)).toBe(true);
    expect(links[0]!.getAttribute('href')).toBe('/node/n_0');
    expect(links[0]!.getAttribute('aria-label')).toBe('Open ConceptA');
    expect(drawn).toHaveLength(15);
    // another block of the same page links nothing already linked; the block that linked a page may again
    const other = await blockDom('ConceptA again', { transform: blockText(new Map(), { table, self: 'n_self', linked, owner: 2, label: (t) => t }, []) });
    expect(other.querySelector('a')).toBeNull();
    const again = await blockDom('ConceptA again', { transform: blockText(new Map(), { table, self: 'n_self', linked, owner: 1, label: (t) => t }, []) });
    expect(again.querySelector('a.varzo-concept')!.textContent).toBe('ConceptA');
  });

  it('matches across a soft line break, as one text of the rendered block', async () => {
    const table = buildConceptTable([page('n_n', 'Neural Network')]);
    const el = await blockDom('A neural\nnetwork here.', { transform: blockText(new Map(), { table, self: 'n_self', linked: new Map(), owner: 1, label: (t) => t }, []) });
    expect(el.querySelector('a.varzo-concept')!.textContent).toBe('neural\nnetwork');
  });
});
