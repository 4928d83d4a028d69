// Find in read mode: the query matches the rendered text (without math markup, scripts, hidden
// text), literally and case-insensitively, at most 10,000 times; all matches are highlighted as
// "note-find", the current one as "note-find-current"; stepping wraps around.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { rangeOf, textMap } from '../../shared/markdown/domText';

export const MATCH_LIMIT = 10_000;
let lastQuery = '';

type Highlights = { set(name: string, h: unknown): void; delete(name: string): void };
const highlights = (): Highlights | null => (globalThis.CSS as unknown as { highlights?: Highlights } | undefined)?.highlights ?? null;
const HighlightClass = () => (globalThis as unknown as { Highlight?: new (...r: Range[]) => unknown }).Highlight;

/** Offsets of the query's matches in a text, case-insensitive, at most the limit. */
export function findAll(text: string, query: string, limit = MATCH_LIMIT): number[] {
  const q = query.toLowerCase();
  if (!q) return [];
  const hay = text.toLowerCase();
  const out: number[] = [];
  for (let i = hay.indexOf(q); i >= 0 && out.length < limit; i = hay.indexOf(q, i + Math.max(1, q.length))) out.push(i);
  return out;
}

export function ReadFind(props: { root: RefObject<HTMLDivElement | null>; scroller: RefObject<HTMLDivElement | null>; text: string; onClose: () => void }) {
  const { t } = useTranslation();
  const [query, setQuery] = useState(lastQuery);
  const [ranges, setRanges] = useState<Range[]>([]);
  const [at, setAt] = useState(0);
  const field = useRef<HTMLInputElement>(null);

  const compute = useCallback(() => {
    const root = props.root.current;
    if (!root || !query) return setRanges([]);
    const map = textMap(root);
    const found = findAll(map.text, query).map((i) => rangeOf(map, i, i + query.length)).filter((r): r is Range => r !== null);
    setRanges(found);
    setAt((a) => (a < found.length ? a : 0));
  }, [props.root, query]);

  useEffect(() => {
    lastQuery = query;
    compute();
  }, [compute, props.text]);

  useEffect(() => {
    const root = props.root.current;
    if (!root) return;
    const observer = new MutationObserver(() => compute());
    observer.observe(root, { childList: true, subtree: true, characterData: true });
    return () => observer.disconnect();
  }, [compute, props.root]);

  useEffect(() => {
    const h = highlights();
    const H = HighlightClass();
    if (h && H) {
      h.set('note-find', new H(...ranges));
      const current = ranges[at];
      if (current) h.set('note-find-current', new H(current));
      else h.delete('note-find-current');
    }
    const current = ranges[at];
    const scroller = props.scroller.current;
    if (current && scroller) {
      const r = current.getBoundingClientRect();
      const box = scroller.getBoundingClientRect();
      if (r.top < box.top + 120 || r.bottom > box.bottom - 24) scroller.scrollTop += r.top - (box.top + box.height / 2);
    }
  }, [ranges, at, props.scroller]);

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
    return () => {
      highlights()?.delete('note-find');
      highlights()?.delete('note-find-current');
    };
  }, []);

  const step = (dir: 1 | -1) => ranges.length && setAt((a) => (a + dir + ranges.length) % ranges.length);

  return (
    <div className="cm-live-find vz-read-find" role="search">
      <div className="cm-live-find-row">
        <input
          ref={field}
          className="cm-live-find-input"
          value={query}
          aria-label={t('editor.find.label')}
          placeholder={t('editor.find.placeholder')}
          onChange={(e) => {
            setQuery(e.target.value);
            setAt(0);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
              e.preventDefault();
              step(e.shiftKey ? -1 : 1);
            } else if (e.key === 'Escape') {
              e.preventDefault();
              props.onClose();
            }
          }}
        />
        <span className="cm-live-find-count" aria-live="polite">
          {query ? (ranges.length ? t('editor.find.count', { current: at + 1, total: ranges.length }) : t('editor.find.none')) : ''}
        </span>
        <button type="button" className="cm-live-find-button" aria-label={t('editor.find.previous')} onClick={() => step(-1)}>
          ↑
        </button>
        <button type="button" className="cm-live-find-button" aria-label={t('editor.find.next')} onClick={() => step(1)}>
          ↓
        </button>
        <button type="button" className="cm-live-find-button" aria-label={t('editor.find.close')} onClick={props.onClose}>
          ✕
        </button>
      </div>
    </div>
  );
}
