// The dialog "Link to a note or file": a name field over the matching notes and files, a web
// address when allowed, and a last row that creates a note of the typed name.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { pickerRows, type NoteIndex, type PickerRow } from './linkPicker';

export type PickedLink = { kind: 'note'; target: string } | { kind: 'web'; url: string };

export type LinkPickerProps = {
  notePath: string;
  initial?: string;
  web: boolean;
  index: () => Promise<NoteIndex>;
  isFileName: (name: string) => boolean;
  onDone: (picked: PickedLink | null) => void;
};

const choosable = (r: PickerRow) => (r.kind === 'file' ? r.link !== null : r.kind === 'new' ? r.refusal === null : true);

export function LinkPicker({ notePath, initial = '', web, index, isFileName, onDone }: LinkPickerProps) {
  const { t } = useTranslation();
  const [query, setQuery] = useState(initial);
  const [notes, setNotes] = useState<NoteIndex | null>(null);
  const [at, setAt] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    index().then(
      (i) => live && setNotes(i),
      () => live && setNotes({ paths: [], byStem: new Map(), byExact: new Map(), byName: new Map() }),
    );
    return () => {
      live = false;
    };
  }, [index]);

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onDone(null);
    };
    document.addEventListener('mousedown', outside, true);
    return () => document.removeEventListener('mousedown', outside, true);
  }, [onDone]);

  const rows = useMemo(() => (notes ? pickerRows(notes, query, notePath, { web, isFileName }) : []), [notes, query, notePath, web, isFileName]);
  const options = rows.map((r, i) => [r, i] as const).filter(([r]) => choosable(r));
  const current = options.length ? options[((at % options.length) + options.length) % options.length]![1] : -1;

  const choose = (r: PickerRow | undefined) => {
    if (!r || !choosable(r)) return;
    if (r.kind === 'web') onDone({ kind: 'web', url: r.url });
    else if (r.kind === 'file') onDone({ kind: 'note', target: r.link! });
    else onDone({ kind: 'note', target: r.name });
  };

  return (
    <div className="vz-dialog-backdrop">
      <div ref={box} className="vz-dialog vz-link-picker" role="dialog" aria-modal="true" aria-label={t('desktop.sources.linkPicker.title')}>
        <h2>{t('desktop.sources.linkPicker.title')}</h2>
        <input
          ref={field}
          className="vz-input"
          value={query}
          aria-label={t('desktop.sources.linkPicker.title')}
          placeholder={t(web ? 'desktop.sources.linkPicker.placeholderWeb' : 'desktop.sources.linkPicker.placeholder')}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => {
            setQuery(e.target.value);
            setAt(0);
          }}
          onKeyDown={(e) => {
            if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
              e.preventDefault();
              setAt((a) => a + (e.key === 'ArrowDown' ? 1 : -1));
            } else if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
              e.preventDefault();
              choose(rows[current]);
            } else if (e.key === 'Escape') {
              e.preventDefault();
              onDone(null);
            }
          }}
        />
        <div className="vz-link-rows" role="listbox">
          {!notes && <div className="vz-link-empty">{t('desktop.sources.linkPicker.searching')}</div>}
          {notes && !rows.length && <div className="vz-link-empty">{t('desktop.sources.linkPicker.empty')}</div>}
          {rows.map((r, i) => {
            const on = i === current;
            const dim = !choosable(r);
            const cls = `vz-link-row${on ? ' vz-link-row-on' : ''}${dim ? ' vz-link-row-dim' : ''}`;
            const pick = () => choose(r);
            if (r.kind === 'web')
              return (
                <div key="web" className={cls} role="option" aria-selected={on} onMouseDown={(e) => e.preventDefault()} onClick={pick}>
                  <span className="vz-link-name">{r.url}</span>
                  <span className="vz-link-folder">{t('desktop.sources.linkPicker.webAddress')}</span>
                </div>
              );
            if (r.kind === 'new')
              return (
                <div key="new" className={cls} role="option" aria-selected={on} aria-disabled={dim} onMouseDown={(e) => e.preventDefault()} onClick={pick}>
                  <span className="vz-link-name">{t('desktop.sources.linkPicker.newNote', { name: r.name })}</span>
                  {r.refusal && (
                    <span className="vz-link-folder">
                      {t(r.refusal === 'unlinkable' ? 'desktop.sources.linkPicker.unlinkable' : 'desktop.sources.linkPicker.badName')}
                    </span>
                  )}
                </div>
              );
            return (
              <div key={r.path} className={cls} role="option" aria-selected={on} aria-disabled={dim} onMouseDown={(e) => e.preventDefault()} onClick={pick}>
                <span className="vz-link-name">{r.name}</span>
                <span className="vz-link-folder">{dim ? t('desktop.sources.linkPicker.unlinkable') : r.folder}</span>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
