/**
 * Batch scripts. One atomic change = one script in one `execute`.
 */
import type { SqlDatabase, SqlValue } from '../../shared/sqlDatabase';

/** Bound values per multi-row insert statement. */
export const ROW_LIMIT = 999;

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

/**
 * How a value every row shares is written once so that it is stored as its extraction from the
 * rows' JSON would be: null and safe integers as SQL literals, a text (bound) when it is
 * well-formed and holds no NUL; undefined for the others, which stay in the JSON.
 */
function sharedForm(v: SqlValue): string | undefined {
  if (v === null) return 'NULL';
  if (typeof v === 'number') return Number.isSafeInteger(v) && !Object.is(v, -0) ? String(v) : undefined;
  if (typeof v === 'string') return v.includes('\0') || LONE_SURROGATE.test(v) ? undefined : '';
  return undefined;
}

const TEMPLATE = /^([\s\S]*?) VALUES \((\s*\?\s*(?:,\s*\?\s*)*)\)([\s\S]*)$/;

export class ScriptBatch {
  readonly statements: string[] = [];
  readonly values: SqlValue[] = [];

  /** Appends one statement written with its own numbering from $1. */
  add(sql: string, params: readonly SqlValue[] = []): this {
    const base = this.values.length;
    this.values.push(...params);
    this.statements.push(sql.replace(/\$(\d+)/g, (_m, n: string) => `$${base + Number(n)}`));
    return this;
  }

  /** Expands a single-row "?" INSERT template into multi-row inserts of at most 999 values. */
  addRows(template: string, rows: readonly (readonly SqlValue[])[]): this {
    const m = TEMPLATE.exec(template);
    if (!m) throw new Error(`Not a single-row INSERT template: ${template}`);
    if (rows.length === 0) return this;
    const head = m[1] ?? '';
    const tail = m[3] ?? '';
    const width = rows[0]!.length;
    const perStatement = Math.max(1, Math.floor(ROW_LIMIT / width));
    for (let i = 0; i < rows.length; i += perStatement) {
      const tuples: string[] = [];
      for (const row of rows.slice(i, i + perStatement)) {
        if (row.length !== width) {
          throw new Error(`Row of ${row.length} values in a batch of rows of ${width}: ${template}`);
        }
        const ph: string[] = [];
        for (const v of row) {
          this.values.push(v);
          ph.push(`$${this.values.length}`);
        }
        tuples.push(`(${ph.join(',')})`);
      }
      this.statements.push(`${head} VALUES ${tuples.join(',')}${tail}`);
    }
    return this;
  }

  /**
   * The rows of a single-row "?" INSERT template as one statement with one bound value: the rows
   * as a JSON list of lists, inserted from `json_each`. Many rows cost one parameter, not one per
   * value. A column holding the same value in every row goes once (null and safe integers as
   * literals, a well-formed text as one bound value), so the JSON and the extractions per row
   * carry only the columns that differ.
   */
  addJsonRows(template: string, rows: readonly (readonly SqlValue[])[]): this {
    const m = TEMPLATE.exec(template);
    if (!m) throw new Error(`Not a single-row INSERT template: ${template}`);
    if (rows.length === 0) return this;
    const width = (m[2] ?? '').split(',').length;
    for (const row of rows) {
      if (row.length !== width) throw new Error(`Row of ${row.length} values for a template of ${width}: ${template}`);
    }
    const first = rows[0]!;
    const varying: number[] = [];
    for (let c = 0; c < width; c++) {
      const v = first[c]!;
      let same = sharedForm(v) !== undefined;
      for (let i = 1; same && i < rows.length; i++) same = rows[i]![c] === v;
      if (!same) varying.push(c);
    }
    // (one column stays in the JSON, which gives the row count)
    if (varying.length === 0) varying.push(0);
    const at = new Array<number>(width);
    varying.forEach((c, k) => (at[c] = k));
    const columns: string[] = [];
    for (let c = 0; c < width; c++) {
      if (at[c] !== undefined) {
        columns.push(`json_extract(value, '$[${at[c]}]')`);
        continue;
      }
      const v = first[c]!;
      if (typeof v === 'string') {
        this.values.push(v);
        columns.push(`$${this.values.length}`);
      } else columns.push(sharedForm(v)!);
    }
    this.values.push(JSON.stringify(varying.length === width ? rows : rows.map((r) => varying.map((c) => r[c]))));
    // "WHERE true" keeps an upsert clause from being read as a join constraint
    this.statements.push(`${m[1] ?? ''} SELECT ${columns.join(', ')} FROM json_each($${this.values.length}) WHERE true${m[3] ?? ''}`);
    return this;
  }

  /**
   * The rows as `addJsonRows` adds them, taken from `piece` when it was made of these very rows
   * (the same row objects in the same order), so that its JSON is not written again.
   */
  addJsonRowsFrom(template: string, rows: readonly (readonly SqlValue[])[], piece: JsonRowsPiece | null | undefined): this {
    if (piece && piece.template === template && piece.rows.length === rows.length && rows.every((r, i) => r === piece.rows[i])) return this.add(piece.sql, piece.values);
    return this.addJsonRows(template, rows);
  }

  toSql(): string {
    return this.statements.join(';\n');
  }

  get isEmpty(): boolean {
    return this.statements.length === 0;
  }
}

/** The statement `addJsonRows` makes of some rows, made ahead of the script that takes it (numbered from $1). */
export interface JsonRowsPiece { template: string; rows: readonly (readonly SqlValue[])[]; sql: string; values: SqlValue[] }

export function jsonRowsPiece(template: string, rows: readonly (readonly SqlValue[])[]): JsonRowsPiece | null {
  const b = new ScriptBatch().addJsonRows(template, rows);
  return b.statements.length === 1 ? { template, rows, sql: b.statements[0]!, values: b.values } : null;
}

/** A batch opened with BEGIN IMMEDIATE; close it with `commit()`. */
export function transaction(): ScriptBatch & { commit(): ScriptBatch } {
  const b = new ScriptBatch().add('BEGIN IMMEDIATE') as ScriptBatch & { commit(): ScriptBatch };
  b.commit = () => b.add('COMMIT');
  return b;
}

export interface Logger {
  warn(message: string, ...details: unknown[]): void;
}

export const consoleLogger: Logger = {
  warn: (message, ...details) => console.warn(message, ...details),
};

/**
 * Rollback check after a failed script: at most 6 rounds of up to 12 ROLLBACKs, then one
 * "BEGIN IMMEDIATE;\nROLLBACK". Answers whether a clean state was confirmed.
 */
export async function confirmRolledBack(db: SqlDatabase, log: Logger = consoleLogger): Promise<boolean> {
  for (let round = 0; round < 6; round++) {
    for (let i = 0; i < 12; i++) {
      try {
        await db.execute('ROLLBACK');
        break;
      } catch {
        // no open transaction on the connection this call reached
      }
    }
    try {
      await db.execute('BEGIN IMMEDIATE;\nROLLBACK');
      return true;
    } catch {
      // the write lock is still held somewhere
    }
  }
  log.warn("[restore] a failed restore's transaction could not be confirmed rolled back");
  return false;
}

/** Sends a batch as one execute; on failure makes sure no transaction stays open, then rethrows. */
export async function executeScript(db: SqlDatabase, batch: ScriptBatch, log: Logger = consoleLogger): Promise<void> {
  if (batch.isEmpty) return;
  try {
    await db.execute(batch.toSql(), batch.values);
  } catch (e) {
    try {
      await confirmRolledBack(db, log);
    } catch {
      // only the warning matters; the caller gets the script's own error
    }
    throw e;
  }
}
