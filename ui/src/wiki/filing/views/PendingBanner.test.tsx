import { afterEach, describe, expect, it, vi } from 'vitest';
import { addFilingTexts } from '../texts';
import { click, render, settle, testTexts, type Rendered } from '../../../frame/testing/render';
import { filingStore, page } from '../fixtures';
import { bannerResultText, PendingBanner } from './PendingBanner';
import { withDefinitions } from '../../../shared/diff';
import { useWiki } from '../../store';
import { editTarget, saveEdit } from '../../pages/editing/pipeline';

addFilingTexts(testTexts());
let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});
const t = testTexts().getFixedT('en');
const buttonNamed = (text: string) => [...shown!.container.querySelectorAll('button')].find((b) => b.textContent?.trim() === text);

async function bannerFor(ops: unknown[], over = {}) {
  const store = await filingStore({ nodes: [page('n_0001_aaaa', 'Heap', { bodyMd: 'Old.', summary: 'Old summary', ...over })] });
  store.local.add({ id: 'local_agent_b1', payload: { type: 'changeset', intent: 'Sharpen the heap page', ops } });
  await store.wiki.publishLocalInbox();
  const Live = () => <PendingBanner page={useWiki((s) => s.nodes.find((n) => n.id === 'n_0001_aaaa')!, store.wiki)} wiki={store.wiki} />;
  shown = await render(<Live />);
  return store;
}

describe('pending-change banner', () => {
  it('names the source and the parts, and accepting applies and offers undo', async () => {
    const store = await bannerFor([{ kind: 'update_page', target: { title: 'Heap' }, body_md: 'New.', summary: 'New summary', tags: ['t'] }]);
    const text = shown!.container.textContent!;
    expect(text).toContain('Changes from Claude');
    expect(text).toContain('summary · body · tags');
    expect(text).toContain('Sharpen the heap page');
    await click(buttonNamed('Accept'));
    await settle();
    expect(store.wiki.getNode('n_0001_aaaa')).toMatchObject({ bodyMd: 'New.', summary: 'New summary', tags: ['t'] });
    expect(shown!.container.querySelector('[data-testid="pending-notice"]')!.textContent).toContain('Changes applied.');
    expect(buttonNamed('Undo')).toBeTruthy();
  });

  it('keeps one field and applies another; a locked page is named', async () => {
    const store = await bannerFor([{ kind: 'update_page', target: { title: 'Heap' }, summary: 'New summary', tags: ['t'] }], { locked: true });
    expect(shown!.container.textContent).toContain('“Heap” is locked, so it cannot be imported.');
    await click(shown!.container.querySelector('[aria-label="Apply the new tags"]'));
    await settle();
    expect(store.wiki.getNode('n_0001_aaaa')!.tags).toEqual(['t']);
    await click(shown!.container.querySelector('[aria-label="Apply the new summary"]'));
    await settle();
    expect(store.wiki.getNode('n_0001_aaaa')!.summary).toBe('Old summary');
    expect(shown!.container.textContent).toContain('is locked, so its text was not changed');
  });
});

