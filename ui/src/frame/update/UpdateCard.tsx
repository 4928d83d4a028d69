import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { facts } from '../../desktop/facts';
import { services } from '../registry';
import { restartToUpdate, useUpdateState } from './useUpdateState';

/** The card announcing an installed update (main window only). */
export function UpdateCard() {
  const { t } = useTranslation();
  const held = useUpdateState();
  const [dismissed, setDismissed] = useState(false);
  const [running, setRunning] = useState<string | null>(null);
  const asked = useRef(false);
  const visible = held?.state === 'ready' && !dismissed && !services.sessionLost();

  useEffect(() => {
    if (!visible || asked.current) return;
    asked.current = true;
    facts.appVersion().then(setRunning, () => {});
  }, [visible]);

  if (!visible) return null;
  const next = held.version ?? '';
  return (
    <div className="vz-update-card" role="status">
      <button type="button" className="vz-update-close" aria-label={t('desktop.update.later')} title={t('desktop.update.later')} onClick={() => setDismissed(true)}>
        ×
      </button>
      <div className="vz-update-title">{t('desktop.update.readyTitle')}</div>
      <div className="vz-update-badge">{running !== null && running !== next ? `${running} → ${next}` : next}</div>
      <p className="vz-update-body">{t('desktop.update.readyBody')}</p>
      <button type="button" className="vz-button vz-button-accent vz-wide" onClick={() => void restartToUpdate().catch(() => {})}>
        {t('desktop.update.restartNowCard')}
      </button>
      <button type="button" className="vz-button-quiet vz-wide" onClick={() => setDismissed(true)}>
        {t('desktop.update.notNow')}
      </button>
    </div>
  );
}
