import { afterEach, describe, expect, it } from 'vitest';
import { addFilingTexts } from '../texts';
import { click, render, settle, testTexts, type Rendered } from '../../../frame/testing/render';
import { filingStore, page } from '../fixtures';
import { bannerResultText, PendingBanner } from './PendingBanner';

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
  const Live = () => <PendingBanner page={store.wiki.getNode('n_0001_aaaa')!} wiki={store.wiki} />;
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
