/**
 * The hosted account service: the one place that names its client (@supabase/supabase-js), its
 * tables, remote functions, buckets and the account site's endpoints. Its address, public key and
 * sites are settings; none is built in. Errors carry the service's message and code, never an
 * address, a token or a code.
 */
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { codeInMessage } from './errors';

export const HOSTED_TABLES = ['ingest_inbox', 'profiles', 'kb_head', 'sync_state', 'backups', 'client_seen', 'volumes', 'volume_versions', 'wiki_outline'] as const;
export type HostedTable = (typeof HOSTED_TABLES)[number];
export const HOSTED_FUNCTIONS = ['kb_commit', 'record_volume_import', 'signup_open', 'record_signup_source'] as const;
export type HostedFunction = (typeof HOSTED_FUNCTIONS)[number];
export const HOSTED_BUCKETS = ['backups', 'volumes'] as const;
export type HostedBucket = (typeof HOSTED_BUCKETS)[number];
export type SignInProvider = 'google' | 'github' | 'apple';

/** `account.json` of the configuration folder. */
export interface AccountSettings {
  serviceUrl: string;
  publicKey: string;
  accountSiteUrl: string;
  makerSiteUrl: string;
  chatgptAppUrl: string;
  developerAccounts: string[];
}

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

/** An address the program may talk to: https, or http on this machine only. */
export function allowedServiceAddress(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  try {
    const u = new URL(text);
    if (u.username || u.password) return false;
    return u.protocol === 'https:' || (u.protocol === 'http:' && LOOPBACK.has(u.hostname));
  } catch {
    return false;
  }
}

/** The account settings of a text, or null when missing or invalid (then there is no client). */
export function parseAccountSettings(text: string | null | undefined): AccountSettings | null {
  if (!text) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (!allowedServiceAddress(o.serviceUrl) || typeof o.publicKey !== 'string' || o.publicKey === '' || !allowedServiceAddress(o.accountSiteUrl)) return null;
  const optional = (k: string) => (allowedServiceAddress(o[k]) ? (o[k] as string) : '');
  const trim = (s: string) => s.replace(/\/+$/, '');
  return {
    serviceUrl: trim(o.serviceUrl as string), publicKey: o.publicKey, accountSiteUrl: trim(o.accountSiteUrl as string),
    makerSiteUrl: trim(optional('makerSiteUrl')), chatgptAppUrl: optional('chatgptAppUrl'),
    developerAccounts: Array.isArray(o.developerAccounts) ? o.developerAccounts.filter((x): x is string => typeof x === 'string') : [],
  };
}

/** Where the client keeps its session; the desktop fills it with the secret store. */
export interface SessionStorage {
  getItem(key: string): string | null | Promise<string | null>;
  setItem(key: string, value: string): void | Promise<void>;
  removeItem(key: string): void | Promise<void>;
}

/** A session kept only in this window's memory. */
export function memorySessionStorage(): SessionStorage {
  const m = new Map<string, string>();
  return { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => void m.set(k, v), removeItem: (k) => void m.delete(k) };
}

/** A refusal or failure of the service, with its code (or the one its message names) and HTTP status. */
export class ServiceError extends Error {
  constructor(message: string, readonly code: string | null, readonly status: number | null) {
    super(message);
    this.name = 'ServiceError';
  }
}

/** Reads any error of the client into a `ServiceError`, with `prefix` before its message. */
export function serviceError(e: unknown, prefix = ''): ServiceError {
  if (e instanceof ServiceError && !prefix) return e;
  const o = (e && typeof e === 'object' ? e : {}) as { message?: unknown; code?: unknown; status?: unknown; statusCode?: unknown; name?: unknown };
  const message = typeof o.message === 'string' && o.message !== '' ? o.message : String(e);
  const code = typeof o.code === 'string' && o.code !== '' ? o.code : codeInMessage(message);
  const statusRaw = typeof o.status === 'number' ? o.status : Number(o.statusCode);
  const err = new ServiceError(prefix + message, code, Number.isFinite(statusRaw) && statusRaw > 0 ? statusRaw : null);
  if (o.name === 'AuthSessionMissingError') err.name = 'AuthSessionMissingError';
  return err;
}

export interface ClientOptions {
  storage?: SessionStorage;
  /** refresh the session on a timer (off in tests; the session is refreshed on use anyway) */
  autoRefresh?: boolean;
  fetch?: typeof fetch;
}

export interface ListedEntry { name: string; id: string | null; created_at?: string | null; metadata?: Record<string, unknown> | null }

