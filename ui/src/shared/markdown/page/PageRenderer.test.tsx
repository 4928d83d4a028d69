// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { initI18n } from '../../../i18n';
import { I18nextProvider } from 'react-i18next';
import { render, settle, testTexts, type Rendered } from '../../../frame/testing/render';
import { buildConceptTable } from './concepts';
import { PageRenderer, type PageRendererProps } from './PageRenderer';

let view: Rendered | null = null;
// The figures take their texts from the shared instance, as in the program.
beforeAll(() => void initI18n(undefined, ''));
afterEach(() => {
  view?.unmount();
  view = null;
});

async function show(bodyMd: string, over: Partial<PageRendererProps> = {}) {
  const m = new Map<string, string>();
  const storage = { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
  let drawn = false;
  view = await render(
    <PageRenderer
      page={{ id: 'n_self', title: 'Self', summary: '', bodyMd }}
      collapseKey="n_self"
      storage={storage}
      onDrawn={() => (drawn = true)}
      {...over}
    />,
  );
  await vi.waitFor(() => expect(drawn).toBe(true), { timeout: 25_000 });
  await settle(0);
  return { el: view.container, storage: m };
}

describe('PageRenderer', () => {
  it('draws the lead, a contents list of three sections and ids on every section', async () => {
    const { el } = await show('Lead.\n\n## Overview\nA\n\n## Overview\nB\n\n## ?!\nC\n\n### Deep\nD');
    expect(el.querySelector('.vz-page-lead')!.textContent).toContain('Lead.');
    expect([...el.querySelectorAll('.vz-page-contents a')].map((a) => a.getAttribute('href'))).toEqual(['#overview', '#overview-2', '#section']);
    expect([...el.querySelectorAll('section.vz-section')].map((s) => s.id)).toEqual(['overview', 'overview-2', 'section', 'deep']);
    // section headings carry their source position as the blocks do
    expect([...el.querySelectorAll('.vz-section-heading')].map((h) => [h.getAttribute('data-src'), h.getAttribute('data-src-end')])).toEqual([
      ['7', '18'], ['22', '33'], ['37', '42'], ['46', '54'],
    ]);
  });

  it('collapses a section with its level-3 sections and keeps the state under the collapse key', async () => {
    const { el, storage } = await show('## One\nA\n\n### Sub\nB\n\n## Two\nC');
    const toggle = el.querySelector<HTMLButtonElement>('#one .vz-section-toggle')!;
    expect(toggle.getAttribute('aria-label')).toBe('Collapse section');
    await act(async () => toggle.click());
    expect(el.querySelector<HTMLElement>('#one .vz-section-body')!.hidden).toBe(true);
    expect(el.querySelector<HTMLElement>('#sub')!.hidden).toBe(true);
    expect(el.querySelector<HTMLElement>('#two')!.hidden).toBe(false);
    expect(JSON.parse(storage.get('varzo.collapsedSections')!)).toEqual({ n_self: ['one'] });
  });

  it('turns known citation markers into buttons, drops unknown ones, and lists the references', async () => {
    const { el } = await show(
      'Claim[^1] and more[^7].\n\n## References\n[^1]: [Paper 2021-05-06](https://example.com/p)\n[^2]: A book',
      { fallbackDate: '2024' },
    );
    const lead = el.querySelector('.vz-page-lead')!;
    expect(lead.textContent!.trim()).toBe('Claim[1] and more.');
    expect(lead.querySelector('[data-citation-n="1"]')!.getAttribute('title')).toBe('Paper 2021-05-06\nhttps://example.com/p');
    const items = [...el.querySelectorAll('.vz-citations li')];
    expect(items.map((li) => li.id)).toEqual(['cite-def-1', 'cite-def-2']);
    expect(items[0]!.textContent).toBe('[1] Paper 2021-05-06 · 2021-05-06');
    expect(items[1]!.querySelector('.vz-cite-date')!.getAttribute('title')).toBe('Date of the conversation this came from');
  });

  it('leaves out a references section whose entries all say n/a; keeps one without definitions as a section', async () => {
    const gone = await show('Text.\n\n## References\n[^1]: n/a\n[^2]: none');
    expect(gone.el.querySelector('#references')).toBeNull();
    view!.unmount();
    view = null;
    const plain = await show('Text.\n\n## References\nSee the book.');
    expect(plain.el.querySelector('#references .vz-section-body')!.textContent).toContain('See the book.');
  });

  it('links other pages of the volume once, at their first mention, and opens them on a click', async () => {
    const onOpen = vi.fn();
    const table = buildConceptTable([
      { id: 'n_t', title: 'Transformer' },
      { id: 'n_self', title: 'Self' },
    ]);
    const { el } = await show('Transformers are not a Transformer.\n\n## Use\nA Transformer again. Self.', {
      concepts: { table, label: (t) => `Open ${t}`, onOpen, preview: () => null },
    });
    const links = [...el.querySelectorAll('a.varzo-concept')];
    expect(links.map((a) => [a.textContent, a.closest('section')?.id ?? 'lead'])).toEqual([['Transformer', 'lead']]);
    await act(async () => (links[0] as HTMLElement).click());
    expect(onOpen).toHaveBeenCalledWith('n_t');
  });

  it('shows the problem line of a diagram that cannot be drawn, with its source', async () => {
    const { el } = await show('```mermaid\ngraph TD\n  A-->B\n  B--> %%%\n```');
    const figure = el.querySelector('figure.md-diagram')!;
    expect(figure.querySelector('.md-figure-error')!.textContent).toMatch(/^This diagram couldn't be drawn(: line \d+ has a problem)?\. Check the Mermaid code below\.$/);
    expect(figure.querySelector('.md-figure-source code')!.textContent).toContain('B--> %%%');
  }, 20000);

  it.each([
    ['an empty animation block', '```animation\n\n```', 'Interactive content unavailable'],
    ['an animation over 64 KiB', '```animation\n' + 'x'.repeat(65 * 1024) + '\n```', 'Interactive content unavailable'],
    ['an SVG over 256 KiB', '```svg\n<svg viewBox="0 0 10 10"><!--' + 'x'.repeat(257 * 1024) + '--></svg>\n```', 'This figure could not be displayed. Its source is shown below.'],
  ])('%s shows its failure text', async (_name, body, text) => {
    const { el } = await show(body);
    expect(el.querySelector('.md-figure-error')!.textContent).toBe(text);
  });

  it('puts interactive content in a sandboxed frame with scripts only and its policy inside', async () => {
    const { el } = await show('```animation\n<canvas id="c"></canvas><script>requestAnimationFrame(function f(){requestAnimationFrame(f)})</script>\n```');
    const frame = el.querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame.getAttribute('title')).toBe('Interactive content');
    expect(frame.getAttribute('srcdoc')).toContain(`<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'`);
    expect(el.querySelector<HTMLButtonElement>('.md-animation-play')!.hidden).toBe(true);
  });

  it('draws a block once the engines its text needs are loaded, not before', async () => {
    const seen: string[] = [];
    const onBlock = (el: HTMLElement) => void seen.push(`${!!el.querySelector('.katex')}:${!!el.querySelector('.hljs-keyword')}`);
    const { el } = await show('Lead $x^2$.\n\n```python\ndef f(): pass\n```', { blockHooks: { headings: false, onBlock } });
    expect(seen).toEqual(['true:true']);
    expect(el.querySelector('.vz-page-lead .md-math .katex')).not.toBeNull();
  });

  describe('blocks drawn once', () => {
    const storage = { getItem: () => null, setItem: () => {} };
    const table = buildConceptTable([{ id: 'n_t', title: 'Transformer' }]);
    const extra = (over: Partial<PageRendererProps> = {}): Partial<PageRendererProps> => ({
      concepts: { table, label: (t) => `Open ${t}`, onOpen: () => {}, preview: () => null },
      ...over,
    });
    const props = (bodyMd: string, over: Partial<PageRendererProps> = {}): PageRendererProps => ({
      page: { id: 'n_self', title: 'Self', summary: '', bodyMd },
      collapseKey: 'n_self',
      storage,
      ...extra(over),
    });
    const rerender = (p: PageRendererProps) =>
      act(async () => view!.root.render(<I18nextProvider i18n={testTexts()}>{<PageRenderer {...p} />}</I18nextProvider>));
    const body = (id: string) => view!.container.querySelector<HTMLElement>(`#${id} .md-body`)!;
    const mark = (el: HTMLElement) => {
      // as the highlight drawer does: a text node split and wrapped
      const text = el.querySelector('p')!.firstChild as Text;
      const m = document.createElement('mark');
      m.className = 'varzo-annot';
      text.splitText(2);
      text.replaceWith(m);
      m.append(text);
    };
    const drawnBlocks: number[] = [];
    const blockHooks = { headings: true, onBlock: (_el: HTMLElement, b: { owner: number }) => void drawnBlocks.push(b.owner) };

    it('keeps a block and what was drawn into it when the page renders again', async () => {
      drawnBlocks.length = 0;
      await show('## One\nFirst block.\n\n## Two\nSecond block.', extra({ blockHooks }));
      const one = body('one');
      mark(one);
      const before = drawnBlocks.length;
      // an unrelated state change (collapsing another section) and new props of the same text
      await act(async () => view!.container.querySelector<HTMLButtonElement>('#two .vz-section-toggle')!.click());
      await rerender(props('## One\nFirst block.\n\n## Two\nSecond block.', { blockHooks: { ...blockHooks }, fallbackDate: '2020' }));
      expect(body('one')).toBe(one);
      expect(one.querySelector('mark.varzo-annot')!.textContent).toBe('Fi');
      expect(one.textContent!.trim()).toBe('First block.');
      expect(drawnBlocks.length).toBe(before);
    });

    it('draws a changed block anew and leaves the others alone', async () => {
      drawnBlocks.length = 0;
      await show('## One\nFirst block.\n\n## Two\nSecond block.', extra({ blockHooks }));
      const [one, two] = [body('one'), body('two')];
      mark(two);
      await rerender(props('## One\nFirst block, changed.\n\n## Two\nSecond block.', { blockHooks }));
      await settle(0);
      // the first block's source range moved the second block's offsets: both are new
      expect(body('one')).not.toBe(one);
      expect(body('one').textContent!.trim()).toBe('First block, changed.');
      expect(one.isConnected).toBe(false);
      await rerender(props('## One\nFirst block, changed again\n\n## Two\nSecond block.', { blockHooks }));
      const kept = body('two');
      mark(kept);
      drawnBlocks.length = 0;
      await rerender(props('## One\nFirst block, changed agai.\n\n## Two\nSecond block.', { blockHooks }));
      expect(body('two')).toBe(kept);
      expect(kept.querySelector('mark.varzo-annot')).not.toBeNull();
      expect(drawnBlocks).toEqual([2]);
    });

    it('draws the diagram of a block changed after the page was drawn, and links its concepts', async () => {
      await show('## One\nFirst.\n\n## Two\nSecond.', extra());
      await rerender(props('## One\nFirst.\n\n## Two\nA Transformer.\n\n```mermaid\ngraph TD\n  A-->B\n  B--> %%%\n```'));
      expect(body('two').querySelector('a.varzo-concept')).not.toBeNull();
      await vi.waitFor(() => expect(body('two').querySelector('figure.md-diagram-failed .md-figure-error')).not.toBeNull(), { timeout: 20_000 });
    }, 30_000);

    it('draws a later block anew when an earlier one now links its concept first', async () => {
      await show('## One\nNothing here.\n\n## Two\nA Transformer.', extra());
      const two = body('two');
      expect(two.querySelector('a.varzo-concept')).not.toBeNull();
      await rerender(props('## One\nNothing Transformer\n\n## Two\nA Transformer.'));
      expect(body('one').querySelector('a.varzo-concept')).not.toBeNull();
      expect(body('two')).not.toBe(two);
      expect(body('two').querySelector('a.varzo-concept')).toBeNull();
    });
  });
});
