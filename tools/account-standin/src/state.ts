/** The stand-in's in-memory state: users, sessions, rows, objects, mail, settings and faults. */
import { createHash, randomBytes, randomUUID } from 'node:crypto';

export interface User { id: string; email: string; passwordHash: string; createdAt: string; provider: string }
export interface StoredObject { id: string; bytes: Uint8Array; contentType: string; cacheControl: string; createdAt: string; updatedAt: string; owner?: string }
export interface Mail { to: string; kind: 'recovery' | 'signup'; link: string; at: string }
export interface Authorization {
  id: string; clientId: string; clientName: string; redirectUri: string; scope: string;
  userId: string | null; decision: 'approve' | 'deny' | null;
}
export type Row = Record<string, unknown>;

export interface Caps {
  /** total bytes of one user's folder in "backups" */
  folderBytes: number;
  /** total bytes the parts of one head may name */
  headBytes: number;
  /** largest outline JSON text kb_commit keeps */
  outlineBytes: number;
  /** largest single object */
  objectBytes: number;
}

export interface Settings {
  signupOpen: boolean;
  confirmMail: boolean;
  /** the simulated sign-in provider's answer */
  providerAllows: boolean;
  providerEmail: string;
  caps: Caps;
  clockOffsetMs: number;
  tokenLifeS: number;
  /** shaping of every service answer: per-request delay and link speed (0 = unshaped) */
  link: { bitsPerSecond: number; requestDelayMs: number };
}

/** One injected fault: matched by operation (exact or prefix ending in "*") and session user. */
export interface Fault {
  op: string;
  kind: 'conflict' | '40P01' | 'P0002' | '413' | '54000' | '404' | 'corrupt' | 'hold' | 'drop' | 'code';
  /** for kind "code": the error code to answer */
  code?: string;
  /** user id the fault applies to; all sessions when absent */
  userId?: string;
  /** how many requests it hits; 1 when absent */
  times?: number;
}

export interface LoggedRequest { method: string; path: string; op: string; status: number; userId: string | null; bytesIn: number; bytesOut: number }

export const TABLES = ['ingest_inbox', 'profiles', 'kb_head', 'sync_state', 'backups', 'client_seen', 'volumes', 'volume_versions', 'wiki_outline'] as const;
export const BUCKETS = ['backups', 'volumes'] as const;

export function defaultSettings(): Settings {
  return {
    signupOpen: true, confirmMail: false, providerAllows: true, providerEmail: 'provider.user@example.test',
    caps: { folderBytes: 512 * 1024 * 1024, headBytes: 512 * 1024 * 1024, outlineBytes: 256 * 1024, objectBytes: 64 * 1024 * 1024 },
    clockOffsetMs: 0, tokenLifeS: 3600, link: { bitsPerSecond: 0, requestDelayMs: 0 },
  };
}

export const hashPassword = (salt: string, password: string) => createHash('sha256').update(`${salt}:${password}`).digest('hex');
export const token = (bytes = 24) => randomBytes(bytes).toString('base64url');

export class StandinState {
  settings = defaultSettings();
  users = new Map<string, User>();
  /** refresh token to user id and session id */
  refreshTokens = new Map<string, { userId: string; sessionId: string; used: boolean }>();
  /** revoked session ids */
  endedSessions = new Set<string>();
  /** PKCE codes */
  codes = new Map<string, { userId: string; challenge: string; method: string; expiresAt: number }>();
  rows = new Map<string, Row[]>(TABLES.map((t) => [t, []]));
  objects = new Map<string, Map<string, StoredObject>>(BUCKETS.map((b) => [b, new Map()]));
  /** signed download tokens */
  signed = new Map<string, { bucket: string; path: string; expiresAt: number }>();
  mail: Mail[] = [];
  authorizations = new Map<string, Authorization>();
  faults: Fault[] = [];
  requests: LoggedRequest[] = [];
  /** requests held by a "hold" fault, released by the admin */
  held: (() => void)[] = [];
  readonly salt = token(8);
  nextRowId = 1;

  now(): number {
    return Date.now() + this.settings.clockOffsetMs;
  }
  nowIso(): string {
    return new Date(this.now()).toISOString();
  }

  addUser(email: string, password: string, provider = 'email'): User {
    const existing = [...this.users.values()].find((u) => u.email === email.toLowerCase());
    if (existing) return existing;
    const u: User = { id: randomUUID(), email: email.toLowerCase(), passwordHash: hashPassword(this.salt, password), createdAt: this.nowIso(), provider };
    this.users.set(u.id, u);
    // The service makes every new account its profile.
    this.table('profiles').push({ user_id: u.id, display_name: null, inbox_auto_import_since: null, created_at: this.nowIso() });
    return u;
  }

  userByEmail(email: string): User | undefined {
    return [...this.users.values()].find((u) => u.email === String(email).toLowerCase());
  }

  table(name: string): Row[] {
    return this.rows.get(name)!;
  }

  /** Takes the first fault matching the operation and user, counting it down. */
  takeFault(op: string, userId: string | null): Fault | null {
    const i = this.faults.findIndex((f) =>
      (f.op === op || (f.op.endsWith('*') && op.startsWith(f.op.slice(0, -1)))) && (!f.userId || f.userId === userId));
    if (i < 0) return null;
    const f = this.faults[i]!;
    const left = (f.times ?? 1) - 1;
    if (left <= 0) this.faults.splice(i, 1);
    else this.faults[i] = { ...f, times: left };
    return f;
  }

  folderBytes(bucket: string, uid: string): number {
    let total = 0;
    for (const [path, o] of this.objects.get(bucket)!) if (path.startsWith(`${uid}/`)) total += o.bytes.length;
    return total;
  }
}
