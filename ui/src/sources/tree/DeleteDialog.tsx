// Asks before an entry goes to the Trash (or away for good), with the attachments of a note.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { capabilities } from '../../shared/platform';
import { useStore } from '../../shared/store';
import { sourcesRuntime } from '../runtime';
import { countFiles, deleteWithAssets, ownedAssetsOf } from './actions';
import { treePorts } from './ports';

export function DeleteDialog() {
  const { t } = useTranslation();
  const { state } = sourcesRuntime();
  const deleting = useStore(state.store).deleting;
  const trash = useStore(capabilities).trash;
  const [assets, setAssets] = useState<{ path: string; count: number } | null>(null);
  const [alsoAssets, setAlsoAssets] = useState(true);

  useEffect(() => {
    setAssets(null);
    setAlsoAssets(true);
    if (!deleting || deleting.isDir) return;
    let live = true;
    const ports = treePorts();
    void (async () => {
      const path = await ownedAssetsOf(ports, deleting.path);
      if (!path) return;
      const count = await countFiles(ports, path).catch(() => 0);
      if (live && count > 0) setAssets({ path, count });
    })();
    return () => {
      live = false;
    };
  }, [deleting]);

  useEffect(() => {
    if (!deleting) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && state.askDelete(null);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [deleting, state]);

  if (!deleting) return null;
  const body = `desktop.sources.delete.${deleting.isDir ? 'folder' : 'file'}${trash ? 'Trash' : 'Permanent'}`;
  const confirm = () => {
    state.askDelete(null);
    void deleteWithAssets(treePorts(), deleting.path, assets && alsoAssets ? assets.path : null);
  };
  return (
    <div className="vz-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && state.askDelete(null)}>
      <div className="vz-dialog" role="alertdialog" aria-modal="true" aria-label={t('desktop.sources.delete.title', { name: deleting.name })}>
        <h2>{t('desktop.sources.delete.title', { name: deleting.name })}</h2>
        <p>{t(body)}</p>
        {assets && (
          <label className="vz-check">
            <input type="checkbox" checked={alsoAssets} onChange={(e) => setAlsoAssets(e.target.checked)} />
            {t('desktop.sources.delete.attachments', { count: assets.count })}
          </label>
        )}
        <div className="vz-dialog-buttons">
          <button type="button" className="vz-button" onClick={() => state.askDelete(null)}>
            {t('desktop.sources.delete.cancel')}
          </button>
          <button type="button" className="vz-button vz-button-danger" autoFocus onClick={confirm}>
            {t('desktop.sources.delete.confirm')}
          </button>
        </div>
      </div>
    </div>
  );
}
