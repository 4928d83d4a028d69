// The PDF export of the active volume: the title dialog, and a print document (cover, contents,
// one section per page in contents order) rendered into a hidden print root with the light
// theme, printed once every diagram and image has been drawn, then removed.
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider, useTranslation } from 'react-i18next';
import type { i18n } from 'i18next';
import { PageRenderer } from '../../shared/markdown/page/PageRenderer';
import { buildChapterTree, contentsOrder, type ChapterNode } from '../pages/chapters';
import type { Node, Tree } from '../records';
import './pdf.css';

export const PRINT_ROOT_ID = 'vz-print-root';
const PENDING = '.md-diagram-pending, [data-pending-figure]';
const WAIT_EVERY_MS = 60;
const WAIT_AT_MOST_MS = 20_000;
const SETTLE_MS = 400;
const CLEANUP_MS = 60_000;

/** The default name: the volume's trimmed name, else its creation date in the local date format. */
export function defaultPdfName(volume: Pick<Tree, 'name' | 'createdAt'> | undefined, lang?: string): string {
  const name = volume?.name.trim() ?? '';
  if (name) return name;
  const at = volume ? new Date(volume.createdAt) : new Date();
  return Number.isNaN(at.getTime()) ? '' : at.toLocaleDateString(lang);
}

const topChapter = (p: Pick<Node, 'categoryPath'>) => p.categoryPath.split('/').map((s) => s.trim()).filter(Boolean)[0] ?? '';

export function PdfTitleDialog({ defaultName, onCancel, onConfirm }: { defaultName: string; onCancel: () => void; onConfirm: (title: string) => void }) {
  const { t } = useTranslation();
  const [value, setValue] = useState('');
  const confirm = () => onConfirm(value.trim() || defaultName);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onCancel();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onCancel]);
  return (
    <div className="vz-backup-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div className="vz-backup-dialog" role="dialog" aria-modal="true" aria-label={t('pdf.titlePrompt')} data-pdf-dialog>
        <h2>{t('pdf.titlePrompt')}</h2>
        <input
          type="text"
          autoFocus
          value={value}
          placeholder={defaultName}
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && confirm()}
        />
        <p>{t('pdf.titleHint', { name: defaultName })}</p>
        <div className="vz-backup-buttons">
          <button type="button" className="vz-button" onClick={onCancel}>
            {t('common.cancel')}
          </button>
          <button type="button" className="vz-button vz-button-accent" onClick={confirm}>
            {t('pdf.exportAction')}
          </button>
        </div>
      </div>
    </div>
  );
}

function ContentsEntries({ node, depth }: { node: ChapterNode<Node>; depth: number }) {
  return (
    <>
      {[...node.children.values()].map((c) => (
        <div key={c.path} className="vz-print-toc-chapter">
          <div className="vz-print-toc-path" style={{ paddingLeft: depth * 14 }}>
            {c.path.split('/').join(' / ')}
          </div>
          {c.pages.map((p) => (
            <a key={p.id} className="vz-print-toc-page" href={`#print-${p.id}`} style={{ paddingLeft: (depth + 1) * 14 }}>
              {p.title}
            </a>
          ))}
          <ContentsEntries node={c} depth={depth + 1} />
        </div>
      ))}
    </>
  );
}

export function PrintDocument({ title, pages, volume, date, onRendered }: { title: string; pages: Node[]; volume: Tree | undefined; date: string; onRendered?: (id: string) => void }) {
  const { t } = useTranslation();
  const tree = buildChapterTree(pages, volume?.emptyCategories ?? [], volume?.categoryOrder ?? {});
  const ordered = contentsOrder(tree);
  return (
    <div className="vz-print">
      <section className="vz-print-cover">
        <div className="vz-print-mark">{t('app.name')}</div>
        <h1>{title}</h1>
        <hr />
        <p>{t('pdf.coverMeta', { date, count: pages.length })}</p>
      </section>
      <section className="vz-print-toc">
        <h2>{t('pdf.tocTitle')}</h2>
        <ContentsEntries node={tree} depth={0} />
        {tree.pages.length > 0 && (
          <div className="vz-print-toc-chapter">
            <div className="vz-print-toc-path">{t('pdf.uncategorized')}</div>
            {tree.pages.map((p) => (
              <a key={p.id} className="vz-print-toc-page" href={`#print-${p.id}`} style={{ paddingLeft: 14 }}>
                {p.title}
              </a>
            ))}
          </div>
        )}
      </section>
      {ordered.map((p, i) => (
        <section key={p.id} id={`print-${p.id}`} className={`vz-print-page${i === 0 || topChapter(p) !== topChapter(ordered[i - 1]!) ? ' vz-print-break' : ''}`}>
          <h2>{p.title}</h2>
          <PageRenderer page={p} collapseKey={`print:${p.id}`} storage={null} onDrawn={() => onRendered?.(p.id)} />
        </section>
      ))}
    </div>
  );
}

export interface PdfExportDeps {
  texts: i18n;
  /** loads the bodies of these pages into the store */
  ensureBodies(ids: string[]): Promise<void>;
  /** the active volume and its live pages, read after the bodies are loaded */
  active(): { volume: Tree | undefined; pages: Node[] };
  print(): Promise<void>;
  /** the theme for the time of the export, and back */
  forceLight(): () => void;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

/** Renders the print document and prints it; the print root goes after printing or 60 s. */
export async function exportPdf(title: string, deps: PdfExportDeps): Promise<void> {
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  await deps.ensureBodies(deps.active().pages.map((p) => p.id));
  const { volume, pages } = deps.active();
  const host = document.createElement('div');
  host.id = PRINT_ROOT_ID;
  document.body.append(host);
  const restoreTheme = deps.forceLight();
  const root = createRoot(host);
  let cleaned = false;
  const cleanup = () => {
    if (cleaned) return;
    cleaned = true;
    root.unmount();
    host.remove();
    restoreTheme();
  };
  const timer = setTimeout(cleanup, CLEANUP_MS);
  try {
    const date = new Date(deps.now?.() ?? Date.now()).toLocaleDateString(deps.texts.language);
    const rendered = new Set<string>();
    root.render(
      <I18nextProvider i18n={deps.texts}>
        <PrintDocument title={title} pages={pages} volume={volume} date={date} onRendered={(id) => rendered.add(id)} />
      </I18nextProvider>,
    );
    // every section rendered and no figure pending, checked every 60 ms for at most 20 s
    for (let waited = 0; waited < WAIT_AT_MOST_MS; waited += WAIT_EVERY_MS) {
      await sleep(WAIT_EVERY_MS);
      const images = [...host.querySelectorAll('img')].every((img) => img.complete);
      if (rendered.size >= pages.length && images && !host.querySelector(PENDING)) break;
    }
    await sleep(SETTLE_MS);
    await deps.print();
  } catch (e) {
    clearTimeout(timer);
    cleanup();
    throw e;
  }
  window.addEventListener('afterprint', () => {
    clearTimeout(timer);
    cleanup();
  }, { once: true });
}
