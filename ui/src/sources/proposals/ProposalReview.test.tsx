// @vitest-environment jsdom
// (the renderer's sanitiser needs jsdom's tree walker)
import { act } from 'react';
import { I18nextProvider } from 'react-i18next';
import { describe, expect, it, vi } from 'vitest';
import { click, render, settle, testTexts } from '../../frame/testing/render';
import { addSourcesTexts } from '../texts';
import { createNoteProposals, type NoteProposals } from './noteProposals';
import { ProposalReview } from './ProposalReview';
import { reviewImagePath, reviewImages } from './reviewImages';

addSourcesTexts(testTexts());

async function waitFor(check: () => boolean) {
  for (let k = 0; k < 100 && !check(); k++) await settle(20);
  expect(check()).toBe(true);
}

const NOTE = 'Alpha beta gamma.\n\nSecond part stays.\n\nThird line here.\n';

function proposalsOf(read: () => string): NoteProposals {
  return createNoteProposals({ open: async () => null, read: async () => read(), note: () => null, sleep: async () => {} });
}

/** Draws the review of n.md over the note text `note()`, drawing again on demand. */
async function reviewer(proposals: NoteProposals, note: { text: string }, images?: Parameters<typeof ProposalReview>[0]['images']) {
  const node = () => (
    <I18nextProvider i18n={testTexts()}>
      <ProposalReview proposals={proposals} path="n.md" current={note.text} apply={(t) => void (note.text = t)} images={images} />
    </I18nextProvider>
  );
  const view = await render(node());
  return {
    container: view.container,
    draw: async () => {
      await act(async () => view.root.render(node()));
      return view.container;
    },
    unmount: view.unmount,
  };
}

const texts = (c: Element, selector: string) => [...c.querySelectorAll(selector)].map((e) => e.textContent?.trim());

describe('ProposalReview', () => {
  it('shows the note rendered with each change marked; one accepted and one rejected ends "partial"; later hides it', async () => {
    const note = { text: NOTE };
    const proposals = proposalsOf(() => note.text);
    await proposals.proposeNote({
      path: 'n.md',
      summary: 'Two **fixes** <img src=x onerror=alert(1)>',
      panel: 'claude',
      changes: [
        { find: 'gamma', replace: '*delta*' },
        { find: 'line here', replace: 'line there' },
      ],
    });
    const view = await reviewer(proposals, note);
    let c = view.container;
    expect(c.querySelector('.vz-proposal-title strong')?.textContent).toBe('Claude Code proposes changes');
    expect(c.querySelector('.vz-proposal-count')?.textContent).toBe('2 changes to decide');
    // the summary is Markdown; its raw HTML stays text
    await waitFor(() => c.querySelector('.vz-proposal-summary strong')?.textContent === 'fixes');
    expect(c.querySelector('.vz-proposal-summary img')).toBeNull();
    // The unchanged paragraph is rendered between the two changes; each change shows the old and
    // the new block rendered, with the words that differ marked.
    await waitFor(() => c.querySelectorAll('.vz-proposal-new em').length === 1 && c.querySelectorAll('.md-annotation-proposal-ins').length >= 2);
    expect(texts(c, '.vz-proposal-note > .vz-proposal-equal p')).toEqual(['Second part stays.']);
    expect(texts(c, '.vz-proposal-change .vz-proposal-old p')).toEqual(['Alpha beta gamma.', 'Third line here.']);
    expect(texts(c, '.vz-proposal-change .vz-proposal-new p')).toEqual(['Alpha beta delta.', 'Third line there.']);
    expect(texts(c, '.vz-proposal-old .md-annotation-proposal-del')).toEqual(['gamma', 'here']);
    expect(texts(c, '.vz-proposal-new .md-annotation-proposal-ins')).toEqual(['delta', 'there']);
    expect(texts(c, '.vz-proposal-change .vz-proposal-label')).toEqual(['Changed', 'Changed']);

    await click([...c.querySelectorAll('.vz-proposal-buttons button')].find((b) => b.textContent === 'Later'));
    expect(c.querySelector('.vz-proposal-waiting')?.textContent).toContain('Claude Code proposed changes to this note.');
    expect(c.querySelector('.vz-proposal-note')).toBeNull();
    await click(c.querySelector('.vz-proposal-waiting button'));

    await click(c.querySelector('.vz-proposal-change .vz-button-accent'));
    expect(note.text).toBe(NOTE.replace('gamma', '*delta*'));
    c = await view.draw();
    expect(c.querySelectorAll('.vz-proposal-change')).toHaveLength(1);
    await click(c.querySelector('.vz-proposal-change .vz-button'));
    c = await view.draw();
    expect(c.querySelector('.vz-proposal')).toBeNull();
    expect(note.text).toBe(NOTE.replace('gamma', '*delta*'));
    expect(await proposals.noteStatus({ path: 'n.md' })).toMatchObject({ status: 'partial', taken: 1, declined: 1 });
    view.unmount();
  });

  it('renders an added and a removed block, and a moved one with one decision', async () => {
    const base = 'Top line.\n\nMoving block here.\n\nMiddle.\n\nGone paragraph.\n\nEnd.\n';
    const note = { text: base };
    const proposals = proposalsOf(() => note.text);
    const answer = await proposals.proposeNote({ path: 'n.md', text: 'Top line.\n\nMiddle.\n\nMoving block here.\n\n## New heading\n\nEnd.\n' });
    expect(answer.ok).toBe(true);
    const { container: c, unmount } = await reviewer(proposals, note);
    await waitFor(() => !!c.querySelector('.vz-proposal-new h2'));
    const decisions = c.querySelectorAll('.vz-proposal-change[data-change]');
    expect(c.querySelector('.vz-proposal-count')?.textContent).toBe(`${decisions.length} changes to decide`);
    // a move is decided once, where it is first seen; its other place names it without buttons
    const moved = c.querySelector('.vz-proposal-moved')!;
    expect(moved.querySelector('.vz-proposal-label')?.textContent).toBe('Moved');
    expect(moved.querySelector('button')).toBeNull();
    const decided = c.querySelector(`.vz-proposal-change[data-change="${moved.getAttribute('data-unit')}"]`)!;
    expect(decided.querySelector('.vz-proposal-label')?.textContent).toBe('Moved');
    expect(texts(decided, '.vz-proposal-old p')).toEqual(['Moving block here.']);
    expect(texts(moved, '.vz-proposal-new p')).toEqual(['Moving block here.']);
    expect(texts(c, '.vz-proposal-old p')).toContain('Gone paragraph.');
    expect(texts(c, '.vz-proposal-new h2')).toEqual(['New heading']);
    unmount();
  });

  it('lets nothing of an agent’s text run: raw HTML stays text and script links are dropped', async () => {
    const note = { text: 'Intro.\n' };
    const proposals = proposalsOf(() => note.text);
    await proposals.proposeNote({
      path: 'n.md',
      text: 'Intro.\n\n<script>window.__ran = 1</script>\n\n<img src=x onerror="window.__ran = 2">\n\n[click](javascript:window.__ran=3) and <svg onload="window.__ran=4"></svg>\n',
    });
    const { container: c, unmount } = await reviewer(proposals, note);
    await waitFor(() => [...c.querySelectorAll('.vz-proposal-new')].some((e) => e.textContent?.includes('click')));
    await settle(20);
    const review = c.querySelector('.vz-proposal-note')!;
    expect(review.querySelector('script, img, svg, [onerror], [onload]')).toBeNull();
    expect([...review.querySelectorAll('a')].filter((a) => /^\s*javascript:/i.test(a.getAttribute('href') ?? ''))).toEqual([]);
    expect(review.textContent).toContain('<script>');
    expect((window as { __ran?: number }).__ran).toBeUndefined();
    unmount();
  });

  it('a note the user edited into the proposal closes the review by the status rule', async () => {
    const proposals = proposalsOf(() => NOTE);
    const answer = await proposals.proposeNote({ path: 'n.md', changes: [{ find: 'gamma', replace: 'delta' }] });
    const { container, unmount } = await reviewer(proposals, { text: NOTE.replace('gamma', 'delta') });
    await settle();
    expect(container.querySelector('.vz-proposal')).toBeNull();
    expect(proposals.store.get(answer.ok ? answer.id : '')?.status).toBe('accepted');
    unmount();
  });
});

