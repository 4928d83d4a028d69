// The title of a note: its file name without the extension, renamed (with its assets folder)
// when a changed, non-empty name is committed. Enter, ArrowDown at the end or leaving the field
// commits; Escape restores; line breaks become blanks.
import { memo, useEffect, useRef, useState } from 'react';
import { extensionOf, fileTitle } from '../files/kind';
import { renameEntry } from '../tree/actions';
import { treePorts } from '../tree/ports';

/** The file name a typed title renames to: the old extension appended unless it already ends with it. */
export function titleFileName(path: string, typed: string): string {
  const ext = extensionOf(path);
  const name = typed.replace(/[\r\n]+/g, ' ').trim();
  return ext && !name.toLowerCase().endsWith('.' + ext) ? `${name}.${ext}` : name;
}

export const TitleField = memo(function TitleField(props: { path: string; readOnly: boolean; save: () => Promise<void>; onDone: (viaKeyboard: boolean) => void }) {
  const { path, readOnly } = props;
  const [value, setValue] = useState(fileTitle(path));
  const [problem, setProblem] = useState<string | null>(null);
  const busy = useRef(false);
  useEffect(() => setValue(fileTitle(path)), [path]);

  const commit = async (viaKeyboard: boolean) => {
    const typed = value.replace(/[\r\n]+/g, ' ').trim();
    if (busy.current || !typed || typed === fileTitle(path)) {
      setValue(fileTitle(path));
      if (viaKeyboard) props.onDone(true);
      return;
    }
    busy.current = true;
    await props.save();
    const outcome = await renameEntry(treePorts(), path, titleFileName(path, typed), false);
    busy.current = false;
    if (outcome.ok) {
      setProblem(null);
      if (viaKeyboard) pendingFocus.add(outcome.path);
    } else {
      setProblem(outcome.message);
      setValue(fileTitle(path));
    }
  };

  return (
    <div className="vz-note-title">
      <textarea
        className="vz-note-title-field"
        rows={1}
        value={value}
        readOnly={readOnly}
        spellCheck={false}
        aria-label={fileTitle(path)}
        onChange={(e) => setValue(e.target.value.replace(/[\r\n]+/g, ' '))}
        onBlur={() => void commit(false)}
        onKeyDown={(e) => {
          if (readOnly) return;
          const el = e.currentTarget;
          if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
            e.preventDefault();
            void commit(true);
          } else if (e.key === 'ArrowDown' && el.selectionStart === el.value.length) {
            e.preventDefault();
            void commit(true);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            setValue(fileTitle(path));
            setProblem(null);
          }
        }}
      />
      {problem && (
        <div className="vz-note-title-problem" role="alert">
          {problem}
        </div>
      )}
    </div>
  );
});

/** Renamed notes whose editor takes the focus when it appears (the rename was made with the keyboard). */
export const pendingFocus = new Set<string>();
