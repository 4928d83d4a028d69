/**
 * Errors of the shard sync and the part store; the status and the account page tell them
 * apart by name.
 */

export class ShardFormatError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ShardFormatError';
  }
}

export type MissingPhase = 'download' | 'commit';

export class ShardMissingError extends Error {
  constructor(readonly paths: string[], readonly phase: MissingPhase) {
    super(`shard sync: ${paths.length > 0 ? paths.join(', ') : 'referenced objects'} missing (${phase})`);
    this.name = 'ShardMissingError';
  }
}

export class ShardCorruptError extends Error {
  constructor(readonly path: string, readonly reason: string) {
    super(`shard sync: ${path} is corrupt (${reason})`);
    this.name = 'ShardCorruptError';
  }
}

export class ShardAccountMismatchError extends Error {
  constructor(readonly expected: string, readonly actual: string | null, who = 'signed-in account') {
    super(`shard sync refused: expected ${expected}, ${who} is ${actual ?? 'nobody'}`);
    this.name = 'ShardAccountMismatchError';
  }
}

export type QuotaScope = 'folder' | 'head';

export class ShardQuotaError extends Error {
  readonly bytes: number | null;
  readonly capBytes: number | null;
  constructor(message: string, readonly scope: QuotaScope) {
    super(message);
    this.name = 'ShardQuotaError';
    const m = /of (\d+) bytes exceeds the (\d+) byte/.exec(message);
    this.bytes = m ? Number(m[1]) : null;
    this.capBytes = m ? Number(m[2]) : null;
  }
}

export class CloudError extends Error {
  constructor(message: string, readonly code: string | null = null, readonly httpStatus: number | null = null) {
    super(message);
    this.name = 'CloudError';
  }
}

/** The word after "code:" in a service message, if any. */
export function codeInMessage(message: string): string | null {
  return /code:\s*([A-Za-z0-9]+)/.exec(message)?.[1] ?? null;
}

/** A refusal for size: code "54000" or a message naming a too large payload. */
export function isSizeRefusal(error: unknown): boolean {
  const e = error as { code?: unknown; message?: unknown } | null;
  if (!e) return false;
  if (e.code === '54000') return true;
  const m = String(e.message ?? '').toLowerCase();
  return m.includes('payload too large') || m.includes('exceeded the maximum') || m.includes('maximum allowed size');
}

/** The account's cloud storage is full even after old parts were reclaimed. */
export class CloudBackupTooLargeError extends Error {
  constructor(message = 'Your cloud storage is full: the wiki no longer fits in it') {
    super(message);
    this.name = 'CloudBackupTooLargeError';
  }
}