describe('review images', () => {
  it.each([
    ['pics/a%20b.png', 'notes/pics/a b.png'],
    ['./pics/c.JPG', 'notes/pics/c.JPG'],
    ['pics/page.html', 'notes/pics/page.html'],
    ['../top.png', null],
    ['pics/%2E%2E/x.png', null],
    ['/etc/x.png', null],
    ['https://example.com/x.png', null],
    ['//example.com/x.png', null],
    ['data:image/png;base64,AAAA', null],
    ['pics/clip.webm', null],
    ['pics/notes.md', null],
  ])('the address %j is shown from the workspace as %j', (src, path) => {
    expect(reviewImagePath('notes/n.md', src)).toBe(path);
  });

  it('reads each workspace image once however often the review draws it, and keeps the description of the rest', async () => {
    const readImage = vi.fn(async () => new Uint8Array([137, 80, 78, 71]).buffer);
    const draw = reviewImages({ notePath: 'notes/n.md', workspace: () => '/ws', readImage });
    const shown = [draw({ src: 'pics/a.png', alt: 'a', title: null }), draw({ src: 'pics/a.png', alt: 'a', title: null })];
    expect(shown.every((n) => n instanceof HTMLImageElement)).toBe(true);
    expect(draw({ src: '../b.png', alt: 'b', title: null })).toBeNull();
    expect(draw({ src: 'https://example.com/c.png', alt: 'c', title: null })).toBeNull();
    expect(readImage.mock.calls).toEqual([['notes/pics/a.png']]);
    await waitFor(() => (shown[1] as HTMLImageElement).src.startsWith('data:image/png;base64,'));
  });

  it('draws the images of both texts through the hook in the review', async () => {
    const note = { text: 'See ![shot](pics/a.png) here.\n' };
    const proposals = proposalsOf(() => note.text);
    await proposals.proposeNote({ path: 'n.md', changes: [{ find: 'here', replace: 'there' }] });
    const readImage = vi.fn(async () => new Uint8Array([137, 80, 78, 71]).buffer);
    const { container: c, unmount } = await reviewer(proposals, note, reviewImages({ notePath: 'n.md', workspace: () => '/ws', readImage }));
    await waitFor(() => c.querySelectorAll('.vz-proposal-note img.md-note-image').length === 2);
    expect(readImage.mock.calls).toEqual([['pics/a.png']]);
    unmount();
  });
});
