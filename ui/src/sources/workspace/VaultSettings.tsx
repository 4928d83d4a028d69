// The vault row of the settings page: where the Varzo folder is, and moving it.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { vault, type VaultStatus } from '../../desktop/vault';
import type { SettingsRow } from '../../frame/registry';

export function VaultSettings({ row }: { row: SettingsRow }) {
  const { t } = useTranslation();
  const [folder, setFolder] = useState('');
  const [picked, setPicked] = useState<VaultStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    vault.status().then(
      (s) => setFolder(s.folder),
      () => {},
    );
  }, []);

  const change = async () => {
    setError(null);
    try {
      const next = await vault.pickVaultFolder();
      if (next) setPicked(next);
    } catch (e) {
      setError(String(e));
    }
  };

  const move = async () => {
    setBusy(true);
    const result = await vault.relocate();
    setBusy(false);
    if (result === 'restarting') return;
    setPicked(null);
    setError(t(`desktop.vault.moveRefused.${result}`));
  };

  return (
    <>
      {row({
        label: t('desktop.vault.folder'),
        description: (
          <>
            <span className="vz-path">{folder}</span>
            {error && (
              <span className="vz-error" role="alert">
                {error}
              </span>
            )}
          </>
        ),
        control: (
          <button type="button" className="vz-button" onClick={() => void change()}>
            {t('desktop.vault.change')}
          </button>
        ),
      })}
      {picked && (
        <div className="vz-dialog-backdrop">
          <div className="vz-dialog" role="alertdialog" aria-modal="true" aria-label={t('desktop.vault.moveTitle')}>
            <h2>{t('desktop.vault.moveTitle')}</h2>
            <p>{t('desktop.vault.moveBody', { folder: picked.folder })}</p>
            <div className="vz-dialog-buttons">
              <button type="button" className="vz-button" disabled={busy} onClick={() => setPicked(null)}>
                {t('desktop.vault.cancel')}
              </button>
              <button type="button" className="vz-button vz-button-accent" disabled={busy} onClick={() => void move()}>
                {busy ? t('desktop.vault.moving') : t('desktop.vault.moveConfirm')}
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
