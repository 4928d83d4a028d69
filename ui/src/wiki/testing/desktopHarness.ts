/**
 * A DesktopRepository over a SQL target (stand-in or native plug-in) and the fake vault.
 */
import { DesktopRepository, type DesktopRepositoryDeps } from '../repository/desktopRepository';
import { createFakeVault, type FakeVault } from './pageFileFake';
import { createSqlTarget, openWindowDb, recordingLogger, type SqlTarget, type SqlTargetOptions } from '../../shared/testing/sqlTarget';

export interface DesktopHarness {
  target: SqlTarget;
  vault: FakeVault;
  log: ReturnType<typeof recordingLogger>;
  /** a new window's repository over the same database and wiki folder */
  window(label?: string, over?: Partial<DesktopRepositoryDeps>): DesktopRepository;
  dispose(): Promise<void>;
}

export async function createDesktopHarness(options: SqlTargetOptions = {}): Promise<DesktopHarness> {
  const target = await createSqlTarget(options);
  const vault = createFakeVault();
  const log = recordingLogger();
  return {
    target,
    vault,
    log,
    window(label = 'main', over = {}) {
      return new DesktopRepository({
        openDatabase: () => openWindowDb(target),
        pages: vault.pages,
        files: vault.files,
        appInstanceId: async () => 'i1-1',
        windowLabel: label,
        log,
        ...over,
      });
    },
    async dispose() {
      await target.dispose();
      vault.dispose();
    },
  };
}
