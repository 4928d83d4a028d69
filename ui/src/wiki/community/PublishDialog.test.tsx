import { afterEach, describe, expect, it, vi } from 'vitest';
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

const opened = vi.hoisted(() => [] as string[]);
vi.mock('../../frame/links/links', () => ({ openWithSystem: async (url: string) => void opened.push(url) }));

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
    expect(d.fake!.calls.filter((c) => !['userId', 'displayName', 'userEmail'].includes(c))).toEqual([]);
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
  async function control(o: { fake: FakeCommunity | null; published?: boolean; active?: boolean; site?: string }) {
    const trees = [volume('t_0001', o.published ? { publishedVolumeId: 'vol-1' } : {})];
    const wiki = createWiki({ repository: new MemoryRepository({ trees, nodes: biology }), storage: memoryStorage(), log: { error() {}, warn() {} } });
    wiki.configureCommunity({ community: () => o.fake, communitySite: () => o.site ?? null });
    await wiki.hydrate();
    shown = await render(<PublishControl volumeId="t_0001" active={o.active ?? true} wiki={wiki} />);
    await settle();
    const buttons = () => [...shown!.container.querySelectorAll('button')].map((b) => b.textContent);
    return { wiki, buttons, signedOutMark: () => !!shown!.container.querySelector('[data-signed-out]') };
  }
  const signedOut = () => Object.assign(new FakeCommunity(), { user: null });

  it.each<[string, () => FakeCommunity | null, boolean, boolean, string[]]>([
    ['hidden without a community service', () => null, false, true, []],
    ['hidden while signed out', signedOut, false, true, []],
    ['a button in the active row', () => new FakeCommunity(), false, true, ['Publish']],
    ['a menu on a shelved volume', () => new FakeCommunity(), false, false, ['⋯']],
    ['"Published" once published', () => new FakeCommunity(), true, true, ['Published']],
  ])('%s', async (_n, fake, published, active, buttons) => {
    const f = fake();
    const c = await control({ fake: f, published, active });
    expect(c.buttons()).toEqual(buttons);
    expect(c.signedOutMark()).toBe(f !== null && f.user === null);
  });

  it('a shelved volume\'s menu has the one entry, which opens the dialog', async () => {
    const c = await control({ fake: new FakeCommunity(), active: false });
    await click(shown!.container.querySelector('[data-publish-menu]')!);
    expect(c.buttons()).toEqual(['⋯', 'Publish']);
    await click(shown!.container.querySelector('[role="menuitem"]')!);
    await settle();
    expect(shown!.container.querySelector('[data-publish-dialog]')).not.toBeNull();
  });

  it('a published volume\'s menu opens the community account page and unpublishes after asking', async () => {
    const fake = new FakeCommunity();
    fake.volumes.push({
      id: 'vol-1', owner_id: 'user-1', author_name: null, slug: 'bio-1', title: 'Biology', description: '', language: 'English', tags: [], discipline: 'Science',
      status: 'published', source_tree_id: 't_0001', latest_version_id: null, updated_at: '2026-12-01T00:00:00.000Z',
    });
    fake.files.set('vol-1/v1-aaaaaaaa.json', '{}');
    const c = await control({ fake, published: true, site: 'https://varzo.example/' });
    const menu = () => [...shown!.container.querySelectorAll('[role="menuitem"]')] as HTMLButtonElement[];
    await click(shown!.container.querySelector('[data-publish-menu]')!);
    expect(menu().map((b) => b.textContent)).toEqual(['Manage published volumes', 'Update version', 'Unpublish']);
    await act(async () => void (await testTexts().changeLanguage('de')));
    await click(shown!.container.querySelector('[data-manage-volumes]')!);
    await act(async () => void (await testTexts().changeLanguage('en')));
    expect(opened).toEqual(['https://varzo.example/de/community/account']);

    await click(shown!.container.querySelector('[data-publish-menu]')!);
    await click(menu()[2]!);
    expect(shown!.container.querySelector('[role="dialog"]')!.textContent).toContain('Unpublish this volume?');
    await click([...shown!.container.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === 'Unpublish')!);
    await settle();
    expect(fake.volumes).toEqual([]);
    expect(fake.files.size).toBe(0);
    expect(c.wiki.get().trees[0]!.publishedVolumeId).toBeUndefined();
    expect(c.buttons()).toEqual(['Publish']);
  });

  it('publishes as the local part of the e-mail address without a display name', async () => {
    const fake = new FakeCommunity();
    fake.email = 'ann.lee@example.test';
    const d = await dialog({ nodes: biology }, fake);
    expect(d.q('[data-field="author"]').value).toBe('ann.lee');
  });
});
