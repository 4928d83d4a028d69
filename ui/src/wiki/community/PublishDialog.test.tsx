import { afterEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { click, render, settle, testTexts, type Rendered } from '../../frame/testing/render';
import { addWikiTexts } from '../texts';
import { createWiki } from '../store';
import { MemoryRepository, type MemorySeed } from '../repository/memoryRepository';
import { memoryStorage } from '../memory/storage';
import { page, volume } from '../filing/fixtures';
import { starterVolume } from '../contents/starter/starter';
import { FakeCommunity } from '../testing/communityFake';
import { PublishControl, PublishDialog, readTags } from './PublishDialog';
import { publishSizeLimit } from './snapshot';

addWikiTexts(testTexts());

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

async function dialog(seed: MemorySeed, fake: FakeCommunity | null = new FakeCommunity()) {
  const wiki = createWiki({ repository: new MemoryRepository({ trees: [volume('t_0001', { name: '' })], ...seed }), storage: memoryStorage(), log: { error() {}, warn() {} } });
  wiki.configureCommunity({ community: () => fake });
  await wiki.hydrate();
  let closed = false;
  shown = await render(<PublishDialog volumeId="t_0001" wiki={wiki} onClose={() => (closed = true)} />);
  await settle();
  const q = (sel: string) => shown!.container.querySelector(sel) as HTMLInputElement;
  const button = (text: string) => [...shown!.container.querySelectorAll('button')].find((b) => b.textContent === text)!;
  return { wiki, fake, q, button, closed: () => closed };
}

const biology = [page('n_0001_aaaa', 'Mitosis', { categoryPath: 'Biology/Cells', tags: ['cells'] }), page('n_0002_bbbb', 'DNA', { categoryPath: 'Biology' })];

describe('PublishDialog', () => {
  it('prefills the drafted overview, previews and publishes with the read-back tags', async () => {
    const fake = new FakeCommunity();
    fake.profiles.set('user-1', 'Ann');
    const d = await dialog({ nodes: biology }, fake);
    expect([d.q('[data-field="title"]').value, d.q('[data-field="tags"]').value, d.q('[data-field="category"]').value, d.q('[data-field="author"]').value])
      .toEqual(['Biology', 'cells', 'Others', 'Ann']);
    await act(async () => {
      const input = d.q('[data-field="tags"]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(input, 'bio， cells, bio ,');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await click(d.button('Preview'));
    await settle();
    const preview = shown!.container.querySelector('[data-publish-preview]')!.textContent!;
    expect(preview).toContain('Varzo Community');
    expect(preview).toContain('Ann · Others · English');
    expect(preview).toContain('2 pages · 0 quizzes · 1 chapter');
    expect(preview).toContain('Biology · 2 pages');
    await click(d.button('Confirm and publish'));
    await settle();
    expect(shown!.container.textContent).toContain('Published to the community');
    expect(fake.volumes[0]).toMatchObject({ title: 'Biology', tags: ['bio', 'cells'], author_name: 'Ann', discipline: 'Others' });
  });

  it('refuses a volume of starter pages only, before anything is sent', async () => {
    const d = await dialog({ nodes: starterVolume('en').nodes });
    await click(d.button('Preview'));
    await settle();
    await click(d.button('Confirm and publish'));
    await settle();
    expect(shown!.container.querySelector('[role="alert"]')!.textContent).toBe('This volume only has the Getting Started with Varzo guide. Add some knowledge of your own before publishing.');
    expect(d.fake!.calls.filter((c) => c !== 'userId' && c !== 'displayName')).toEqual([]);
  });

  it('tells a volume too large to publish', async () => {
    const d = await dialog({ nodes: [page('n_0001_aaaa', 'Huge', { bodyMd: 'x'.repeat(publishSizeLimit) })] });
    await click(d.button('Preview'));
    await settle();
    await click(d.button('Confirm and publish'));
    await settle();
    expect(shown!.container.querySelector('[role="alert"]')!.textContent).toBe('This volume is too large to publish.');
    expect(d.fake!.files.size).toBe(0);
  });

  it('Escape steps back from the preview, then closes', async () => {
    const d = await dialog({ nodes: biology });
    await click(d.button('Preview'));
    await settle();
    await act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(shown!.container.querySelector('[data-field="title"]')).not.toBeNull();
    await act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(d.closed()).toBe(true);
  });

  it('splits tags at both commas, trimmed, without repeats', () => {
    expect(readTags(' a, b，a ,, c ')).toEqual(['a', 'b', 'c']);
  });
});

describe('PublishControl', () => {
  it.each([
    ['hidden without a community service', null, 0],
    ['shown with one', new FakeCommunity(), 1],
  ])('%s', async (_n, fake, count) => {
    const wiki = createWiki({ repository: new MemoryRepository({ trees: [volume('t_0001')], nodes: biology }), storage: memoryStorage() });
    wiki.configureCommunity({ community: () => fake });
    await wiki.hydrate();
    shown = await render(<PublishControl volumeId="t_0001" wiki={wiki} />);
    expect(shown.container.querySelectorAll('[data-publish-open]')).toHaveLength(count);
  });
});
