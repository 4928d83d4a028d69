// The new-workspace dialog: a name (today's date when left empty), a location (the vault's
// Sources folder unless another is picked) and the path it will create.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { vault } from '../../desktop/vault';
import { dateName, joinPath } from '../files/names';
import { createWorkspace, switchMessageKey, type SwitchPorts } from './switching';

export function NewWorkspaceDialog({ sourcesRoot, onClose, ports }: { sourcesRoot: string; onClose: () => void; ports?: SwitchPorts }) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [picked, setPicked] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const fallback = dateName();
  const location = picked ?? sourcesRoot;

  useEffect(() => {
    field.current?.focus();
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const create = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    const outcome = await createWorkspace(name, fallback, picked !== null, ports);
    setBusy(false);
    if (typeof outcome === 'string') setError(t(switchMessageKey(outcome)));
  };

  return (
    <div className="vz-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <form
        className="vz-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t('desktop.workspace.newWorkspace')}
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <h2>{t('desktop.workspace.newWorkspace')}</h2>
        <label className="vz-field">
          <span>{t('desktop.workspace.dialog.name')}</span>
          <input
            ref={field}
            value={name}
            placeholder={fallback}
            onChange={(e) => {
              setName(e.target.value);
              setError(null);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Tab' && !e.shiftKey && name === '') {
                e.preventDefault();
                setName(fallback);
              }
            }}
          />
        </label>
        <div className="vz-field">
          <span>{t('desktop.workspace.dialog.location')}</span>
          <div className="vz-field-row">
            <span className="vz-path" title={location}>{location}</span>
            <button
              type="button"
              className="vz-button"
              onClick={() =>
                void vault.pickWorkspaceLocation().then(
                  (path) => path !== null && setPicked(path),
                  () => {},
                )
              }
            >
              {t('desktop.workspace.dialog.change')}
            </button>
          </div>
        </div>
        <p className="vz-hint">{t('desktop.workspace.dialog.creates', { path: joinPath(location, name.trim() || fallback) })}</p>
        {error && (
          <p className="vz-error" role="alert">
            {error}
          </p>
        )}
        <div className="vz-dialog-buttons">
          <button type="button" className="vz-button" onClick={onClose}>
            {t('desktop.workspace.dialog.cancel')}
          </button>
          <button type="submit" className="vz-button vz-button-accent" disabled={busy}>
            {t('desktop.workspace.dialog.create')}
          </button>
        </div>
      </form>
    </div>
  );
}
