// The CSV grid: an editable table of the file's records (read-only over 2 MB) that writes the
// file back record by record, with undo per path, saving through the path's write queue.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { workspace } from '../../desktop/workspace';
import { quoteTray } from '../../shared/quoteTray';
import { useStore } from '../../shared/store';
import { outsidePath } from '../opened/takeOpened';
import type { PaneProps } from '../panes/registry';
import { ReadError } from '../panes/ReadError';
import { sourcesRuntime } from '../runtime';
import { readConsistent } from '../saves/textSave';
import { ViewerBar } from '../viewers/ViewerBar';
import { createOwnTextSave, type OwnTextSave } from '../saves/ownTextSave';
import {
  addColumn,
  addRow,
  columnName,
  columnWidths,
  decodeCsv,
  deleteRow,
  EDIT_LIMIT,
  parseCsv,
  setCell,
  undoDepth,
  widestRow,
  writeCsv,
  type CsvDocument,
} from './csvDocument';
import '../viewers/viewers.css';

export const CSV_READS = 4;
const MAX_COLUMNS = 200;
const ROW_STEP = 1000;
const ROWS_PER_FRAME = 150;
const ROW_PX = 26;
/** How far below the view undrawn rows start being drawn. */
const NEAR_PX = 600;

/** The rows of the first frame: those a view of this height can show, at most a frame's worth. */
export const firstFrameRows = (height: number) => Math.min(ROWS_PER_FRAME, Math.max(1, Math.ceil(height / ROW_PX) + 1));

type Read = { text: string; size: number };
type Loaded = { status: 'loading' } | { status: 'error'; error: unknown } | { status: 'ready' };
type Banner = null | 'outside' | 'notKept' | { failed: string };
type History = { loadText: string; undo: CsvDocument[]; redo: CsvDocument[] };

// Undo lists outlive the view while the file's text at load is unchanged.
const histories = new Map<string, History>();

async function readCsv(path: string): Promise<Read> {
  const bytes = await workspace.readDocument(path);
  const { text, bom } = decodeCsv(bytes);
  return { text: (bom ? '\uFEFF' : '') + text, size: bytes.byteLength };
}

function toDocument(full: string): CsvDocument {
  const bom = full.startsWith('\uFEFF');
  return parseCsv(bom ? full.slice(1) : full, bom);
}

const mod = (e: React.KeyboardEvent) => (/Mac/.test(navigator.platform) ? e.metaKey : e.ctrlKey) && !e.altKey;

