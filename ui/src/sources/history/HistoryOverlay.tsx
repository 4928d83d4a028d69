// The history view of a workspace file over the Sources view: its versions in the shared history
// panel against the current text, and restoring one.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { workspace } from '../../desktop/workspace';
import { PageHistoryPanel } from '../../shared/history/PageHistoryPanel';
import { useStore } from '../../shared/store';
import { sourcesRuntime } from '../runtime';
import { DOCUMENT_LIMIT, VERSIONS_KEPT } from './fileHistory';
import { loadHistory, restoreVersion, type HistoryViewDeps, type LoadedHistory } from './historyView';
import { historyRuntime } from './runtime';

function viewDeps(): HistoryViewDeps {
  const rt = sourcesRuntime();
  return {
    history: historyRuntime().service,
    files: {
      readText: (path) => workspace.readFile(path),
      writeText: (path, content) => workspace.writeText(path, content),
      readDocument: (path) => workspace.readDocument(path),
      writeDocument: (path, bytes) => workspace.writeDocument(path, bytes as Uint8Array<ArrayBuffer>),
      stamp: (path) => workspace.stamp(path),
    },
    saves: rt.saves,
    refreshTree: () => rt.state.refreshTree(),
  };
}

function HistoryView({ path, folder }: { path: string; folder: string }) {
  const { t } = useTranslation();
  const close = () => historyRuntime().close();
  const [loaded, setLoaded] = useState<LoadedHistory | null>(null);
  useEffect(() => {
    let live = true;
    loadHistory(viewDeps(), folder, path, t('desktop.sources.office.imageNotShown')).then(
      (answer) => live && setLoaded(answer),
      (error: unknown) => {
        console.warn('[history] version not read', error);
        if (live) setLoaded({ versions: [], texts: new Map(), current: '', tooLarge: false });
      },
    );
    return () => {
      live = false;
    };
  }, [path, folder, t]);

  return (
    <div className="vz-history-overlay" data-history-path={path}>
      {loaded === null ? (
        <p className="vz-history-loading">{t('desktop.sources.historyLoading')}</p>
      ) : (
        <PageHistoryPanel
          versions={loaded.versions}
          textOf={(id) => loaded.texts.get(id) ?? null}
          current={loaded.current}
          note={
            loaded.tooLarge
              ? t('desktop.sources.historyTooLarge', { size: DOCUMENT_LIMIT / 1024 / 1024 })
              : t('desktop.sources.historyKeeps', { count: VERSIONS_KEPT })
          }
          onClose={close}
          onRestore={async (id) => {
            const version = loaded.versions.find((v) => v.id === id);
            if (version) await restoreVersion(viewDeps(), folder, path, version, loaded.current);
          }}
        />
      )}
    </div>
  );
}

export function HistoryOverlay() {
  const path = useStore(historyRuntime().showing);
  const folder = useStore(sourcesRuntime().state.store).workspace;
  if (path === null || folder === null) return null;
  return <HistoryView key={`${folder}\u0000${path}`} path={path} folder={folder} />;
}
