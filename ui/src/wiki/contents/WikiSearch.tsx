// The wiki's search box (inline in the contents view, or in the global overlay) and the
// search shortcut that reveals the inline box or toggles the overlay.
import { Fragment, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { desktopOs } from '../../shared/platform';
import { useWiki } from '../store';
import { searchWiki, type Split } from './search';
import './search.css';

export const REVEAL_EVENT = 'wiki-search-reveal';
const isApple = () => desktopOs.get() === 'macos';

function Marked({ split }: { split: Split }) {
  return (
    <>
      {split.before}
      {split.match && <mark>{split.match}</mark>}
      {split.after}
    </>
  );
}

export interface WikiSearchBoxProps {
  /** Drawn inside the contents view (else in the overlay). */
  inline?: boolean;
  /** Inline only: hidden until revealed or typed into. */
  collapsible?: boolean;
  autoFocus?: boolean;
  /** The query, for the owner that hides other content while searching. */
  onQuery?: (query: string) => void;
  /** After an entry was opened (the overlay closes). */
  onOpened?: () => void;
}

export function WikiSearchBox({ inline = false, collapsible = false, autoFocus = false, onQuery, onOpened }: WikiSearchBoxProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const nodes = useWiki((s) => s.nodes);
  const trees = useWiki((s) => s.trees);
  const active = useWiki((s) => s.activeTreeId);
  const [query, setQuery] = useState('');
  const [revealed, setRevealed] = useState(false);
  const [selected, setSelected] = useState(0);
  const deferred = useDeferredValue(query);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const composing = useRef(false);

  const results = useMemo(() => (deferred.trim() === '' ? null : searchWiki(nodes, active, deferred)), [nodes, active, deferred]);
  const entries = useMemo(() => (results ? [...results.active.map((h) => h.page.id), ...results.shelf.map((p) => p.id)] : []), [results]);
  const names = useMemo(() => new Map(trees.map((x) => [x.id, x.name])), [trees]);

  useEffect(() => setSelected(0), [deferred]);
  useEffect(() => onQuery?.(query), [query, onQuery]);
  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);
  useEffect(() => {
    if (!collapsible) return;
    const reveal = () => {
      setRevealed(true);
      requestAnimationFrame(() => {
        input.current?.focus();
        input.current?.select();
      });
    };
    window.addEventListener(REVEAL_EVENT, reveal);
    return () => window.removeEventListener(REVEAL_EVENT, reveal);
  }, [collapsible]);

  const open = (id: string) => {
    navigate('/node/' + id);
    onOpened?.();
  };
  const hidden = collapsible && !revealed && query === '';

  const onKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      if (entries.length === 0) return;
      e.preventDefault();
      const d = e.key === 'ArrowDown' ? 1 : -1;
      setSelected((i) => (i + d + entries.length) % entries.length);
    } else if (e.key === 'Enter') {
      if (composing.current || e.nativeEvent.isComposing) return;
      const id = entries[selected] ?? entries[0];
      if (id) {
        e.preventDefault();
        open(id);
      }
    } else if (e.key === 'Escape' && inline) {
      if (collapsible) {
        e.preventDefault();
        setQuery('');
        setRevealed(false);
        input.current?.blur();
      } else if (query !== '') {
        e.preventDefault();
        setQuery('');
      }
    }
  };

  let n = -1;
  const row = (id: string, body: React.ReactNode) => {
    const i = ++n;
    return (
      <div
        key={id}
        role="option"
        aria-selected={i === selected}
        className="ws-entry"
        onMouseMove={() => setSelected(i)}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => open(id)}
      >
        {body}
      </div>
    );
  };

  return (
    <div
      className={'ws-box' + (inline ? ' ws-inline' : '')}
      hidden={hidden}
      {...(inline ? { 'data-wiki-search-inline': '' } : {})}
      {...(collapsible ? { 'data-wiki-search-collapsible': '' } : {})}
    >
      <div className="ws-field">
        <svg className="ws-icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
          <circle cx="7" cy="7" r="4.5" fill="none" stroke="currentColor" strokeWidth="1.5" />
          <path d="M10.5 10.5 14 14" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
        </svg>
        <input
          ref={input}
          type="search"
          value={query}
          placeholder={t('wikiSearch.placeholder')}
          aria-label={t('wikiSearch.label')}
          role="combobox"
          aria-expanded={results !== null}
          autoFocus={autoFocus}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onKey}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onBlur={() => collapsible && query === '' && setRevealed(false)}
        />
        {query === '' && <kbd className="ws-hint">{isApple() ? '⌘K' : 'Ctrl+K'}</kbd>}
      </div>
      {results && (
        <div ref={list} className="ws-list" role="listbox">
          {entries.length === 0 && <p className="ws-none">{t('wikiSearch.noMatch')}</p>}
          {results.active.map((h) =>
            row(
              h.page.id,
              <>
                <span className="ws-title">{h.title ? <Marked split={h.title} /> : h.page.title}</span>
                {h.page.categoryPath && <span className="ws-path">{h.page.categoryPath}</span>}
                {h.snippet && (
                  <span className="ws-snippet">
                    <Marked split={h.snippet} />
                  </span>
                )}
              </>,
            ),
          )}
          {results.shelf.length > 0 && (
            <Fragment>
              <p className="ws-group">{t('wikiSearch.archived')}</p>
              {results.shelf.map((p) =>
                row(
                  p.id,
                  <>
                    <span className="ws-title">{p.title}</span>
                    <span className="ws-path">{[names.get(p.treeId) || '', p.categoryPath].filter(Boolean).join(' · ')}</span>
                  </>,
                ),
              )}
            </Fragment>
          )}
        </div>
      )}
    </div>
  );
}

