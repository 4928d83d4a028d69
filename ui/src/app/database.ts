// The shared database ("sqlite:varzo.db") for the stores of the Sources view, opened once with
// the knowledge base's schema, as long as the wiki's repository is not installed at start-up
// to open it for every subsystem.
import { sql } from '../desktop/sql';
import { loadSqlDatabase, type OpenDatabase, type SqlDatabase } from '../shared/sqlDatabase';

let opening: Promise<SqlDatabase> | null = null;

export const sharedDatabase: OpenDatabase = () => {
  opening ??= loadSqlDatabase(sql).then(async (db) => {
    // The schema's scripts load with the first opening, not with the start-up code.
    const { ensureSchema } = await import('../wiki/data/ensureSchema');
    await ensureSchema(db);
    return db;
  });
  // A failed opening is tried again by the next caller.
  opening.catch(() => (opening = null));
  return opening;
};
