import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { click, render, settle, type Rendered } from '../../frame/testing/render';
import { BackupSection } from './BackupSection';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function setup(over: { exportText?: () => Promise<string>; importText?: (t: string) => Promise<void>; snapshot?: (t: string) => Promise<string> } = {}) {
  const wiki = {
    exportKnowledgeBase: vi.fn(over.exportText ?? (async () => '{"version":2}')),
    importKnowledgeBase: vi.fn(over.importText ?? (async () => {})),
  };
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
});