const modalOpen = (overlay: Element | null) =>
  [...document.querySelectorAll('[aria-modal="true"], .full-window-overlay')].some((el) => !overlay || !overlay.contains(el));

/** Whether a key press is the search shortcut for `letter`. */
export function isShortcut(e: KeyboardEvent, letter: string, apple = isApple()): boolean {
  if (e.defaultPrevented || e.isComposing) return false;
  if (!(apple ? e.metaKey : e.ctrlKey) || e.altKey || e.shiftKey) return false;
  if (e.key.toLowerCase() !== letter && e.code !== 'Key' + letter.toUpperCase()) return false;
  const target = e.target instanceof Element ? e.target : null;
  if (target?.closest('canvas, .excalidraw, [data-drawing-canvas]')) return false;
  const field = target?.closest('input, textarea, select, [contenteditable="true"]');
  if (field && !field.closest('[data-wiki-search-inline]')) return false;
  return true;
}

/** The global search shortcut and its overlay. */
export function WikiSearchPopover() {
  const [open, setOpen] = useState(false);
  const overlay = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = isShortcut(e, 'k');
      const collapsibleBox = document.querySelector('[data-wiki-search-collapsible]');
      const f = !k && collapsibleBox !== null && !modalOpen(null) && isShortcut(e, 'f');
      if (!k && !f) return;
      e.preventDefault();
      if (e.repeat || modalOpen(overlay.current)) return;
      const box = document.querySelector<HTMLElement>('[data-wiki-search-inline]');
      if (box) {
        window.dispatchEvent(new Event(REVEAL_EVENT));
        const field = box.querySelector('input');
        field?.focus();
        field?.select();
        return;
      }
      setOpen((o) => !o);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  if (!open) return null;
  return (
    <div className="ws-overlay" data-wiki-search-popover="" onMouseDown={(e) => e.target === e.currentTarget && setOpen(false)}>
      <div ref={overlay} className="ws-popover">
        <WikiSearchBox autoFocus onOpened={() => setOpen(false)} />
      </div>
    </div>
  );
}
