import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, settle, testTexts, type Rendered } from '../../frame/testing/render';
import { sampleNode, T0 } from '../testing/repositorySuite';
import type { Node, Tree } from '../records';
import { defaultPdfName, exportPdf, PRINT_ROOT_ID, PrintDocument } from './pdfExport';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

const volume: Tree = { id: 't_0001', name: '', status: 'active', createdAt: T0, updatedAt: T0 };
const p = (id: string, categoryPath: string, sortOrder: number) => sampleNode(id, { title: `T ${id}`, categoryPath, sortOrder, bodyMd: `body ${id}` });
const titles = (root: Element, sel: string) => [...root.querySelectorAll(sel)].map((e) => e.textContent);

describe('the print document', () => {
  it('pages without a chapter all stand under "Uncategorized"', async () => {
    view = await render(<PrintDocument title="Mine" pages={[p('n_2', '', 2), p('n_1', '', 1)]} volume={volume} date="1/2/2026" />);
    expect(titles(view.container, '.vz-print-toc-path')).toEqual(['Uncategorized']);
    expect(titles(view.container, '.vz-print-toc-page')).toEqual(['T n_1', 'T n_2']);
    expect(view.container.querySelector('.vz-print-cover p')?.textContent).toBe('Exported 1/2/2026 · 2 pages');
  });

  it('sections follow the contents; a new top chapter starts a new printed page', async () => {
    const pages = [p('n_1', 'B/Deep', 1), p('n_2', 'A', 2), p('n_3', '', 1), p('n_4', 'A', 1), p('n_5', 'B', 1)];
    view = await render(<PrintDocument title="Mine" pages={pages} volume={{ ...volume, categoryOrder: { B: 1, A: 2 } }} date="d" />);
    expect(titles(view.container, '.vz-print-toc-path')).toEqual(['B', 'B / Deep', 'A', 'Uncategorized']);
    const sections = [...view.container.querySelectorAll('.vz-print-page')];
    expect(sections.map((s) => s.id)).toEqual(['print-n_5', 'print-n_1', 'print-n_4', 'print-n_2', 'print-n_3']);
    expect(sections.map((s) => s.classList.contains('vz-print-break'))).toEqual([true, false, true, false, true]);
    expect(titles(view.container, '.vz-print-toc-page')[0]).toBe('T n_5');
  });

  it('the default name is the trimmed volume name, else its creation date', () => {
    expect(defaultPdfName({ name: '  Spring  ', createdAt: T0 })).toBe('Spring');
    expect(defaultPdfName({ name: ' ', createdAt: T0 }, 'en-US')).toBe(new Date(T0).toLocaleDateString('en-US'));
  });
});

describe('exportPdf', () => {
  it('loads the bodies, prints with the light theme once the sections are drawn, then removes the print root', async () => {
    let pages: Node[] = [{ ...p('n_1', 'A', 1), bodyMd: '' }];
    const steps: string[] = [];
    const deps = {
      texts: testTexts(),
      ensureBodies: vi.fn(async (ids: string[]) => {
        steps.push(`bodies ${ids.join()}`);
        pages = [p('n_1', 'A', 1)];
      }),
      active: () => ({ volume, pages }),
      print: vi.fn(async () => {
        const section = document.getElementById(PRINT_ROOT_ID)?.querySelector('.vz-print-page');
        steps.push(`print ${section?.textContent?.includes('body n_1') ? 'with the body' : 'without the body'}`);
      }),
      forceLight: () => {
        steps.push('light');
        return () => steps.push('theme back');
      },
      sleep: () => new Promise<void>((r) => setTimeout(r, 1)),
    };
    await exportPdf('Title', deps);
    expect(steps).toEqual(['bodies n_1', 'light', 'print with the body']);
    window.dispatchEvent(new Event('afterprint'));
    await settle();
    expect(document.getElementById(PRINT_ROOT_ID)).toBeNull();
    expect(steps.at(-1)).toBe('theme back');
  });

  it('a failed print removes the print root and passes the error on', async () => {
    const deps = {
      texts: testTexts(),
      ensureBodies: async () => {},
      active: () => ({ volume, pages: [] }),
      print: async () => {
        throw new Error('no printer');
      },
      forceLight: () => () => {},
      sleep: async () => {},
    };
    await expect(exportPdf('Title', deps)).rejects.toThrow('no printer');
    expect(document.getElementById(PRINT_ROOT_ID)).toBeNull();
  });
});
