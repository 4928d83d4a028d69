// The page shown while no workspace is open: create one, open a folder, or reopen a recent one.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { vault } from '../../desktop/vault';
import { tourState } from '../../frame/tour/tour';
import { useStore } from '../../shared/store';
import { NewWorkspaceDialog } from './NewWorkspaceDialog';
import { openFolder, openRecent, useRecentWorkspaces } from './recent';
import { switchMessageKey, type SwitchOutcome } from './switching';

/** Draws "<em>" in a text as emphasis, without reading the text as markup. */
export function withEmphasis(text: string) {
  const m = /^(.*?)<em>(.*?)<\/em>(.*)$/s.exec(text);
  if (!m) return text;
  return (
    <>
      {m[1]}
      <em>{m[2]}</em>
      {m[3]}
    </>
  );
}

export function StartPage({ sourcesRoot, agentSetupPending = false }: { sourcesRoot: string; agentSetupPending?: boolean }) {
  const { t } = useTranslation();
  const touring = useStore(tourState).active;
  const { recent, reload } = useRecentWorkspaces();
  const [dialog, setDialog] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const show = (outcome: SwitchOutcome) => {
    if (typeof outcome === 'string') setError(t(switchMessageKey(outcome)));
  };

  return (
    <div className="vz-start">
      <div className="vz-start-inner">
        {agentSetupPending ? (
          <ol className="vz-steps" aria-label={t('desktop.workspace.firstRun')}>
            <li aria-current="step">{t('desktop.workspace.stepWorkspace')}</li>
            <li>{t('desktop.workspace.stepAgent')}</li>
          </ol>
        ) : (
          <div className="vz-eyebrow">{t('desktop.workspace.eyebrow')}</div>
        )}
        <h1 className="vz-start-title">{withEmphasis(t('desktop.workspace.welcomeTitle'))}</h1>
        <p className="vz-start-body">{t('desktop.workspace.welcomeBody')}</p>
        <div className="vz-start-cards" data-tour="workspaceSetup" inert={touring || undefined}>
          <button type="button" className="vz-card" onClick={() => setDialog(true)}>
            <span className="vz-card-title">{t('desktop.workspace.newWorkspace')}</span>
            <span className="vz-card-hint">{t('desktop.workspace.newWorkspaceHint')}</span>
          </button>
          <button
            type="button"
            className="vz-card"
            onClick={() => {
              setError(null);
              void openFolder().then(show, () => {});
            }}
          >
            <span className="vz-card-title">{t('desktop.workspace.openFolder')}</span>
            <span className="vz-card-hint">{t('desktop.workspace.openFolderHint')}</span>
          </button>
        </div>
        {error && (
          <p className="vz-error" role="alert">
            {error}
          </p>
        )}
        {recent.length > 0 && (
          <section className="vz-recent">
            <h2>{t('desktop.workspace.recent')}</h2>
            <ul>
              {recent.map((w) => (
                <li key={w.path} className="vz-recent-row">
                  <button
                    type="button"
                    className="vz-recent-open"
                    disabled={!w.exists}
                    onClick={() => {
                      setError(null);
                      void openRecent(w.path).then(show, () => {});
                    }}
                  >
                    <span className="vz-avatar" aria-hidden="true">{[...w.name][0]?.toUpperCase() ?? '?'}</span>
                    <span className="vz-recent-text">
                      <span className="vz-recent-name">{w.name}</span>
                      <span className="vz-recent-path">{w.exists ? w.path : t('desktop.workspace.folderNotFound')}</span>
                    </span>
                  </button>
                  <button
                    type="button"
                    className="vz-icon-button"
                    aria-label={t('desktop.workspace.forget')}
                    title={t('desktop.workspace.forget')}
                    onClick={() => void vault.forget(w.path).then(reload, reload)}
                  >
                    ×
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
      {dialog && <NewWorkspaceDialog sourcesRoot={sourcesRoot} onClose={() => setDialog(false)} />}
    </div>
  );
}
