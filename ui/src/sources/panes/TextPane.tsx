// A plain text editor for notes, text and code files: it reads through the save coordination,
// saves by itself 600 ms after the last change (and on leaving, blur, hiding, Ctrl+S), merges
// what changed on disk meanwhile, and keeps what could not be saved as a draft.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { merge3, type Conflict } from '../merge/merge3';
import { extensionOf, fileTitle } from '../files/kind';
import { sourcesRuntime } from '../runtime';
import { createTextSave, readConsistent, type TextSave } from '../saves/textSave';
import { useStore } from '../../shared/store';
import { outsidePath } from '../opened/takeOpened';
import { TabNav } from '../tabs/TabNav';
import { ReadError } from './ReadError';
import type { PaneProps } from './registry';

export const AUTOSAVE_MS = 600;

type Loaded = { status: 'loading' } | { status: 'error'; error: unknown } | { status: 'ready' };

export default function TextPane({ tabKey }: PaneProps) {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const { saves } = rt;
  const treeVersion = useStore(rt.state.store).treeVersion;
  const [loaded, setLoaded] = useState<Loaded>({ status: 'loading' });
  const [text, setText] = useState('');
  const [missing, setMissing] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [recreateFailed, setRecreateFailed] = useState(false);
  const [conflicts, setConflicts] = useState<Conflict[] | null>(null);
  const textRef = useRef('');
  const session = useRef<TextSave | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shown = useRef(false);

  const put = useCallback((next: string) => {
    textRef.current = next;
    setText(next);
  }, []);

  const save = useCallback(async () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const s = session.current;
    if (!s || (!s.dirty() && saves.getDraft(tabKey) === undefined)) return;
    await s.save();
  }, [saves, tabKey]);

  const schedule = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => void save(), AUTOSAVE_MS);
  }, [save]);

  const open = useCallback(
    (saved: string, isMissing: boolean) => {
      const draft = saves.getDraft(tabKey);
      session.current = createTextSave({
        path: tabKey,
        saved,
        editing: {
          current: () => textRef.current,
          merge: (base, theirs) => {
            const result = merge3(base, textRef.current, theirs);
            put(result.text);
            return result;
          },
        },
        saves,
        files: rt.textFiles,
        history: rt.history,
        workspace: () => rt.state.get().workspace,
        events: {
          saved: () => setSaveError(null),
          failed: (reason) => setSaveError(reason),
          conflicts: (c) => setConflicts(c),
          missing: (on) => {
            setMissing(on);
            if (!on) setRecreateFailed(false);
          },
          recreateFailed: () => setRecreateFailed(true),
          refreshTree: () => rt.state.refreshTree(),
        },
      });
      put(draft ?? saved);
      setMissing(isMissing);
      if (isMissing) saves.markGone(tabKey, true);
      setLoaded({ status: 'ready' });
      shown.current = true;
      // A draft left by an earlier editor is saved at once.
      if (draft !== undefined && !isMissing) void save();
    },
    [put, rt, save, saves, tabKey],
  );

  // Reads on opening, on window focus and on every tree refresh.
  const read = useCallback(async () => {
    try {
      const got = await readConsistent(saves, rt.textFiles.read, tabKey);
      const s = session.current;
      if (!s) open(got.text, false);
      else if (s.takeOutside(got.text, got.written)) schedule();
    } catch (error) {
      if (error === 'notFound' && (shown.current || saves.getDraft(tabKey) !== undefined)) {
        if (!session.current) open('', true);
        else {
          saves.markGone(tabKey, true);
          setMissing(true);
        }
        return;
      }
      if (!shown.current) setLoaded({ status: 'error', error });
    }
  }, [open, rt.textFiles.read, saves, schedule, tabKey]);

  useEffect(() => {
    void read();
  }, [read, treeVersion]);

  useEffect(() => {
    const onFocus = () => void read();
    const onBlur = () => void save();
    const onHide = () => document.visibilityState === 'hidden' && void save();
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    document.addEventListener('visibilitychange', onHide);
    const offFlush = saves.registerFlusher(() => save());
    const offLeave = saves.registerLeaver({
      pending: () => timer.current !== null || !!session.current?.dirty(),
      leave: () => save(),
    });
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
      document.removeEventListener('visibilitychange', onHide);
      offFlush();
      offLeave();
      void save();
    };
  }, [read, save, saves]);

  if (loaded.status === 'loading') return <div className="vz-pane-message" aria-busy="true" />;
  if (loaded.status === 'error') return <ReadError path={tabKey} error={loaded.error} />;

  const limit = ['html', 'htm'].includes(extensionOf(tabKey)) ? 50 : 2;
  const conflictTexts = conflicts
    ?.map((c) => (c.theirs === '' ? t('desktop.sources.conflictRemoved', { base: c.base }) : c.theirs))
    .join(' … ');
  return (
    <div className="vz-text-pane">
      <div className="vz-file-bar">
        <TabNav tabKey={tabKey} />
        <span className="vz-file-path" title={outsidePath(tabKey)}>
          {outsidePath(tabKey)}
        </span>
      </div>
      {missing && (
        <div className="vz-bar vz-bar-warn" role="alert">
          <span>{t('desktop.sources.fileMissing')}</span>
          {recreateFailed && <span>{t('desktop.sources.fileMissingSaveFailed')}</span>}
          <button type="button" className="vz-button" onClick={() => void session.current?.recreate()}>
            {t('desktop.sources.fileMissingSave')}
          </button>
          <button
            type="button"
            className="vz-button"
            onClick={() => {
              session.current?.discard();
              if (timer.current !== null) clearTimeout(timer.current);
              timer.current = null;
              void saves.runTabChange(() => rt.state.close(tabKey));
            }}
          >
            {t('desktop.sources.fileMissingDiscard')}
          </button>
        </div>
      )}
      {saveError !== null && !missing && (
        <div className="vz-bar vz-bar-error" role="alert">
          <span>
            {saveError === 'tooLarge'
              ? t('desktop.sources.editor.tooLarge', { limit })
              : t('desktop.sources.editor.saveFailed', { reason: saveError })}
          </span>
          <button type="button" className="vz-button" onClick={() => void session.current?.save()}>
            {t('desktop.sources.editor.retry')}
          </button>
        </div>
      )}
      {conflictTexts !== undefined && (
        <div className="vz-bar vz-bar-warn" role="status">
          <span>{t('desktop.sources.conflictKept', { texts: conflictTexts })}</span>
          <button type="button" className="vz-button" onClick={() => setConflicts(null)}>
            {t('desktop.sources.dismiss')}
          </button>
        </div>
      )}
      <textarea
        className="vz-text-editor"
        aria-label={t('desktop.sources.editor.label', { name: fileTitle(tabKey) })}
        spellCheck={false}
        value={text}
        onChange={(e) => {
          put(e.target.value);
          schedule();
        }}
        onKeyDown={(e) => {
          if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 's') {
            e.preventDefault();
            void save();
          }
        }}
      />
    </div>
  );
}