export default function CsvFile({ tabKey }: PaneProps) {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const { saves, state } = rt;
  const path = outsidePath(tabKey);
  const [loaded, setLoaded] = useState<Loaded>({ status: 'loading' });
  const [doc, setDoc] = useState<CsvDocument | null>(null);
  const [editable, setEditable] = useState(true);
  const [unsaved, setUnsaved] = useState(false);
  const [banner, setBanner] = useState<Banner>(null);
  const [deleted, setDeleted] = useState<number | null>(null);
  const [shownRows, setShownRows] = useState(ROW_STEP);
  // The first frame draws the rows the window can show; each later one 150 more.
  const [drawn, setDrawn] = useState(() => firstFrameRows(window.innerHeight));
  const [editing, setEditing] = useState<{ row: number; column: number } | null>(null);
  const docRef = useRef<CsvDocument | null>(null);
  const session = useRef<OwnTextSave | null>(null);
  const saving = useRef(0);
  const tray = useStore(quoteTray);
  const scroller = useRef<HTMLDivElement>(null);
  const [asking, setAsking] = useState<{ x: number; y: number; text: string; row: number | null } | null>(null);

  // With an agent panel there, a text selection in the grid offers "Chat" above its middle.
  useEffect(() => {
    if (!tray) return setAsking(null);
    const inGrid = () => {
      const sel = getSelection();
      const el = scroller.current;
      if (!sel || sel.isCollapsed || !sel.rangeCount || !el) return null;
      const range = sel.getRangeAt(0);
      return el.contains(range.commonAncestorContainer) ? { sel, range } : null;
    };
    const read = () => {
      const got = inGrid();
      const text = got?.sel.toString() ?? '';
      if (!got || !text.trim()) return setAsking(null);
      const box = got.range.getBoundingClientRect();
      const start = got.range.startContainer;
      const tr = (start instanceof Element ? start : start.parentElement)?.closest('tr[data-row]') as HTMLElement | null;
      setAsking({ x: box.left + box.width / 2, y: box.top, text, row: tr ? Number(tr.dataset.row) : null });
    };
    const gone = () => !inGrid() && setAsking(null);
    const scrolled = () => setAsking(null);
    document.addEventListener('mouseup', read);
    document.addEventListener('keyup', read);
    document.addEventListener('selectionchange', gone);
    document.addEventListener('scroll', scrolled, true);
    return () => {
      document.removeEventListener('mouseup', read);
      document.removeEventListener('keyup', read);
      document.removeEventListener('selectionchange', gone);
      document.removeEventListener('scroll', scrolled, true);
    };
  }, [tray]);

  const history = useCallback((): History => {
    let h = histories.get(tabKey);
    if (!h) histories.set(tabKey, (h = { loadText: session.current?.known() ?? '', undo: [], redo: [] }));
    return h;
  }, [tabKey]);

  const show = useCallback((next: CsvDocument) => {
    docRef.current = next;
    setDoc(next);
  }, []);

  const save = useCallback(async () => {
    const ses = session.current;
    if (!ses) return;
    saving.current++;
    try {
      await ses.save();
      // The undo list belongs to the text this view wrote last.
      const h = histories.get(tabKey);
      if (h) h.loadText = ses.known();
      setUnsaved(saves.getDraft(tabKey) !== undefined);
      setBanner((b) => (b !== null && typeof b === 'object' ? null : b));
    } catch (error) {
      console.warn('[sources] not saved', error);
      setUnsaved(true);
      setBanner({ failed: typeof error === 'string' ? error : String(error) });
    } finally {
      saving.current--;
    }
  }, [saves, tabKey]);

  const take = useCallback(
    (got: Read, fresh: boolean) => {
      const draft = fresh ? saves.getDraft(tabKey) : undefined;
      const canEdit = got.size <= EDIT_LIMIT;
      if (fresh || !session.current) {
        session.current = createOwnTextSave({
          path: tabKey,
          known: got.text,
          current: () => (docRef.current ? writeCsv(docRef.current) : got.text),
          saves,
          read: async (p) => (await readCsv(p)).text,
          write: (p, content) => workspace.writeText(p, content),
          history: rt.history,
          workspace: () => state.get().workspace,
          events: {
            outside: (text) => {
              histories.delete(tabKey);
              show(toDocument(text));
              setBanner('outside');
            },
            notKept: () => setBanner('notKept'),
          },
        });
      } else session.current.reloaded(got.text);
      const h = histories.get(tabKey);
      if (h && h.loadText !== got.text) histories.delete(tabKey);
      setEditable(canEdit);
      show(toDocument(draft !== undefined && canEdit ? draft : got.text));
      setUnsaved(draft !== undefined && canEdit);
      setLoaded({ status: 'ready' });
    },
    [rt.history, saves, show, state, tabKey],
  );

  // Started in the commit: the read does not wait for the empty pane to be painted.
  useLayoutEffect(() => {
    let live = true;
    session.current = null;
    setLoaded((l) => (l.status === 'loading' ? l : { status: 'loading' }));
    readConsistent(saves, readCsv, tabKey, CSV_READS).then(
      (got) => live && take(got.text, true),
      (error: unknown) => live && setLoaded({ status: 'error', error }),
    );
    return () => {
      live = false;
    };
  }, [saves, tabKey, take]);

  // On focus, a file changed outside reloads the grid when nothing of this view is pending.
  useEffect(() => {
    const onFocus = () => {
      if (saving.current > 0 || saves.getDraft(tabKey) !== undefined || !session.current) return;
      void readConsistent(saves, readCsv, tabKey, CSV_READS).then(
        (got) => {
          if (saving.current === 0 && saves.getDraft(tabKey) === undefined && got.text.text !== session.current?.known()) take(got.text, false);
        },
        () => {},
      );
    };
    window.addEventListener('focus', onFocus);
    const offFlush = saves.registerFlusher(() => save());
    return () => {
      window.removeEventListener('focus', onFocus);
      offFlush();
    };
  }, [save, saves, tabKey, take]);

  // Rows of the shown step are drawn 150 a frame while the room kept for them below the drawn
  // rows is near the view (every frame where the page cannot tell).
  const total = doc?.records.length ?? 0;
  const limit = Math.min(total, shownRows);
  const rest = useRef<HTMLTableRowElement>(null);
  useEffect(() => {
    if (drawn >= limit) return;
    let frame = 0;
    const more = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setDrawn((d) => Math.min(limit, d + ROWS_PER_FRAME)));
    };
    const room = rest.current;
    if (typeof IntersectionObserver === 'undefined' || !room) {
      more();
      return () => cancelAnimationFrame(frame);
    }
    // A new observer after every step: its first report says whether the room is still near.
    const observer = new IntersectionObserver((seen) => seen.some((e) => e.isIntersecting) && more(), {
      root: scroller.current,
      rootMargin: `0px 0px ${NEAR_PX}px 0px`,
    });
    observer.observe(room);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [drawn, limit]);

  const change = useCallback(
    (next: CsvDocument) => {
      const current = docRef.current;
      if (!current || next === current || !editable) return;
      const h = history();
      h.undo.push(current);
      const depth = undoDepth(next.records.length);
      if (h.undo.length > depth) h.undo.splice(0, h.undo.length - depth);
      h.redo = [];
      show(next);
      void save();
    },
    [editable, history, save, show],
  );

  const undoRedo = useCallback(
    (redo: boolean) => {
      const current = docRef.current;
      const h = histories.get(tabKey);
      const next = redo ? h?.redo.pop() : h?.undo.pop();
      if (!current || !h || !next) return;
      (redo ? h.undo : h.redo).push(current);
      show(next);
      setDeleted(null);
      void save();
    },
    [save, show, tabKey],
  );

  const labels = useMemo<RowLabels>(
    () => ({ cell: labelWith(t, 'desktop.sources.csv.cell', 'cell'), deleteRow: labelWith(t, 'desktop.sources.csv.deleteRow', 'row') }),
    [t],
  );
  const endEdit = useCallback((row: number, column: number, value: string | null) => {
    setEditing(null);
    const current = docRef.current;
    if (value !== null && current) change(setCell(current, row, column, value));
  }, [change]);
  const removeRow = useCallback((row: number) => {
    if (!docRef.current) return;
    change(deleteRow(docRef.current, row));
    setDeleted(row + 1);
  }, [change]);

  const columns = useMemo(() => (doc ? Math.max(1, widestRow(doc)) : 0), [doc]);
  const shownColumns = Math.min(columns, MAX_COLUMNS);
  const widths = useMemo(() => (doc ? columnWidths(doc, shownColumns) : []), [doc, shownColumns]);

  if (loaded.status === 'loading') return <div className="vz-pane-message" aria-busy="true" />;
  if (loaded.status === 'error' || !doc) return <ReadError path={tabKey} error={loaded.status === 'error' ? loaded.error : 'readFailed'} />;

  const onKey = (e: React.KeyboardEvent) => {
    if (!editable || editing || !mod(e) || e.key.toLowerCase() !== 'z') return;
    e.preventDefault();
    undoRedo(e.shiftKey);
  };

  const rows = doc.records.slice(0, Math.min(drawn, limit));
  /** Opens the cell an event happened on for editing. */
  const editCellOf = (target: EventTarget) => {
    const td = (target as Element).closest?.('td');
    const tr = td?.parentElement;
    if (!td || !tr?.dataset.row || td.classList.contains('vz-csv-editing')) return false;
    setEditing({ row: Number(tr.dataset.row) - 1, column: td.cellIndex - 1 });
    return true;
  };
  const onCellKey = (e: React.KeyboardEvent) => {
    if ((e.key === 'Enter' || e.key === 'F2') && (e.target as Element).matches('td') && editCellOf(e.target)) e.preventDefault();
  };
  return (
    <div className="vz-text-pane vz-viewer-pane vz-csv-pane" onKeyDown={onKey}>
      <ViewerBar tabKey={tabKey} path={path}>
        {unsaved && <span className="vz-csv-unsaved">{t('desktop.sources.csv.unsaved')}</span>}
        {editable && (
          <>
            <button type="button" className="vz-button" onClick={() => docRef.current && change(addRow(docRef.current))}>
              {t('desktop.sources.csv.addRow')}
            </button>
            <button type="button" className="vz-button" onClick={() => docRef.current && change(addColumn(docRef.current))}>
              {t('desktop.sources.csv.addColumn')}
            </button>
          </>
        )}
      </ViewerBar>
      {!editable && (
        <div className="vz-bar" role="note">
          <span>{t('desktop.sources.csv.readOnly')}</span>
        </div>
      )}
      {banner !== null && (
        <div className={banner === 'outside' ? 'vz-bar vz-bar-warn' : 'vz-bar vz-bar-error'} role="alert">
          <span>
            {banner === 'outside'
              ? t('desktop.sources.csv.outside')
              : banner === 'notKept'
                ? t('desktop.sources.csv.notKept')
                : t('desktop.sources.editor.saveFailed', { reason: banner.failed })}
          </span>
          {banner !== 'outside' && (
            <button type="button" className="vz-button" onClick={() => void save()}>
              {t('desktop.sources.editor.retry')}
            </button>
          )}
          <button type="button" className="vz-button" onClick={() => setBanner(null)}>
            {t('desktop.sources.dismiss')}
          </button>
        </div>
      )}
      {deleted !== null && (
        <div className="vz-bar vz-note-notice" role="status">
          <span>{t('desktop.sources.csv.rowDeleted', { row: deleted })}</span>
          <button type="button" className="vz-button" onClick={() => undoRedo(false)}>
            {t('desktop.sources.csv.undo')}
          </button>
        </div>
      )}
      {asking && tray && (
        <button
          type="button"
          className="vz-button vz-csv-chat"
          style={{ left: asking.x, top: asking.y }}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            tray.add({ source: 'file', path: tabKey, text: asking.text, locator: asking.row === null ? {} : { row: asking.row } });
            tray.reveal();
            setAsking(null);
          }}
        >
          {t('desktop.sources.csv.chat')}
        </button>
      )}
      <div className="vz-csv-scroll" ref={scroller}>
        {columns > MAX_COLUMNS && <p className="vz-csv-note">{t('desktop.sources.csv.columns', { shown: MAX_COLUMNS, total: columns })}</p>}
        <table className="vz-csv-grid" data-editable={editable ? '' : undefined}>
          <colgroup>
            <col style={{ width: 56 }} />
            {widths.map((w, i) => (
              <col key={i} style={{ width: w }} />
            ))}
          </colgroup>
          <thead>
            <tr>
              <th />
              {widths.map((_, i) => (
                <th key={i} scope="col">
                  {columnName(i)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody onDoubleClick={editable ? (e) => editCellOf(e.target) : undefined} onKeyDown={editable ? onCellKey : undefined}>
            {rows.map((record, r) => (
              <CsvRow
                key={r}
                record={record}
                row={r}
                columns={shownColumns}
                editable={editable}
                editingColumn={editing?.row === r ? editing.column : null}
                onDone={endEdit}
                onDelete={removeRow}
                labels={labels}
              />
            ))}
            {rows.length < limit && (
              <tr ref={rest} className="vz-csv-rest" aria-hidden="true" style={{ height: (limit - rows.length) * ROW_PX }}>
                <td colSpan={shownColumns + 1} />
              </tr>
            )}
          </tbody>
        </table>
        {total > limit && (
          <p className="vz-csv-note">
            {t('desktop.sources.csv.rows', { shown: limit, total })}{' '}
            <button type="button" className="vz-button" onClick={() => setShownRows((n) => n + ROW_STEP)}>
              {t('desktop.sources.csv.more', { count: Math.min(ROW_STEP, total - limit) })}
            </button>
          </p>
        )}
      </div>
    </div>
  );
}

type RowLabels = { cell: (name: string) => string; deleteRow: (row: number) => string };

/** A text of the grid with one value put in, built once per language rather than once per cell. */
function labelWith(t: TFunction, key: string, name: string): (value: string | number) => string {
  const at = '\u0001';
  const text = t(key, { [name]: at });
  return (value) => text.replace(at, String(value));
}

type RowProps = {
  record: CsvDocument['records'][number];
  row: number;
  columns: number;
  editable: boolean;
  editingColumn: number | null;
  onDone: (row: number, column: number, value: string | null) => void;
  onDelete: (row: number) => void;
  labels: RowLabels;
};

/**
 * One record's row; drawn again only when its record, its editing cell or the grid's shape
 * changes. Double clicks and keys on its cells are handled by the grid's body.
 */
const CsvRow = memo(function CsvRow({ record, row: r, columns, editable, editingColumn, onDone, onDelete, labels }: RowProps) {
  const cells: React.ReactNode[] = [];
  const number = String(r + 1);
  for (let c = 0; c < columns; c++) {
    cells.push(
      editingColumn === c ? (
        <td key={c} className="vz-csv-editing">
          <CellInput initial={record.cells[c] ?? ''} onDone={(v) => onDone(r, c, v)} />
        </td>
      ) : (
        <td key={c} tabIndex={editable ? -1 : undefined} aria-label={labels.cell(columnName(c) + number)}>
          {record.cells[c] ?? ''}
        </td>
      ),
    );
  }
  const label = editable ? labels.deleteRow(r + 1) : '';
  return (
    <tr data-row={number}>
      <th scope="row">
        <span>{number}</span>
        {editable && (
          <button type="button" className="vz-csv-delete" aria-label={label} title={label} onClick={() => onDelete(r)}>
            ×
          </button>
        )}
      </th>
      {cells}
    </tr>
  );
});

function CellInput({ initial, onDone }: { initial: string; onDone: (value: string | null) => void }) {
  const [value, setValue] = useState(initial);
  const done = useRef(false);
  const finish = (v: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(v);
  };
  return (
    <input
      className="vz-csv-input"
      autoFocus
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onBlur={() => finish(value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(value);
        else if (e.key === 'Escape') finish(null);
      }}
    />
  );
}
