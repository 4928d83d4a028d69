// The one-time card at the bottom of the files pane: Sources stay on this computer.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

export const LOCAL_NOTICE_KEY = 'varzo.desktop.localNoticeSeen';

// Shown once: the mark is stored as soon as the card shows, so a reload does not bring it back.
function firstShow(): boolean {
  try {
    if (localStorage.getItem(LOCAL_NOTICE_KEY) === '1') return false;
    localStorage.setItem(LOCAL_NOTICE_KEY, '1');
    return true;
  } catch {
    return false;
  }
}

export function LocalNotice() {
  const { t } = useTranslation();
  const [shown, setShown] = useState(firstShow);
  if (!shown) return null;
  return (
    <div className="vz-local-notice" role="note">
      <div className="vz-local-title">{t('desktop.workspace.localNotice.title')}</div>
      <div className="vz-local-body">{t('desktop.workspace.localNotice.body')}</div>
      <button type="button" className="vz-icon-button vz-local-close" aria-label={t('desktop.workspace.localNotice.close')} onClick={() => setShown(false)}>
        ×
      </button>
    </div>
  );
}
