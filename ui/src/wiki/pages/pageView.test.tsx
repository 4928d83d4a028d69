// @vitest-environment jsdom
import { act } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { MemoryRouter, Route, Routes } from 'react-router';
import { render, settle, testTexts, type Rendered } from '../../frame/testing/render';
import { memoryStorage } from '../memory/storage';
import { MemoryRepository } from '../repository/memoryRepository';
import type { Annotation, Translation } from '../records';
import { createWiki, type Wiki } from '../store';
import { sampleNode, T0 } from '../testing/repositorySuite';
import { NodePageView } from '../views/NodePage';
import { nodePagePlaces, provideNodePagePlace, type NodePlace, type NodePlaceProps } from '../views/places';
import type { ComponentType } from 'react';
import { EditToggle, LocalHistoryRow, PageLanguageRow, PageNoticeLine, PageNotesPlace, PageOverlays } from './pageView';
import { addPageTexts } from './texts';
import { pageSession } from './editing/session';
import { pageBusy } from '../../shared/pageBusy';
import { filingStore, page as filingPage } from '../filing/fixtures';
import { addFilingTexts } from '../filing/texts';
import { PendingBanner } from '../filing/views/PendingBanner';
import { addHistoryPanelTexts } from '../../shared/history/texts';
import { clearDesktopExtensionForTest, registerDesktopExtension } from '../../frame/registry';

const ID = 'n_0001_aaaa';
const BODY = 'First paragraph here.\n\n| a | b |\n|---|---|\n| one | two |\n\n- [ ] task item\n- other\n\n## Part\n\nUnder the part.';

let saved: Partial<typeof nodePagePlaces>;
beforeAll(() => {
  // jsdom does no hit testing: nothing is under the pointer.
  if (!('elementFromPoint' in document)) Object.assign(document, { elementFromPoint: () => null });
  addPageTexts(testTexts());
  addHistoryPanelTexts(testTexts());
  saved = { ...nodePagePlaces };
  const places: [NodePlace, ComponentType<NodePlaceProps>][] = [
    ['titleActions', EditToggle], ['notice', PageNoticeLine], ['languageRow', PageLanguageRow],
    ['details', LocalHistoryRow], ['afterBody', PageNotesPlace], ['overlays', PageOverlays],
  ];
  for (const [p, c] of places) provideNodePagePlace(p, c);
});
afterAll(() => {
  for (const k of Object.keys(nodePagePlaces) as NodePlace[]) provideNodePagePlace(k, saved[k]);
});

