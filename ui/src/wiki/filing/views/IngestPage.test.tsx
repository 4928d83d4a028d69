import { afterEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { MemoryRouter } from 'react-router';
import { addFilingTexts } from '../texts';
import { click, render, settle, testTexts, type Rendered } from '../../../frame/testing/render';
import { filingStore, page } from '../fixtures';
import { IngestView } from './IngestPage';
import { hasBlockedAnimation } from './CandidateReview';

addFilingTexts(testTexts());
let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

const nodes = (n: number) => Array.from({ length: n }, (_, i) => ({ title: `Item ${i}`, category_path: 'C', body_md: `Text number ${i}.` }));
const buttonNamed = (text: string) => [...shown!.container.querySelectorAll('button')].find((b) => b.textContent?.trim() === text);

async function reviewing(payload: unknown, seed = {}) {
  const store = await filingStore(seed);
  store.local.add({ id: 'local_agent_v1', payload });
  shown = await render(
    <MemoryRouter initialEntries={['/ingest']}>
      <IngestView wiki={store.wiki} />
    </MemoryRouter>,
  );
  await settle();
  await click(shown.container.querySelector('[data-testid="inbox-item"]'));
  return store;
}

describe('candidate review', () => {
  it('warns above 50 candidates and still files all of them', async () => {
    const store = await reviewing({ nodes: nodes(60) });
    expect(shown!.container.textContent).toContain('More than 50 nodes. Consider splitting into smaller batches.');
    await click(buttonNamed('Add to wiki'));
    await settle();
    expect(store.wiki.get().nodes).toHaveLength(60);
    expect(store.local.status('local_agent_v1')).toBe('merged');
  });

  it('discarding every candidate says so and disables "Add to wiki"', async () => {
    await reviewing({ nodes: nodes(2) });
    for (let i = 0; i < 2; i++) await click(shown!.container.querySelector('[data-testid="candidate"] .vz-button-quiet'));
    expect(shown!.container.textContent).toContain('You discarded everything. Go back and paste again.');
    expect(buttonNamed('Add to wiki')!.disabled).toBe(true);
  });

  it('"Merge into" turns a new page into an update, and "×" forces a new page again', async () => {
    const store = await reviewing({ nodes: [{ title: 'Fresh', category_path: 'C', body_md: 'New words.' }] }, { nodes: [page('n_0001_aaaa', 'Old', { categoryPath: 'C' })] });
    const merge = shown!.container.querySelectorAll('[data-testid="candidate"] select')[1] as HTMLSelectElement;
    await act(async () => {
      merge.value = 'n_0001_aaaa';
      merge.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(shown!.container.textContent).toContain('Merge into «Old»');
    await click(shown!.container.querySelector('[aria-label="don\'t merge"]'));
    expect(shown!.container.textContent).not.toContain('Merge into «Old»');
    await click(buttonNamed('Add to wiki'));
    await settle();
    expect(store.wiki.get().nodes.map((n) => n.title).sort()).toEqual(['Fresh', 'Old']);
  });

  it('a full volume opens the cap dialog with "Shelve now", which files into a new volume', async () => {
    const full = Array.from({ length: 500 }, (_, i) => page(`n_${String(i + 1).padStart(4, '0')}_aaaa`, `P${i}`));
    const store = await reviewing({ nodes: [{ title: 'Extra', category_path: 'A', body_md: 'x' }] }, { nodes: full });
    await click(buttonNamed('Add to wiki'));
    await settle();
    expect(shown!.container.querySelector('.vz-ing-dialog')?.textContent).toContain('This volume is full');
    await click(buttonNamed('Shelve now'));
    await settle();
    const s = store.wiki.get();
    expect(s.trees.map((t) => t.status)).toEqual(['archived', 'active']);
    expect(s.nodes.filter((n) => n.treeId === s.activeTreeId).map((n) => n.title)).toEqual(['Extra']);
  });
});

describe('update candidates and changeset details', () => {
  it('"View full content" of an update shows the sentence-level before/after of the target', async () => {
    await reviewing(
      { nodes: [{ title: 'Old', category_path: 'C', body_md: 'Kept sentence. A sharper claim.' }] },
      { nodes: [page('n_0001_aaaa', 'Old', { categoryPath: 'C', bodyMd: 'Kept sentence. A vague claim.' })] },
    );
    await click(buttonNamed('View full content'));
    const diff = shown!.container.querySelector('[data-testid="sentence-diff"]')!;
    expect([...diff.querySelectorAll('p')].map((p) => p.textContent)).toEqual(['- A vague claim.', '+ A sharper claim.']);
  });

  it('a changeset with a move shows the outline; a rewrite mark opens that change\'s details', async () => {
    const seed = { nodes: [page('n_0001_aaaa', 'Heap', { categoryPath: 'Trees', bodyMd: 'Old words.' }), page('n_0002_bbbb', 'Stack', { categoryPath: 'Lists' })] };
    await reviewing({
      type: 'changeset',
      ops: [
        { kind: 'move', target: { title: 'Stack' }, to_category_path: 'Trees' },
        { kind: 'update_page', target: { title: 'Heap' }, body_md: 'New words.', tags: ['x'] },
        { kind: 'edit_quizzes', target: { title: 'Heap' }, add: [{ kind: 'truefalse', prompt: 'Is a heap a tree?', answer: true }] },
      ],
    }, seed);
    const outline = shown!.container.querySelector('[data-testid="changeset-outline"]')!;
    expect(outline.textContent).toContain('Before');
    expect([...outline.querySelectorAll('.vz-ing-outline-moved')].map((x) => x.textContent)).toEqual(['→ Stack', 'Stack']);
    await click(outline.querySelector('[title="rewrite"]'));
    const details = shown!.container.querySelectorAll('.vz-ing-op-details');
    expect(details).toHaveLength(1);
    expect(details[0]!.textContent).toContain('- Old words.+ New words.');
    expect(details[0]!.textContent).toContain('Updates: tags');
    await click(outline.querySelector('[title="add quiz"]'));
    expect(shown!.container.querySelectorAll('.vz-ing-op-details')[1]!.textContent).toContain('Added questions:Is a heap a tree?');
    await click(buttonNamed('Hide details'));
    expect(shown!.container.querySelectorAll('.vz-ing-op-details')).toHaveLength(1);
  });
});

describe('the empty inbox and the connect card', () => {
  async function empty(deps: Parameters<Awaited<ReturnType<typeof filingStore>>['wiki']['configureFiling']>[0], lang = 'en') {
    const store = await filingStore();
    store.wiki.configureFiling(deps);
    await act(async () => void (await testTexts().changeLanguage(lang)));
    shown = await render(
      <MemoryRouter initialEntries={['/ingest']}>
        <IngestView wiki={store.wiki} />
      </MemoryRouter>,
    );
    await settle();
    return shown.container.querySelector('[data-testid="inbox-empty"]')!;
  }
  afterEach(async () => {
    await act(async () => void (await testTexts().changeLanguage('en')));
  });
  const links = { makerSiteUrl: 'https://maker.example', chatgptAppUrl: 'https://chat.example/apps/varzo' };

  it('without a connected chatbot offers the three choices, with the guide in the interface language', async () => {
    const opened: string[] = [];
    const open = window.open;
    window.open = ((url: string) => {
      opened.push(url);
      return null;
    }) as typeof window.open;
    try {
      const box = await empty({ siteLinks: () => links, chatbotConnection: async () => 'none' }, 'de');
      await click([...box.querySelectorAll('button')][0]!);
      const rows = [...box.querySelectorAll('.vz-ing-connect-row')];
      expect(rows.map((r) => r.querySelector('strong')!.textContent)).toEqual(['ChatGPT', 'Claude', expect.any(String)]);
      for (const r of rows) await click(r);
      expect(opened).toEqual(['https://chat.example/apps/varzo', 'https://maker.example/de/blog/connect-your-assistant#claude', 'https://maker.example/de/blog/connect-your-assistant#other']);
    } finally {
      window.open = open;
    }
  });

  it.each([
    ['a connected chatbot', { siteLinks: () => links, chatbotConnection: async () => 'connected' as const }, 'New conversations from your chatbot show up here.', false],
    ['no account settings: no address is built in', {}, 'Make your wiki the second brain', false],
    ['only the ChatGPT address', { siteLinks: () => ({ makerSiteUrl: '', chatgptAppUrl: links.chatgptAppUrl }), chatbotConnection: async () => { throw new Error('offline'); } }, 'Make your wiki the second brain', true],
  ])('%s', async (_, deps, text, button) => {
    const box = await empty(deps);
    expect(box.textContent).toContain(text);
    expect(!!box.querySelector('button')).toBe(button);
  });
});

describe('translation review', () => {
  it('names the stored version it replaces, with the sentence-level before/after', async () => {
    const store = await filingStore({ nodes: [page('n_0001_aaaa', 'Heap', { categoryPath: 'C' })] });
    store.wiki.set({ translations: [{ id: 'n_0001_aaaa:de', nodeId: 'n_0001_aaaa', lang: 'de', summary: '', bodyMd: 'Ein Haufen. Alt.', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }] });
    store.local.add({ id: 'local_agent_v1', payload: { type: 'translation', title: 'Heap', lang: 'de', body_md: 'Ein Haufen. Neu.', summary: 'S' } });
    shown = await render(<MemoryRouter initialEntries={['/ingest']}><IngestView wiki={store.wiki} /></MemoryRouter>);
    await settle();
    await click(shown.container.querySelector('[data-testid="inbox-item"]'));
    const review = shown.container.querySelector('[data-testid="translation-review"]')!;
    expect(review.textContent).toContain('Replaces the stored German version');
    expect([...review.querySelectorAll('[data-testid="sentence-diff"] p')].map((x) => x.textContent)).toEqual(['- Alt.', '+ Neu.']);
  });
});

describe('animation warning', () => {
  it.each([
    ['```animation\n<img src="https://x.org/a.png">\n```', true],
    ['```animation\nfetch("//cdn.example/x")\n```', true],
    ['```animation\n<img src="data:image/png;base64,AA">\n```', false],
    ['<img src="https://x.org/a.png">', false],
  ])('%j', (body, expected) => expect(hasBlockedAnimation(body)).toBe(expected));
});
