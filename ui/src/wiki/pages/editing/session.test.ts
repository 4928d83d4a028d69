// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { memoryStorage } from '../../memory/storage';
import { MemoryRepository } from '../../repository/memoryRepository';
import { createWiki } from '../../store';
import { sampleNode, T0 } from '../../testing/repositorySuite';
import { inlineDraft, openInline, pageSession, saveInline, shownLanguage, waitingChange } from './session';

const ID = 'n_0001_aaaa';

describe('the language an edit works on', () => {
  beforeEach(() => {
    localStorage.setItem('varzo.pageLang', JSON.stringify({ [ID]: 'de' }));
    pageSession.set({ pageId: ID, editModeOf: null, inline: null, notice: null, historyOpen: false, langTick: 0 });
    waitingChange.set(null);
  });

  async function wiki() {
    const w = createWiki({ repository: new MemoryRepository({ nodes: [sampleNode(ID, { bodyMd: 'Own text.' })] }), storage: memoryStorage(), log: { error() {}, warn() {} } });
    await w.hydrate();
    await w.putTranslation({ id: `${ID}:de`, nodeId: ID, lang: 'de', summary: '', bodyMd: 'Deutscher Text.', createdAt: T0, updatedAt: T0 });
    return w;
  }

  it('is the page itself while its banner is up, and the chosen version again once it is gone', async () => {
    const w = await wiki();
    expect(shownLanguage(w, ID)).toBe('de');
    waitingChange.set(ID);
    expect(shownLanguage(w, ID)).toBeNull();
    pageSession.set((s) => ({ ...s, editModeOf: ID }));
    expect(shownLanguage(w, ID)).toBe('de'); // edit mode hides the banner
  });

  it('stays the version the edit was opened on when a change arrives meanwhile', async () => {
    const w = await wiki();
    openInline(w, ID, { edit: { kind: 'body', start: 0, end: 15 }, origin: 'Deutscher Text.', caret: null, shape: 'seamless', oneLine: false, host: null }, 'Deutscher Text.');
    waitingChange.set(ID);
    expect(shownLanguage(w, ID)).toBe('de');
    inlineDraft.set('Neuer Text.');
    expect(saveInline(w, ID)).toBe('saved');
    expect(w.translationsForNode(ID)[0]!.bodyMd).toBe('Neuer Text.');
    expect(w.getNode(ID)!.bodyMd).toBe('Own text.');
  });
});
