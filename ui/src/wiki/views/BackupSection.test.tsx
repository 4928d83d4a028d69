import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { click, render, settle, type Rendered } from '../../frame/testing/render';
import { memoryStorage } from '../memory/storage';
import { MemoryRepository } from '../repository/memoryRepository';
import { sampleNode } from '../testing/repositorySuite';
import { createWiki } from '../store';
import { BackupSection } from './BackupSection';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function setup(over: { exportText?: () => Promise<string>; importText?: (t: string) => Promise<void>; snapshot?: (t: string) => Promise<string> } = {}) {
  const wiki = Object.assign(createWiki({ repository: new MemoryRepository({ nodes: [] }), storage: memoryStorage() }), {
    exportKnowledgeBase: vi.fn(over.exportText ?? (async () => '{"version":2}')),
    importKnowledgeBase: vi.fn(over.importText ?? (async () => {})),
  });
  const snapshot = vi.fn(over.snapshot ?? (async () => 'varzo-before-restore-x.json'));
  const download = vi.fn();
  return { wiki, snapshot, download };
}

const button = (c: HTMLElement, text: string) => [...c.querySelectorAll('button')].find((b) => b.textContent === text || b.firstElementChild?.textContent === text);

async function choose(container: HTMLElement, file: File) {
  const input = container.querySelector<HTMLInputElement>('[data-restore-input]')!;
  Object.defineProperty(input, 'files', { value: [file], configurable: true });
  await act(async () => void input.dispatchEvent(new Event('change', { bubbles: true })));
}

describe('the backup section', () => {
  it('exports JSON as a download of varzo-backup.json; a failure shows its message', async () => {
    const s = setup();
    view = await render(<BackupSection {...s} />);
    await click(button(view.container, 'Export'));
    await click(button(view.container, 'As JSON'));
    await settle();
    expect(s.download).toHaveBeenCalledWith('{"version":2}', 'varzo-backup.json', 'application/json');
    s.wiki.exportKnowledgeBase.mockRejectedValueOnce(new Error('Page n_1 could not be read from disk'));
    await click(button(view.container, 'Export'));
    await click(button(view.container, 'As JSON'));
    await settle();
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('Page n_1 could not be read from disk');
  });

  type Case = { name: string; over: Parameters<typeof setup>[0]; line: string; imported: boolean };
  const cases: Case[] = [
    { name: 'a restore', over: {}, line: 'Restored from mine.json.', imported: true },
    { name: 'a failed snapshot', over: { snapshot: async () => { throw new Error('quota'); } }, line: 'Could not keep a safety copy of your current knowledge, so nothing was restored. Use Export above to save a copy first, then try again.', imported: false },
    { name: 'an invalid file', over: { importText: async () => { throw new Error('Invalid backup: "nodes" must be an array'); } }, line: 'Invalid backup: "nodes" must be an array', imported: true },
  ];
  it.each(cases)('$name: confirmation, snapshot first, then the status or error line', async ({ over, line, imported }) => {
    const s = setup(over);
    view = await render(<BackupSection {...s} />);
    await choose(view.container, new File(['{"version":2,"nodes":[]}'], 'mine.json', { type: 'application/json' }));
    expect(view.container.querySelector('[role="alertdialog"] p')?.textContent).toContain('contents of mine.json');
    await click(button(view.container, 'Restore'));
    await settle(10);
    expect(s.snapshot).toHaveBeenCalledWith('{"version":2}');
    expect(s.wiki.importKnowledgeBase.mock.calls).toEqual(imported ? [['{"version":2,"nodes":[]}']] : []);
    expect(view.container.querySelector('.vz-backup-status, .vz-backup-error')?.textContent).toBe(line);
    expect(view.container.querySelector('[role="alertdialog"]')).toBeNull();
  });

  it('cancel closes the confirmation and restores nothing', async () => {
    const s = setup();
    view = await render(<BackupSection {...s} />);
    await choose(view.container, new File(['{}'], 'mine.json'));
    await click(button(view.container, 'Cancel'));
    expect(view.container.querySelector('[role="alertdialog"]')).toBeNull();
    expect(s.snapshot).not.toHaveBeenCalled();
    expect(s.wiki.importKnowledgeBase).not.toHaveBeenCalled();
  });

  it('clears the active volume after a confirmation: its own pages go, the starter page, other volumes and the trash stay', async () => {
    const repo = new MemoryRepository({
      nodes: [
        sampleNode('n_0001_aaaa'),
        sampleNode('n_0002_aaaa'),
        sampleNode('n_ob_0001_aaaa'),
        sampleNode('n_0003_aaaa', { deletedAt: new Date().toISOString() }),
        sampleNode('n_0004_aaaa', { treeId: 't_0002' }),
      ],
      trees: [
        { id: 't_0001', name: 'One', status: 'active', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' },
        { id: 't_0002', name: 'Two', status: 'archived', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z', archivedAt: '2026-02-01T00:00:00.000Z' },
      ],
    });
    const wiki = createWiki({ repository: repo, storage: memoryStorage() });
    await wiki.hydrate();
    view = await render(<BackupSection wiki={wiki} />);
    const clear = view.container.querySelector<HTMLButtonElement>('[data-clear-volume]')!;
    await click(clear);
    expect(view.container.querySelector('[role="alertdialog"] p')?.textContent).toMatch(/^2 pages of the active volume are deleted/);
    await click(button(view.container, 'Cancel'));
    expect(wiki.get().nodes).toHaveLength(4);
    await click(clear);
    await click(button(view.container, 'Clear'));
    await settle(10);
    expect(wiki.get().nodes.map((n) => n.id).sort()).toEqual(['n_0004_aaaa', 'n_ob_0001_aaaa']);
    expect((await repo.loadNodes()).map((n) => n.id).sort()).toEqual(['n_0003_aaaa', 'n_0004_aaaa', 'n_ob_0001_aaaa']);
    expect(view.container.querySelector('.vz-backup-status')?.textContent).toBe('The active volume is empty now.');
    expect(view.container.querySelector('[role="alertdialog"]')).toBeNull();
    expect(clear.disabled).toBe(true);
  });
});