/** One bucket of the service's file storage. */
export interface HostedBucketApi {
  /** Stores bytes; `upsert` false refuses an existing object (the error then has status 409). */
  upload(path: string, bytes: Uint8Array, options: { contentType: string; cacheControl: string; upsert: boolean }): Promise<void>;
  /** Signed download addresses, null for an object the service will not sign. */
  signedUrls(paths: string[], expiresIn: number): Promise<{ path: string; url: string | null }[]>;
  signedUrl(path: string, expiresIn: number): Promise<string | null>;
  list(prefix: string, page: { limit: number; offset: number }): Promise<ListedEntry[]>;
  remove(paths: string[]): Promise<void>;
  download(path: string): Promise<Uint8Array | null>;
}

export interface HostedClient {
  readonly settings: AccountSettings;
  /** the account id of the current session, or null */
  currentUserId(): Promise<string | null>;
  accessToken(): Promise<string | null>;
  /** the signed-in user as the service sees it now (checks the session remotely) */
  verifiedUser(): Promise<{ id: string; email: string } | null>;
  signInWithPassword(email: string, password: string): Promise<{ userId: string }>;
  signUp(email: string, password: string, redirectTo?: string): Promise<{ userId: string | null; signedIn: boolean }>;
  signOut(): Promise<void>;
  refreshSession(): Promise<void>;
  resetPassword(email: string, redirectTo: string): Promise<void>;
  changePassword(password: string): Promise<void>;
  /** the provider sign-in address to open; the answer comes back to `redirectTo` with a code */
  providerSignInUrl(provider: SignInProvider, redirectTo: string): Promise<string>;
  exchangeCode(code: string): Promise<{ userId: string }>;
  authorizationDetails(id: string): Promise<Record<string, unknown> | null>;
  decideAuthorization(id: string, approve: boolean): Promise<{ redirectUrl: string | null }>;
  /** the query builder of one of the service's tables */
  from(table: HostedTable): ReturnType<SupabaseClient['from']>;
  rpc<T = unknown>(fn: HostedFunction, args: Record<string, unknown>): Promise<T>;
  bucket(name: HostedBucket): HostedBucketApi;
  site: {
    waitlist(email: string, locale: string): Promise<void>;
    deleteAccount(appleAuthorizationCode?: string): Promise<void>;
    connections(): Promise<unknown[]>;
    disconnect(clientName: string): Promise<void>;
  };
}

class NoSocket {
  constructor() {
    throw new Error('live channels are not used');
  }
}

function fail(error: unknown, prefix = ''): never {
  throw serviceError(error, prefix);
}