describe('the page view with editing, language versions and highlights', () => {
  let wiki: Wiki;
  let view: Rendered | null = null;
  let storage: ReturnType<typeof memoryStorage>;
  beforeEach(async () => {
    localStorage.clear();
    pageSession.set({ pageId: null, editModeOf: null, inline: null, notice: null, historyOpen: false, langTick: 0 });
    const repo = new MemoryRepository({ nodes: [sampleNode(ID, { title: 'Alpha', bodyMd: BODY, summary: 'Short.' })] });
    storage = memoryStorage();
    wiki = createWiki({ repository: repo, storage, log: { error() {}, warn() {} } });
    await wiki.hydrate();
  });
  afterEach(() => {
    view?.unmount();
    view = null;
  });

  const open = async () => {
    view = await render(
      <MemoryRouter initialEntries={[`/node/${ID}`]}>
        <Routes>
          <Route path="/node/:id" element={<NodePageView wiki={wiki} />} />
        </Routes>
      </MemoryRouter>,
    );
    for (let i = 0; i < 100 && !view.container.querySelector('.vz-page-lead .md-body *'); i++) await settle(20);
    await settle(20);
    return view.container;
  };
  const dbl = async (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, clientX: 1, clientY: 1 })));
  const typeInto = async (el: HTMLInputElement | HTMLTextAreaElement, text: string) =>
    act(async () => {
      const proto = el instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, text);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const key = async (el: EventTarget, init: KeyboardEventInit) => act(async () => void el.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })));
  const body = () => wiki.getNode(ID)!.bodyMd;
  const frame = () => act(async () => new Promise<void>((r) => requestAnimationFrame(() => r())));

  it('edits a paragraph in place, saves with Ctrl+Enter as a user edit and undoes it with Ctrl+Z', async () => {
    const c = await open();
    const para = [...c.querySelectorAll<HTMLElement>('p.varzo-editable')].find((p) => p.textContent === 'First paragraph here.')!;
    expect(para.dataset.editRange).toBe('0:21');
    await dbl(para);
    const editor = c.querySelector<HTMLTextAreaElement>('textarea.varzo-seamless-editor')!;
    expect(editor.value).toBe('First paragraph here.');
    expect(para.classList.contains('varzo-editing')).toBe(true);
    await typeInto(editor, 'First paragraph, changed.');
    await key(editor, { key: 'Enter', ctrlKey: true });
    expect(body().startsWith('First paragraph, changed.\n\n| a | b |')).toBe(true);
    expect(wiki.getNode(ID)!.provenance).toBe('user_edited');
    await settle(60);
    await key(document.body, { key: 'z', ctrlKey: true });
    expect(body()).toBe(BODY);
  });

  it('a double click that lands on a section not laid out yet edits the paragraph under the pointer, not an insertion', async () => {
    const c = await open();
    const article = c.querySelector<HTMLElement>('.vz-page')!;
    const section = c.querySelector<HTMLElement>('section.vz-section')!;
    const para = [...section.querySelectorAll<HTMLElement>('p.varzo-editable')].find((p) => p.textContent === 'Under the part.')!;
    // As in the browser while sections wait to be laid out: the pointer hits the section itself
    // until the page is whole, then the paragraph it is over.
    article.classList.remove('vz-page-whole');
    const hit = document.elementFromPoint;
    document.elementFromPoint = () => (article.classList.contains('vz-page-whole') ? para : section);
    try {
      await dbl(section);
    } finally {
      document.elementFromPoint = hit;
    }
    expect(article.classList.contains('vz-page-whole')).toBe(true);
    expect(c.querySelector('.varzo-insert')).toBeNull();
    expect(c.querySelector<HTMLTextAreaElement>('textarea.varzo-seamless-editor')!.value).toBe('Under the part.');
    expect(para.classList.contains('varzo-editing')).toBe(true);
  });

  it('saves a table cell with its pipe escaped and toggles a task box', async () => {
    const c = await open();
    const cell = [...c.querySelectorAll<HTMLElement>('td.varzo-editable')].find((td) => td.textContent === 'one')!;
    await dbl(cell);
    const input = c.querySelector<HTMLInputElement>('input.varzo-seamless-editor')!;
    await typeInto(input, 'a|b');
    await key(input, { key: 'Enter' });
    expect(body()).toContain('| a\\|b | two |');
    await settle(60);
    const box = c.querySelector<HTMLInputElement>('input.varzo-task-box')!;
    expect(box.disabled).toBe(false);
    await act(async () => box.click());
    expect(body()).toContain('- [x] task item');
  });

  it('opens a figure\'s whole fence from its "Edit the source" button', async () => {
    const fence = '```svg\n<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="5" height="5"/></svg>\n```';
    wiki.updateBody(ID, `${BODY}\n\n${fence}`);
    const c = await open();
    await act(async () => c.querySelector<HTMLButtonElement>('button.varzo-edit-source')!.click());
    const editor = c.querySelector<HTMLTextAreaElement>('.varzo-source-host textarea.varzo-seamless-editor')!;
    expect(editor.value).toBe(fence);
    await typeInto(editor, fence.replace('width="5"', 'width="8"'));
    await key(editor, { key: 'Enter', ctrlKey: true });
    expect(body().endsWith('<rect width="8" height="5"/></svg>\n```')).toBe(true);
  });

  it('refuses a stale save with the notice, and Escape saves nothing', async () => {
    const c = await open();
    const para = [...c.querySelectorAll<HTMLElement>('p.varzo-editable')].find((p) => p.textContent === 'Under the part.')!;
    await dbl(para);
    const editor = c.querySelector<HTMLTextAreaElement>('textarea.varzo-seamless-editor')!;
    await typeInto(editor, 'Mine.');
    await act(async () => wiki.updateBody(ID, BODY.replace('Under the part.', 'Theirs.')));
    expect(c.querySelector('.vz-page-notice')!.textContent).toContain('This page changed while you were editing, so that edit was not saved. What you typed: “Mine.”');
    expect(body()).toContain('Theirs.');
    await settle(60);
    const other = [...c.querySelectorAll<HTMLElement>('p.varzo-editable')].find((p) => p.textContent === 'First paragraph here.')!;
    await dbl(other);
    await typeInto(c.querySelector<HTMLTextAreaElement>('textarea.varzo-seamless-editor')!, 'dropped');
    await key(c.querySelector('textarea.varzo-seamless-editor')!, { key: 'Escape' });
    expect(body()).toContain('First paragraph here.');
    expect(other.textContent).toBe('First paragraph here.');
  });

  it('opens nothing on a locked page but the lock notice, and Ctrl+E is refused there', async () => {
    wiki.toggleLock(ID);
    const c = await open();
    await dbl(c.querySelector('.vz-page-lead p')!);
    expect(c.querySelector('.varzo-seamless-editor')).toBeNull();
    expect(c.querySelector('.vz-page-notice')!.textContent).toContain('“Alpha” is locked, so it cannot be edited. Unlock it first.');
    await act(async () => pageSession.set((s) => ({ ...s, notice: null })));
    await key(document.body, { key: 'e', ctrlKey: true });
    expect(c.querySelector('.vz-edit-mode')).toBeNull();
    expect(c.querySelector('.vz-page-notice')!.textContent).toContain('is locked');
  });

  it('shows a chosen language version right to left and deletes it after the confirmation with its highlight count', async () => {
    const ar: Translation = { id: `${ID}:ar`, nodeId: ID, lang: 'ar', summary: 'ملخص', bodyMd: 'نص عربي هنا.', createdAt: T0, updatedAt: T0 };
    const de: Translation = { id: `${ID}:de`, nodeId: ID, lang: 'de', summary: 'Kurz.', bodyMd: 'Deutscher Text.', createdAt: T0, updatedAt: T0 };
    await wiki.putTranslation(ar);
    await wiki.putTranslation(de);
    const note: Annotation = { id: 'h1', nodeId: ID, lang: 'ar', quote: 'عربي', prefix: '', suffix: '', note: '', createdAt: T0, updatedAt: T0 };
    await wiki.putAnnotation(note);
    const c = await open();
    const row = c.querySelector('[role="group"][aria-label="Language version"]')!;
    expect([...row.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Original', 'Arabic', 'German']);
    await act(async () => [...row.querySelectorAll('button')].find((b) => b.textContent === 'Arabic')!.click());
    await settle(60);
    expect(JSON.parse(localStorage.getItem('varzo.pageLang')!)).toEqual({ [ID]: 'ar' });
    const root = c.querySelector<HTMLElement>('.vz-page-body-root')!;
    expect(root.getAttribute('dir')).toBe('rtl');
    expect(root.getAttribute('lang')).toBe('ar');
    expect(root.textContent).toContain('نص عربي هنا.');
    await act(async () => [...c.querySelectorAll('button')].find((b) => b.textContent === 'Delete this version')!.click());
    const dialog = c.querySelector('[role="alertdialog"]')!;
    expect(dialog.textContent).toContain('Delete the "Arabic" version of "Alpha"? The original stays. 1 annotation loses its anchor and stays in Page notes.');
    expect(document.activeElement?.textContent).toBe('Keep');
    await act(async () => [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Delete')!.click());
    await settle(60);
    expect(wiki.translationsForNode(ID).map((v) => v.lang)).toEqual(['de']);
    expect(localStorage.getItem('varzo.pageLang')).toBe('{}');
    expect(c.querySelector('.vz-page-body-root')!.getAttribute('dir')).toBeNull();
    // its highlight stays in Page notes, as text not found
    await act(async () => c.querySelector<HTMLButtonElement>('.vz-page-notes-toggle')!.click());
    expect(c.querySelector('.vz-page-note-orphan')!.textContent).toContain('Text not found');
  });

  it('draws a highlight, lists it in Page notes, and lists it as not found once its words are edited away', async () => {
    await wiki.putAnnotation({ id: 'h2', nodeId: ID, quote: 'Under the part', prefix: '', suffix: '.', note: 'mine', color: 'sage', createdAt: T0, updatedAt: T0 });
    const c = await open();
    await frame();
    const mark = c.querySelector('mark.varzo-annot')!;
    expect(mark.textContent).toBe('Under the part');
    expect(mark.getAttribute('data-annot-color')).toBe('sage');
    expect(mark.getAttribute('aria-label')).toBe('Highlighted text, open its note: Under the part');
    await act(async () => c.querySelector<HTMLButtonElement>('.vz-page-notes-toggle')!.click());
    expect(c.querySelector('.vz-page-notes-toggle')!.textContent).toBe('Page notes (1)');
    expect(c.querySelector('.vz-page-note-orphan')).toBeNull();
    await act(async () => wiki.updateBody(ID, BODY.replace('Under the part.', 'Something else.')));
    await settle(60);
    await frame();
    expect(c.querySelector('mark.varzo-annot')).toBeNull();
    expect(c.querySelector('.vz-page-note-orphan')!.textContent).toContain('Text not found');
    await act(async () => wiki.updateBody(ID, BODY));
    await settle(60);
    await frame();
    expect(c.querySelector('mark.varzo-annot')!.textContent).toBe('Under the part');
    expect(c.querySelector('.vz-page-note-orphan')).toBeNull();
  });

  it('sends a selection to the desktop Ask as Markdown with the page; across a bold word it offers Chat alone', async () => {
    const asked: unknown[] = [];
    registerDesktopExtension({ useAsk: () => (r) => asked.push(r) });
    Range.prototype.getBoundingClientRect ??= () => new DOMRect(10, 100, 50, 16);
    try {
      wiki.updateBody(ID, 'Some **bold** words and ![a chart](https://example.org/c.png) here.\n\n' + BODY);
      const c = await open();
      const p = [...c.querySelectorAll('.vz-page-lead [data-src]')].find((e) => e.textContent?.startsWith('Some'))!;
      await act(async () => {
        const r = document.createRange();
        r.setStart(p.firstChild!, 0);
        r.setEnd(p.lastChild!, (p.lastChild as Text).data.length);
        getSelection()!.removeAllRanges();
        getSelection()!.addRange(r);
        document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
      });
      const bar = c.ownerDocument.querySelector('[role="toolbar"]')!;
      expect([...bar.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Chat']);
      await act(async () => bar.querySelector('button')!.click());
      expect(asked).toEqual([{ pageId: ID, title: 'Alpha', text: 'Some **bold** words and ![a chart](https://example.org/c.png) here.', images: ['https://example.org/c.png'] }]);
    } finally {
      clearDesktopExtensionForTest();
    }
  });

  it('enters edit mode with Ctrl+E and leaves it with the toggle; the page is busy while an edit is open', async () => {
    const c = await open();
    expect(pageBusy()).toBe(false);
    await dbl([...c.querySelectorAll('p.varzo-editable')].find((p) => p.textContent === 'Under the part.')!);
    expect(pageBusy()).toBe(true);
    await key(c.querySelector('textarea.varzo-seamless-editor')!, { key: 'Escape' });
    expect(pageBusy()).toBe(false);
    await key(document.body, { key: 'e', ctrlKey: true });
    expect(pageBusy()).toBe(true);
    expect(c.querySelector('.vz-edit-mode')).not.toBeNull();
    expect(c.querySelector('.vz-pager')).toBeNull();
    const toggle = c.querySelector<HTMLButtonElement>('.vz-edit-toggle')!;
    expect(toggle.textContent).toBe('Read');
    expect(toggle.title).toBe('Read (Ctrl+E)');
    await act(async () => toggle.click());
    expect(c.querySelector('.vz-edit-mode')).toBeNull();
    expect(pageBusy()).toBe(false);
    await key(document.body, { key: 'e', ctrlKey: true });
    view!.unmount();
    view = null;
    expect(pageBusy()).toBe(false);
  });
});

describe('the page view while a change waits in the inbox', () => {
  let view: Rendered | null = null;
  let store: Awaited<ReturnType<typeof filingStore>>;
  let saved: ComponentType<NodePlaceProps> | undefined;
  beforeAll(() => {
    addFilingTexts(testTexts());
    saved = nodePagePlaces.banner;
    provideNodePagePlace('banner', ({ page }) => <PendingBanner page={page} wiki={store.wiki} />);
  });
  afterAll(() => provideNodePagePlace('banner', saved));
  beforeEach(async () => {
    localStorage.clear();
    pageSession.set({ pageId: null, editModeOf: null, inline: null, notice: null, historyOpen: false, langTick: 0 });
    store = await filingStore({ nodes: [filingPage(ID, 'Alpha', { bodyMd: 'Own first paragraph.\n\nOwn second.', summary: 'Old summary' })] });
    await store.wiki.putTranslation({ id: `${ID}:de`, nodeId: ID, lang: 'de', summary: '', bodyMd: 'Deutscher Absatz.', createdAt: T0, updatedAt: T0 });
    localStorage.setItem('varzo.pageLang', JSON.stringify({ [ID]: 'de' }));
    store.local.add({ id: 'local_agent_w1', payload: { type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'Alpha' }, summary: 'New summary' }] } });
    await store.wiki.publishLocalInbox();
  });
  afterEach(() => {
    view?.unmount();
    view = null;
  });
  const key = async (init: KeyboardEventInit) => act(async () => void document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })));

  it('shows the page\'s own text under the banner; an edit opened there edits the page and swaps the banner for the waiting notice', async () => {
    view = await render(
      <MemoryRouter initialEntries={[`/node/${ID}`]}>
        <Routes>
          <Route path="/node/:id" element={<NodePageView wiki={store.wiki} />} />
        </Routes>
      </MemoryRouter>,
    );
    const c = view.container;
    for (let i = 0; i < 100 && !c.querySelector('.vz-page-lead p.varzo-editable'); i++) await settle(20);
    const banner = () => c.querySelector('[data-testid="pending-banner"]');
    const waiting = () => c.querySelector('.vz-page-waiting');
    expect(banner()).not.toBeNull();
    expect(c.querySelector('.vz-page-body-root')!.textContent).toContain('Own first paragraph.');
    expect(c.querySelector('.vz-page-body-root')!.getAttribute('lang')).toBeNull();
    // the banner is up: no edit mode by the shortcut
    await key({ key: 'e', ctrlKey: true });
    expect(c.querySelector('.vz-edit-mode')).toBeNull();

    const para = [...c.querySelectorAll<HTMLElement>('p.varzo-editable')].find((p) => p.textContent === 'Own second.')!;
    await act(async () => void para.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true })));
    const editor = c.querySelector<HTMLTextAreaElement>('textarea.varzo-seamless-editor')!;
    expect(editor.value).toBe('Own second.');
    expect(banner()).toBeNull();
    expect(waiting()!.textContent).toBe('A change for this page is waiting. It stays out of your way until you finish editing.');
    expect(c.querySelector('.vz-page-body-root')!.textContent).toContain('Own first paragraph.');
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(editor, 'Own second, edited.');
      editor.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => void editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true, cancelable: true })));
    expect(store.wiki.getNode(ID)!.bodyMd).toBe('Own first paragraph.\n\nOwn second, edited.');
    expect(store.wiki.translationsForNode(ID)[0]!.bodyMd).toBe('Deutscher Absatz.');
    await settle(20);
    expect(waiting()).toBeNull();
    expect(banner()!.textContent).toContain('You edited this page after this change was written');

    // kept in the inbox: the chosen German version shows again
    await act(async () => [...banner()!.querySelectorAll('button')].find((b) => b.textContent === 'Keep in inbox')!.click());
    await settle(20);
    expect(c.querySelector('.vz-page-body-root')!.textContent).toContain('Deutscher Absatz.');
  });
});
