// The selection toolbar over rendered text: "Chat", "Highlight" and "Note" above the centre of
// the selection. `useSelectionCapture` follows the selection inside a root and captures its
// anchor; the toolbar's buttons keep the selection.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { captureAnchor, selectionRangeIn, type Capture, type CaptureOptions } from './capture';
import './annotations.css';

export type SelectionState = { range: Range; rect: { left: number; top: number; width: number; bottom: number }; capture: Capture };

export type CaptureRule = (range: Range, root: Element, options: CaptureOptions) => Capture;

/**
 * The selection inside `root` with its anchor, recomputed on release of the primary button,
 * touch end, key-up and scrolling, and gone with the selection. Nothing while `enabled` is false.
 * Rendered text is captured by `captureAnchor`; a host with other rules passes its own.
 */
export function useSelectionCapture(
  root: RefObject<HTMLElement | null>,
  enabled: boolean,
  options: CaptureOptions,
  capture: CaptureRule = captureAnchor,
): [SelectionState | null, () => void] {
  const [state, setState] = useState<SelectionState | null>(null);
  const opts = useRef({ options, capture });
  opts.current = { options, capture };
  useEffect(() => {
    if (!enabled) {
      setState(null);
      return;
    }
    const read = () => {
      const el = root.current;
      const range = selectionRangeIn(el);
      if (!el || !range) return setState(null);
      const r = range.getBoundingClientRect();
      setState({ range, rect: { left: r.left, top: r.top, width: r.width, bottom: r.bottom }, capture: opts.current.capture(range, el, opts.current.options) });
    };
    const onUp = (e: MouseEvent) => e.button === 0 && read();
    const onChange = () => {
      if (!selectionRangeIn(root.current)) setState(null);
    };
    document.addEventListener('mouseup', onUp);
    document.addEventListener('touchend', read);
    document.addEventListener('keyup', read);
    document.addEventListener('scroll', read, true);
    document.addEventListener('selectionchange', onChange);
    return () => {
      document.removeEventListener('mouseup', onUp);
      document.removeEventListener('touchend', read);
      document.removeEventListener('keyup', read);
      document.removeEventListener('scroll', read, true);
      document.removeEventListener('selectionchange', onChange);
    };
  }, [enabled, root]);
  const clear = () => {
    globalThis.getSelection?.()?.removeAllRanges();
    setState(null);
  };
  return [state, clear];
}

export type SelectionToolbarProps = {
  at: SelectionState['rect'];
  /** Whether the selection can become a highlight ("Highlight" and "Note" show). */
  canAnnotate: boolean;
  /** The Ask action; "Chat" shows only with it. */
  onAsk?: () => void;
  onHighlight: () => void;
  onNote: () => void;
  /** Shown instead of "Highlight" and "Note" when the selection cannot be highlighted. */
  refusal?: string | null;
};

export function SelectionToolbar(props: SelectionToolbarProps) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  // Tab without modifiers moves into the toolbar.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || e.shiftKey || e.ctrlKey || e.metaKey || e.altKey) return;
      const el = box.current;
      if (!el || el.contains(document.activeElement)) return;
      const first = el.querySelector('button');
      if (!first) return;
      e.preventDefault();
      first.focus();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  const below = props.at.top < 48;
  const style = {
    left: Math.max(8, Math.min(window.innerWidth - 8, props.at.left + props.at.width / 2)),
    top: below ? props.at.bottom + 8 : props.at.top - 8,
  };
  if (!props.onAsk && !props.canAnnotate && !props.refusal) return null;
  // A press on a button must not take the selection away.
  const keep = (e: React.MouseEvent) => e.preventDefault();
  return (
    <div
      ref={box}
      className={`vz-annot-toolbar${below ? ' vz-annot-toolbar-below' : ''}`}
      role="toolbar"
      aria-label={t('annot.toolbar')}
      style={style}
      onMouseDown={keep}
    >
      {props.onAsk && (
        <button type="button" onClick={props.onAsk}>
          {t('annot.ask')}
        </button>
      )}
      {props.canAnnotate ? (
        <>
          <button type="button" onClick={props.onHighlight}>
            {t('annot.highlight')}
          </button>
          <button type="button" onClick={props.onNote}>
            {t('annot.addNote')}
          </button>
        </>
      ) : (
        props.refusal && <span className="vz-annot-refusal">{props.refusal}</span>
      )}
    </div>
  );
}
