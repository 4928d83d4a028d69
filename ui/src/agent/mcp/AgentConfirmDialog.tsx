// The main window's host of the volume confirmation that the volume tool asks for.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from '../../shared/store';
import type { VolumeConfirm } from './confirm';

export function makeAgentConfirmDialog(confirm: VolumeConfirm) {
  return function AgentConfirmDialog() {
    const { t } = useTranslation();
    const asked = useStore(confirm.question);
    useEffect(() => confirm.mountHost(), []);
    if (!asked) return null;
    return (
      <div className="qv-dialog-backdrop" onKeyDown={(e) => e.key === 'Escape' && void confirm.answer(false)}>
        <div className="qv-dialog toc-dialog agent-confirm" role="dialog" aria-modal="true" aria-label={asked.title} data-testid="agent-confirm">
          <h2>{asked.title}</h2>
          <p>{asked.body}</p>
          <p className="agent-confirm-note">{asked.note}</p>
          <div className="qv-dialog-actions">
            <button type="button" className="qv-btn" autoFocus onClick={() => void confirm.answer(false)}>
              {t('desktop.agent.confirm.decline')}
            </button>
            <button type="button" className="qv-btn qv-btn-primary" onClick={() => void confirm.answer(true)}>
              {asked.confirmLabel}
            </button>
          </div>
        </div>
      </div>
    );
  };
}
