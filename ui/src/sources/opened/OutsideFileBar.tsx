// The bar over a tab that shows a file from outside the workspace.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { files } from '../../desktop/files';
import { useStore } from '../../shared/store';
import { sourcesRuntime } from '../runtime';
import { addToWorkspace, openFolderAsWorkspace, type BarOutcome, type BarPorts } from './outsideBar';
import { outsidePath } from './takeOpened';

function barPorts(): BarPorts {
  const { state, saves } = sourcesRuntime();
  return {
    runTabChange: () => saves.runTabChange(() => {}),
    whenWritten: (key) => saves.whenWritten(key),
    addOpened: (key) => files.addOpenedToWorkspace(key),
    openOpenedFolder: (key) => files.openOpenedFolder(key),
    flushAll: () => saves.flushAll(),
    refreshTree: () => state.refreshTree(),
    reveal: (path) => state.reveal(path),
    openTab: (path) => state.openInNewTab(path),
    closeTab: (key) => state.close(key),
    storage: localStorage,
    reload: () => location.reload(),
  };
}

export function OutsideFileBar({ tabKey }: { tabKey: string }) {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const hasWorkspace = useStore(rt.state.store).workspace !== null;
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<BarOutcome | null>(null);

  const run = async (action: typeof addToWorkspace) => {
    setBusy(true);
    setOutcome(null);
    const result = await action(tabKey, barPorts());
    setBusy(false);
    if (!result.ok) setOutcome(result);
  };

  const message =
    outcome && !outcome.ok ? ('message' in outcome ? t(outcome.message) : t(`desktop.workspace.problem.${outcome.problem}`)) : null;
  return (
    <div className="vz-bar vz-outside-bar">
      <span title={outsidePath(tabKey)}>{t('desktop.sources.outside.notice')}</span>
      {hasWorkspace && (
        <button type="button" className="vz-button" disabled={busy} onClick={() => void run(addToWorkspace)}>
          {busy ? t('desktop.sources.outside.adding') : t('desktop.sources.outside.add')}
        </button>
      )}
      <button type="button" className="vz-button" disabled={busy} onClick={() => void run(openFolderAsWorkspace)}>
        {t('desktop.sources.outside.openFolder')}
      </button>
      {!hasWorkspace && (
        <button type="button" className="vz-button" onClick={() => void rt.saves.runTabChange(() => rt.state.close(tabKey))}>
          {t('desktop.sources.outside.close')}
        </button>
      )}
      {message && (
        <span className="vz-bar-error-text" role="alert">
          {message}
        </span>
      )}
    </div>
  );
}
