// The popover of one highlight: its quote, the note, the colours and delete. It sits below its
// mark (or the row it was opened from), follows it as it moves, and saves the note on
// "Save", when the field loses focus, on a press outside and when it goes away.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { HIGHLIGHT_COLORS, highlightColor, type HighlightColor } from './colors';
import './annotations.css';

export type PopoverAnnotation = { id: string; quote: string; note: string; color: string | null | undefined };

export type AnnotationPopoverProps = {
  annotation: PopoverAnnotation;
  /** What the popover is placed under (a mark, a row, a text range); null when it is not on screen. */
  anchor: () => Placeable | null;
  /** A line under the colours: the language and the creation date, for example. */
  details?: ReactNode;
  focusNote?: boolean;
  onSaveNote: (note: string) => void;
  onColor: (color: HighlightColor) => void;
  onDelete: () => void;
  onClose: () => void;
};

export type Placeable = { getBoundingClientRect(): DOMRect };
type Place = { left: number; top: number; centred: boolean };

function placeUnder(anchor: Placeable | null): Place {
  const r = anchor?.getBoundingClientRect();
  const visible = r && r.bottom > 0 && r.top < window.innerHeight && (r.width > 0 || r.height > 0);
  if (!visible) return { left: window.innerWidth / 2, top: 16, centred: true };
  return { left: Math.max(8, Math.min(r.left, window.innerWidth - 328)), top: r.bottom + 6, centred: false };
}

export function AnnotationPopover(props: AnnotationPopoverProps) {
  const { t } = useTranslation();
  const { annotation } = props;
  const [draft, setDraft] = useState(annotation.note);
  const [place, setPlace] = useState<Place>(() => placeUnder(props.anchor()));
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const typed = useRef(false);
  const deleted = useRef(false);
  const latest = useRef({ props, draft });
  latest.current = { props, draft };

  const save = () => {
    const { props: p, draft: d } = latest.current;
    typed.current = false;
    if (!deleted.current && d !== p.annotation.note) p.onSaveNote(d);
  };

  // A note changed elsewhere replaces the field's text unless the user has typed.
  useEffect(() => {
    if (!typed.current) setDraft(annotation.note);
  }, [annotation.note]);

  // Follows its anchor every frame: scrolls, resizes, and a mark drawn (or drawn again) later.
  useLayoutEffect(() => {
    let frame = 0;
    const follow = () => {
      const next = placeUnder(latest.current.props.anchor());
      setPlace((cur) => (cur.left === next.left && cur.top === next.top && cur.centred === next.centred ? cur : next));
      frame = requestAnimationFrame(follow);
    };
    follow();
    return () => cancelAnimationFrame(frame);
  }, [annotation.id]);

  useEffect(() => {
    if (props.focusNote) field.current?.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      save();
      latest.current.props.onClose();
    };
    const onDown = (e: MouseEvent) => {
      if (box.current?.contains(e.target as Node)) return;
      save();
      latest.current.props.onClose();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('mousedown', onDown, true);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('mousedown', onDown, true);
      save();
    };
  }, [annotation.id]);

  const color = highlightColor(annotation.color);
  return (
    <div
      ref={box}
      className={`vz-annot-popover${place.centred ? ' vz-annot-popover-centred' : ''}`}
      role="dialog"
      aria-label={t('annot.popover')}
      data-annot-popover={annotation.id}
      style={{ left: place.left, top: place.top }}
    >
      <div className="vz-annot-popover-head">
        <blockquote className={`vz-annot-quote varzo-annot-color-${color}`}>{annotation.quote}</blockquote>
        <button
          type="button"
          className="vz-annot-close"
          aria-label={t('annot.close')}
          title={t('annot.close')}
          onClick={() => {
            save();
            props.onClose();
          }}
        >
          ✕
        </button>
      </div>
      <textarea
        ref={field}
        className="vz-annot-note"
        value={draft}
        placeholder={t('annot.notePlaceholder')}
        rows={3}
        onChange={(e) => {
          typed.current = true;
          setDraft(e.target.value);
        }}
        onBlur={save}
      />
      <div className="vz-annot-colors" role="group" aria-label={t('annot.colorLabel')}>
        <span className="vz-annot-colors-label">{t('annot.colorLabel')}</span>
        {HIGHLIGHT_COLORS.map((c) => (
          <button
            key={c}
            type="button"
            className={`vz-annot-swatch varzo-annot-color-${c}`}
            aria-label={t(`annot.color.${c}`)}
            title={t(`annot.color.${c}`)}
            aria-pressed={c === color}
            onClick={() => props.onColor(c)}
          />
        ))}
      </div>
      {props.details && <div className="vz-annot-details">{props.details}</div>}
      <div className="vz-annot-actions">
        <button
          type="button"
          className="vz-annot-delete"
          onClick={() => {
            deleted.current = true;
            props.onDelete();
          }}
        >
          {t('annot.delete')}
        </button>
        <button type="button" className="vz-annot-save" disabled={draft === annotation.note} onClick={save}>
          {t('annot.saveNote')}
        </button>
      </div>
    </div>
  );
}