describe('body review in the banner', () => {
  const body = 'Intro stays.\n\nFirst old.\n\nMiddle stays.\n\nSecond old.';
  const proposal = 'Intro stays.\n\nFirst new.\n\nMiddle stays.\n\nSecond new.\n\n## Notes\n\nA new closing paragraph[^1].\n\n[^1]: The footnote.';

  it('offers each passage with numbered controls; one applied and one kept, the op stays until the last decision', async () => {
    const store = await bannerFor([{ kind: 'update_page', target: { title: 'Heap' }, body_md: proposal }], { bodyMd: body });
    const review = shown!.container.querySelector('[data-testid="body-review"]')!;
    const labels = [...review.querySelectorAll('button')].map((b) => b.getAttribute('aria-label'));
    expect(labels).toEqual([
      'Apply change 1 of 3', 'Keep the current text, change 1 of 3',
      'Apply change 2 of 3', 'Keep the current text, change 2 of 3',
      'Apply change 3 of 3', 'Keep the current text, change 3 of 3',
    ]);
    await settle();
    // the appended run starts with a heading, so it carries the "Added" label
    expect(review.querySelector('.vz-br-marker')!.textContent).toBe('Added');
    const added = () => [...review.querySelectorAll('.vz-br-added')].map((x) => x.textContent).join('|');
    await vi.waitFor(() => expect(added()).toContain('The footnote.'), { timeout: 20_000 });
    expect(added()).toMatch(/^Added✓✕Notes\s*\|A new closing paragraph/);
    expect([...review.querySelectorAll('del')].map((d) => d.textContent)).toEqual(['old', 'old']);
    expect([...review.querySelectorAll('ins')].map((d) => d.textContent)).toEqual(['new', 'new']);

    await click(shown!.container.querySelector('[aria-label="Apply change 1 of 3"]'));
    await settle();
    expect(store.wiki.getNode('n_0001_aaaa')!.bodyMd).toBe('Intro stays.\n\nFirst new.\n\nMiddle stays.\n\nSecond old.');
    expect(store.local.rows[0]).toMatchObject({ status: 'pending', payload: { ops: [{ body_md: proposal }] } });
    await click(shown!.container.querySelector('[aria-label="Keep the current text, change 1 of 2"]'));
    await settle();
    await click(shown!.container.querySelector('[aria-label="Apply change 1 of 1"]'));
    await settle();
    const saved = 'Intro stays.\n\nFirst new.\n\nMiddle stays.\n\nSecond old.\n\n## Notes\n\nA new closing paragraph[^1].\n\n[^1]: The footnote.';
    expect((await store.repo.loadNodes())[0]!.bodyMd).toBe(saved);
    expect(store.local.rows[0]!.status).toBe('merged');
    expect(shown!.container.querySelector('[data-testid="body-review"]')).toBeNull();
  }, 30_000);

  it('a page edited since the review was drawn is not overwritten', async () => {
    const store = await filingStore({ nodes: [page('n_0001_aaaa', 'Heap', { bodyMd: body })] });
    store.local.add({ id: 'local_agent_b1', payload: { type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'Heap' }, body_md: proposal }] } });
    await store.wiki.publishLocalInbox();
    shown = await render(<PendingBanner page={store.wiki.getNode('n_0001_aaaa')!} wiki={store.wiki} />);
    store.wiki.set((s) => ({ nodes: s.nodes.map((n) => ({ ...n, bodyMd: 'Edited elsewhere.' })) }));
    await click(shown!.container.querySelector('[aria-label="Apply change 1 of 3"]'));
    await settle();
    expect(store.wiki.getNode('n_0001_aaaa')!.bodyMd).toBe('Edited elsewhere.');
    expect(shown!.container.querySelector('[data-testid="pending-notice"]')!.textContent).toContain('could not be saved');
  });
});

describe('bannerResultText', () => {
  const base = { lockedBodyPages: [], lockedBodyRetryable: false, failedPages: [], issues: [], pageIds: [] };
  it.each([
    [null, true, 'Something went wrong, so this change may not have been applied. Open your inbox to check it.', true],
    [{ ...base, outcome: 'nothing' }, true, 'Nothing was applied: you turned down every change. The page is unchanged.', false],
    [{ ...base, outcome: 'applied' }, false, 'Change dismissed. It cannot be brought back.', false],
    [{ ...base, outcome: 'failed', issues: ['saveFailed'], failedPages: ['A', 'B'] }, true, 'These pages could not be saved: A, B. The change is still waiting, so you can try again.', true],
    [{ ...base, outcome: 'partial', issues: ['lockedPages'], lockedBodyPages: ['A'] }, true, '“A” is locked, so its text was left as it is. The rest of the change was applied.', false],
  ] as const)('%j', (r, accepted, text, error) => {
    expect(bannerResultText(r as never, accepted, t)).toEqual({ text, error });
  });
});

describe('withDefinitions', () => {
  const body = 'See [the guide][guide] and a note[^n].\n\nOther [x](http://a) text.\n\n[guide]: http://example.org\n[^n]: The note,\n    on two lines.\n[unused]: http://b';
  it.each([
    ['a block using a reference and a footnote gets both definitions', 'See [the guide][guide] and a note[^n].', 'See [the guide][guide] and a note[^n].\n\n[guide]: http://example.org\n[^n]: The note,\n    on two lines.'],
    ['an inline link needs nothing', 'Other [x](http://a) text.', 'Other [x](http://a) text.'],
    ['a block holding the definitions itself is left alone', '[guide]: http://example.org', '[guide]: http://example.org'],
  ])('%s', (_, block, out) => {
    expect(withDefinitions(block, body)).toBe(out);
  });
});

describe('the warning that accepting replaces newer text', () => {
  it.each([
    ['the page itself', null],
    // a language version's edit leaves the page's own time and provenance as they were
    ['its German version', 'de'],
  ])('shows once %s is edited while the change waits', async (_, lang) => {
    const store = await bannerFor([{ kind: 'update_page', target: { title: 'Heap' }, summary: 'New summary' }]);
    await store.wiki.putTranslation({ id: 'n_0001_aaaa:de', nodeId: 'n_0001_aaaa', lang: 'de', summary: '', bodyMd: 'Alt.', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' });
    const warning = t('ingest.banner.editedSince');
    expect(shown!.container.textContent).not.toContain(warning);
    const target = editTarget(store.wiki, 'n_0001_aaaa', lang)!;
    saveEdit(store.wiki, target, { ...target.snapshot, body: 'Edited here.' });
    await settle();
    expect(shown!.container.textContent).toContain(warning);
  });
});
