// @vitest-environment jsdom
import { act } from 'react';
import i18next from 'i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { initI18n } from '../../i18n';
import { render, type Rendered } from '../../frame/testing/render';
import { MarkdownView, type MarkdownViewProps } from './MarkdownView';

initI18n(i18next, '');

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

/** Renders and resolves once the text has reached the page. */
async function view(props: Omit<MarkdownViewProps, 'onRendered'>): Promise<HTMLElement> {
  let done!: (root: HTMLElement) => void;
  const rendered = new Promise<HTMLElement>((r) => (done = r));
  shown = await render(<MarkdownView {...props} onRendered={done} />);
  return act(() => rendered);
}

// Both forms of the page nodes: the sanitised HTML's and those made from the tokens.
describe.each([false, true])('MarkdownView, nodes from tokens: %s', (fromTokens) => {
  it('lets the host draw each image and keeps the alt text when it draws none', async () => {
    const seen: unknown[] = [];
    const root = await view({
      fromTokens,
      text: '![one](a%20b.png)\n\n![two](gone.png "T")',
      renderImage: (ref) => {
        seen.push(ref);
        if (ref.src === 'gone.png') return null;
        const img = document.createElement('img');
        img.src = 'data:image/png;base64,AA==';
        return img;
      },
    });
    expect(seen).toEqual([
      { src: 'a%20b.png', alt: 'one', title: null },
      { src: 'gone.png', alt: 'two', title: 'T' },
    ]);
    const [first, second] = root.querySelectorAll('.md-image');
    expect(first!.querySelector('img')).not.toBeNull();
    expect(second!.textContent).toBe('two');
  });

  it('marks annotations where their quote is found, across inline elements', async () => {
    const root = await view({
      fromTokens,
      text: 'The **quick** brown fox. The quick brown cat.',
      annotations: [
        { id: 'a1', quote: 'quick brown', prefix: 'The ', suffix: ' cat', hasNote: true, color: 'sage', label: 'Cat' },
        { id: 'a2', quote: 'The quick', prefix: '', suffix: ' brown fox', hasNote: false, color: 'powder', label: '' },
        { id: 'a3', quote: 'missing', prefix: '', suffix: '', hasNote: false, color: 'sand', label: '' },
      ],
    });
    const marks = (id: string) => [...root.querySelectorAll(`mark[data-annotation-id="${id}"]`)];
    expect(marks('a1').map((m) => m.textContent).join('')).toBe('quick brown');
    expect(marks('a1')[0]!.closest('p')!.textContent).toContain('cat');
    expect(marks('a1')[0]!.getAttribute('title')).toBe('Cat');
    expect(marks('a1')[0]!.hasAttribute('data-has-note')).toBe(true);
    // The first sentence's "quick" is bold: the mark is split around the element.
    expect(marks('a2').map((m) => m.textContent)).toEqual(['The ', 'quick']);
    expect(marks('a2')[1]!.parentElement!.tagName).toBe('STRONG');
    expect(marks('a3')).toHaveLength(0);
  });

  it('calls the host for wiki links, in a new tab with a modifier', async () => {
    const follow = vi.fn();
    const root = await view({ fromTokens, text: '[[work/Idea]] and [[Plan#Goals|plan]]', wikiLink: () => ({}), onWikiLink: follow });
    const [idea, plan] = root.querySelectorAll<HTMLAnchorElement>('a.md-wikilink');
    await act(async () => idea!.click());
    await act(async () => plan!.dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true, cancelable: true })));
    expect(follow.mock.calls).toEqual([
      [{ target: 'work/Idea', heading: null, label: null }, false],
      [{ target: 'Plan', heading: 'Goals', label: null }, true],
    ]);
  });

  it('shows a diagram that cannot be drawn with its line and source', async () => {
    const root = await view({ fromTokens, text: '```mermaid\ngraph TD\n  A-->B\n  C-->>>\n```' });
    // The diagram package is large: its first import may take a while on a busy machine.
    await vi.waitFor(() => expect(root.querySelector('.md-diagram-failed')).not.toBeNull(), { timeout: 25_000 });
    expect(root.querySelector('.md-diagram-view')!.textContent).toBe(
      "This diagram couldn't be drawn: line 3 has a problem. Check the Mermaid code below.",
    );
    expect(root.querySelector('.md-diagram-view')!.hasAttribute('data-varzo-nosource')).toBe(true);
    expect(root.querySelector('.md-figure-source')!.textContent).toContain('C-->>>');
  }, 30_000);
});
