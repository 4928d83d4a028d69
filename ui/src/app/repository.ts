// The window's DesktopRepository: made once by the desktop start-up and installed in the
// WikiStore before the frame's first load. Other stores of the shared database take its opening.
import { facts } from '../desktop/facts';
import { windows } from '../desktop/windows';
import { fs } from '../desktop/fs';
import { pageFiles } from '../desktop/pageFiles';
import { sql } from '../desktop/sql';
import { desktopOs } from '../shared/platform';
import { loadSqlDatabase, type OpenDatabase } from '../shared/sqlDatabase';
import { DesktopRepository, type DesktopRepositoryDeps } from '../wiki/repository/desktopRepository';
import { wikiStore, type Wiki } from '../wiki/store';

let installed: DesktopRepository | null = null;

/** Creates this window's repository and installs it; on failure the store keeps its in-memory one. */
export function installWikiRepository(
  label: string,
  wiki: Wiki = wikiStore,
  deps: Partial<DesktopRepositoryDeps> = {},
): DesktopRepository | null {
  try {
    const repo = new DesktopRepository({
      openDatabase: () => loadSqlDatabase(sql),
      pages: pageFiles,
      files: fs,
      appInstanceId: () => facts.appInstanceId(),
      windowLabels: () => windows.labels(),
      windowLabel: label,
      platform: desktopOs.get(),
      ...deps,
    });
    wiki.installRepository(repo);
    installed = repo;
    return repo;
  } catch (e) {
    console.error('[desktop] repository not installed', e);
    return null;
  }
}

/** This window's repository, once installed. */
export function desktopRepository(): DesktopRepository | null {
  return installed;
}

/** The shared database as the repository opens it (schema and migrations first). */
export const sharedDatabase: OpenDatabase = () => {
  if (!installed) return Promise.reject(new Error('the wiki repository is not installed'));
  return installed.db();
};
