/**
 * A DesktopRepository over a SQL target (stand-in or native plug-in) and the fake vault.
 */
import { afterEach, beforeEach } from 'vitest';
import type { SqlDatabase } from '../../shared/sqlDatabase';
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

/** The instant `s` seconds after the start of the shared-database fixture's clock. */
export const at = (s: number) => `2026-07-14T09:30:${String(s).padStart(2, '0')}.000Z`;

export interface SharedDatabase {
  h: DesktopHarness;
  /** the main window's repository, whose opening every store shares */
  repo: DesktopRepository;
  /** milliseconds; starts at at(0) for every test */
  clock: number;
  open: () => Promise<SqlDatabase>;
  now: () => number;
}

/** A fresh harness and main-window repository for every test of the file, for the stores of other subsystems. */
export function sharedDatabase(): SharedDatabase {
  const f = {
    clock: 0,
    open: () => f.repo.db(),
    now: () => f.clock,
  } as SharedDatabase;
  beforeEach(async () => {
    f.h = await createDesktopHarness();
    f.clock = Date.parse(at(0));
    f.repo = f.h.window('main', { now: f.now });
  });
  afterEach(async () => f.h.dispose());
  return f;
}
