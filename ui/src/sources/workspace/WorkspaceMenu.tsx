// The workspace header of the files pane and its menu: the other recent workspaces, a new
// workspace, a folder, the folder in the file manager, and back to the start page.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { vault } from '../../desktop/vault';
import { desktopOs } from '../../shared/platform';
import { useStore } from '../../shared/store';
import { NewWorkspaceDialog } from './NewWorkspaceDialog';
import { openFolder, openRecent, samePath, useRecentWorkspaces } from './recent';
import { runSwitch, switchMessageKey, type SwitchOutcome } from './switching';

function Menu({ name, path, onClose, onNew }: { name: string; path: string; onClose: () => void; onNew: () => void }) {
  const { t } = useTranslation();
  const os = useStore(desktopOs);
  const { recent } = useRecentWorkspaces();
  const [error, setError] = useState<string | null>(null);
  const [fade, setFade] = useState(false);
  const list = useRef<HTMLUListElement>(null);
  const others = recent.filter((w) => !samePath(w.path, path));

  const measure = () => {
    const el = list.current;
    setFade(!!el && el.scrollTop + el.clientHeight < el.scrollHeight - 1);
  };
  useEffect(measure, [others.length]);

  const show = (outcome: SwitchOutcome) => {
    if (typeof outcome === 'string') setError(t(switchMessageKey(outcome)));
  };
  const act = (run: () => Promise<SwitchOutcome>) => {
    setError(null);
    void run().then(show, () => {});
  };

  return (
    <div className="vz-ws-menu" role="menu">
      <div className="vz-ws-current">
        <div className="vz-ws-name">{name}</div>
        <div className="vz-ws-path">{path}</div>
      </div>
      {others.length > 0 && (
        <>
          <div className="vz-menu-heading">{t('desktop.workspace.recent')}</div>
          <div className={`vz-ws-recent${fade ? ' vz-fade' : ''}`}>
            <ul ref={list} onScroll={measure}>
              {others.map((w) => (
                <li key={w.path}>
                  <button type="button" role="menuitem" disabled={!w.exists} title={w.path} onClick={() => act(() => openRecent(w.path))}>
                    <span className="vz-avatar" aria-hidden="true">{[...w.name][0]?.toUpperCase() ?? '?'}</span>
                    <span className="vz-recent-text">
                      <span className="vz-recent-name">{w.name}</span>
                      {!w.exists && <span className="vz-recent-path">{t('desktop.workspace.folderNotFound')}</span>}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          </div>
        </>
      )}
      <div className="vz-menu-sep" />
      <button type="button" role="menuitem" onClick={onNew}>
        {t('desktop.workspace.menu.newWorkspace')}
      </button>
      <button type="button" role="menuitem" onClick={() => act(() => openFolder())}>
        {t('desktop.workspace.menu.openFolder')}
      </button>
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          onClose();
          void vault.openFolder('workspace').catch(() => {});
        }}
      >
        {t(`desktop.sources.reveal.${os}`)}
      </button>
      <button type="button" role="menuitem" onClick={() => act(() => runSwitch(() => vault.close().then(() => vault.status())))}>
        {t('desktop.workspace.menu.backToStart')}
      </button>
      {error && (
        <p className="vz-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

export function WorkspaceMenu({ name, path, sourcesRoot }: { name: string; path: string; sourcesRoot: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [dialog, setDialog] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (e.target instanceof Node && box.current?.contains(e.target)) return;
      setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);

  return (
    <div ref={box} className="vz-ws-header">
      <button type="button" className="vz-ws-button" title={`${name}\n${path}`} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.6" aria-hidden="true">
          <path d="M3.5 7A1.5 1.5 0 0 1 5 5.5h4l2 2h8A1.5 1.5 0 0 1 20.5 9v9a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 18z" />
        </svg>
        <span className="vz-ws-label">{t('desktop.workspace.menu.sources')}</span>
        <span className="vz-chip">{t('desktop.workspace.menu.local')}</span>
        <span className="vz-chevron" aria-hidden="true">⌄</span>
      </button>
      {open && (
        <Menu
          name={name}
          path={path}
          onClose={() => setOpen(false)}
          onNew={() => {
            setOpen(false);
            setDialog(true);
          }}
        />
      )}
      {dialog && <NewWorkspaceDialog sourcesRoot={sourcesRoot} onClose={() => setDialog(false)} />}
    </div>
  );
}
