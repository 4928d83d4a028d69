// @vitest-environment node
// Runs the shared fixture tests/fixtures/sql_plugin_cases.json (see README.md beside it) against
// the SQL plug-in target: the better-sqlite3 stand-in, or the native plug-in via VARZO_SQL_PLUGIN_MODULE.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { SqlValue } from '../desktop/sql';
import { createSqlTarget } from './testing/sqlTarget';

interface Step {
  cmd: 'load' | 'execute' | 'select' | 'close' | 'rollbackUntilClean';
  db?: string;
  query?: string;
  values?: unknown[];
  omitValues?: boolean;
  expect?: unknown;
  expectRowsAffected?: number;
  expectError?: string;
}
interface Case {
  name: string;
  steps: Step[];
}

const FIXTURE = fileURLToPath(new URL('../../../tests/fixtures/sql_plugin_cases.json', import.meta.url));
const doc = JSON.parse(readFileSync(FIXTURE, 'utf8')) as { version: number; cases: Case[] };

describe('SQL plug-in cases (shared fixture)', () => {
  it('has version 1', () => expect(doc.version).toBe(1));

  it.each(doc.cases.map((c) => [c.name, c] as const))('%s', async (_name, c) => {
    const target = await createSqlTarget();
    try {
      let handle = '';
      for (const [i, step] of c.steps.entries()) {
        const where = `step ${i} (${step.cmd} ${step.query ?? step.db ?? ''})`;
        if (step.cmd === 'rollbackUntilClean') {
          // a ROLLBACK may find no transaction (the plug-in ended it already); the clean
          // check after it must succeed
          let ok = false;
          for (let k = 0; k < 12 && !ok; k++) {
            ok = await target.sql.execute(handle, 'ROLLBACK', []).then(() => true, () => false);
          }
          await expect(target.sql.execute(handle, 'BEGIN IMMEDIATE;\nROLLBACK', []), where).resolves.toEqual([0, 0]);
          continue;
        }
        const sql = target.sql;
        const values = step.omitValues ? undefined : ((step.values ?? []) as SqlValue[]);
        const query = step.query ?? '';
        const call =
          step.cmd === 'load'
            ? () => sql.load(step.db!)
            : step.cmd === 'close'
              ? () => sql.close(handle)
              : () => sql[step.cmd as 'execute' | 'select'](handle, query, values);
        if (step.omitValues && step.values !== undefined) throw new Error(`${where}: omitValues with values`);
        let answer: unknown;
        let error: string | undefined;
        try {
          answer = await call();
        } catch (e) {
          error = e instanceof Error ? e.message : String(e);
        }
        if (step.omitValues) {
          const sent = target.standIn!.calls.at(-1);
          expect([sent?.query, sent?.values], where).toEqual([step.query, undefined]);
        }
        if (step.expectError !== undefined) {
          expect(error, where).toBeDefined();
          expect(error!.toLowerCase(), where).toContain(step.expectError.toLowerCase());
          continue;
        }
        expect(error, where).toBeUndefined();
        if (step.cmd === 'load') handle = String(answer);
        if (step.expect !== undefined) expect(answer, where).toEqual(step.expect);
        if (step.expectRowsAffected !== undefined) expect((answer as number[])[0], where).toBe(step.expectRowsAffected);
      }
    } finally {
      await target.dispose();
    }
  });
});