export function createHostedClient(settings: AccountSettings, options: ClientOptions = {}): HostedClient {
  const storage = options.storage ?? memorySessionStorage();
  const client = createClient(settings.serviceUrl, settings.publicKey, {
    auth: {
      storage, storageKey: 'varzo.account', persistSession: true, autoRefreshToken: options.autoRefresh ?? false,
      detectSessionInUrl: false, flowType: 'pkce',
    },
    // The wiki uses no live channel; a runtime without WebSocket gets one that refuses to open.
    realtime: { transport: (globalThis.WebSocket ?? NoSocket) as typeof WebSocket },
    ...(options.fetch ? { global: { fetch: options.fetch } } : {}),
  });
  const request = options.fetch ?? ((...a: Parameters<typeof fetch>) => fetch(...a));

  const session = async () => {
    const { data, error } = await client.auth.getSession();
    if (error) fail(error);
    return data.session;
  };

  async function site(path: string, init: RequestInit, what: string): Promise<Response> {
    const token = (await session())?.access_token ?? null;
    const headers = new Headers(init.headers);
    if (token) headers.set('authorization', `Bearer ${token}`);
    if (init.body !== undefined) headers.set('content-type', 'application/json');
    let res: Response;
    try {
      res = await request(settings.accountSiteUrl + path, { ...init, headers });
    } catch {
      throw new ServiceError(`${what}: the account site could not be reached`, null, null);
    }
    if (!res.ok) throw new ServiceError(`${what} ${res.status}`, null, res.status);
    return res;
  }

  function bucket(name: HostedBucket): HostedBucketApi {
    const b = client.storage.from(name);
    return {
      async upload(path, bytes, o) {
        const { error } = await b.upload(path, bytes, { contentType: o.contentType, cacheControl: o.cacheControl, upsert: o.upsert });
        if (error) fail(error);
      },
      async signedUrls(paths, expiresIn) {
        const { data, error } = await b.createSignedUrls(paths, expiresIn);
        if (error) fail(error);
        return (data ?? []).map((d) => ({ path: String(d.path ?? ''), url: d.signedUrl ?? null }));
      },
      async signedUrl(path, expiresIn) {
        const { data, error } = await b.createSignedUrl(path, expiresIn);
        if (error) fail(error);
        return data?.signedUrl ?? null;
      },
      async list(prefix, page) {
        const { data, error } = await b.list(prefix, { limit: page.limit, offset: page.offset, sortBy: { column: 'name', order: 'asc' } });
        if (error) fail(error);
        return (data ?? []) as ListedEntry[];
      },
      async remove(paths) {
        const { error } = await b.remove(paths);
        if (error) fail(error);
      },
      async download(path) {
        const { data, error } = await b.download(path);
        if (error) {
          const e = serviceError(error);
          if (e.status === 400 || e.status === 404) return null;
          throw e;
        }
        return new Uint8Array(await data.arrayBuffer());
      },
    };
  }

  return {
    settings,
    async currentUserId() {
      return (await session())?.user.id ?? null;
    },
    async accessToken() {
      return (await session())?.access_token ?? null;
    },
    async verifiedUser() {
      if (!(await session())) return null;
      const { data, error } = await client.auth.getUser();
      if (error) {
        if (error.status === 401 || error.status === 403 || error.name === 'AuthSessionMissingError') return null;
        fail(error);
      }
      return data.user ? { id: data.user.id, email: data.user.email ?? '' } : null;
    },
    async signInWithPassword(email, password) {
      const { data, error } = await client.auth.signInWithPassword({ email, password });
      if (error) fail(error);
      return { userId: data.user!.id };
    },
    async signUp(email, password, redirectTo) {
      const { data, error } = await client.auth.signUp({ email, password, ...(redirectTo ? { options: { emailRedirectTo: redirectTo } } : {}) });
      if (error) fail(error);
      return { userId: data.user?.id ?? null, signedIn: !!data.session };
    },
    async signOut() {
      const { error } = await client.auth.signOut();
      if (error) fail(error);
    },
    async refreshSession() {
      const { error } = await client.auth.refreshSession();
      if (error) fail(error);
    },
    async resetPassword(email, redirectTo) {
      const { error } = await client.auth.resetPasswordForEmail(email, { redirectTo });
      if (error) fail(error);
    },
    async changePassword(password) {
      const { error } = await client.auth.updateUser({ password });
      if (error) fail(error);
    },
    async providerSignInUrl(provider, redirectTo) {
      const { data, error } = await client.auth.signInWithOAuth({ provider, options: { redirectTo, skipBrowserRedirect: true } });
      if (error) fail(error);
      return data.url!;
    },
    async exchangeCode(code) {
      const { data, error } = await client.auth.exchangeCodeForSession(code);
      if (error) fail(error);
      return { userId: data.user!.id };
    },
    async authorizationDetails(id) {
      const { data, error } = await client.auth.oauth.getAuthorizationDetails(id);
      if (error) fail(error);
      return (data ?? null) as Record<string, unknown> | null;
    },
    async decideAuthorization(id, approve) {
      const o = { skipBrowserRedirect: true };
      const { data, error } = approve ? await client.auth.oauth.approveAuthorization(id, o) : await client.auth.oauth.denyAuthorization(id, o);
      if (error) fail(error);
      return { redirectUrl: data?.redirect_url ?? null };
    },
    from(table) {
      if (!(HOSTED_TABLES as readonly string[]).includes(table)) throw new ServiceError(`not a table of the service: ${table}`, null, null);
      return client.from(table);
    },
    async rpc<T>(fn: HostedFunction, args: Record<string, unknown>): Promise<T> {
      if (!(HOSTED_FUNCTIONS as readonly string[]).includes(fn)) throw new ServiceError(`not a function of the service: ${fn}`, null, null);
      const { data, error } = await client.rpc(fn, args);
      if (error) fail(error);
      return data as T;
    },
    bucket(name) {
      if (!(HOSTED_BUCKETS as readonly string[]).includes(name)) throw new ServiceError(`not a bucket of the service: ${name}`, null, null);
      return bucket(name);
    },
    site: {
      async waitlist(email, locale) {
        await site('/api/waitlist', { method: 'POST', body: JSON.stringify({ email, locale, source: 'app' }) }, 'waitlist');
      },
      async deleteAccount(appleAuthorizationCode) {
        await site('/api/delete-account', { method: 'POST', ...(appleAuthorizationCode ? { body: JSON.stringify({ appleAuthorizationCode }) } : {}) }, 'delete-account');
      },
      async connections() {
        const res = await site('/api/mcp-connections', { method: 'GET' }, 'mcp-connections');
        const body = (await res.json().catch(() => ({}))) as { connections?: unknown };
        return Array.isArray(body.connections) ? body.connections : [];
      },
      async disconnect(clientName) {
        await site('/api/mcp-connections', { method: 'DELETE', body: JSON.stringify({ clientName }) }, 'mcp-connections disconnect');
      },
    },
  };
}
