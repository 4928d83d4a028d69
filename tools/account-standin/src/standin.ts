/**
 * The loopback stand-in of the hosted account service and its account site: in memory, on
 * 127.0.0.1 with ports of the system's choice. It answers what the program's client sends and
 * nothing else: any other request gets 501 and is kept in the request log as unexpected.
 */
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { randomUUID } from 'node:crypto';
import { Auth } from './auth';
import { kbCommit } from './commit';
import { Dropped, Refusal, errorAnswer, json, type Answer, type Ctx, type Family } from './http';
import { Tokens } from './jwt';
import { Rest } from './rest';
import { Storage } from './storage';
import { StandinState, TABLES, token, type Fault, type LoggedRequest, type Row, type Settings } from './state';

export const ALLOWED_ORIGIN = 'varzo://localhost';

export interface StandinInfo {
  serviceUrl: string;
  publicKey: string;
  accountSiteUrl: string;
  adminToken: string;
}

export interface Connection { clientName: string; connected: boolean; lastActiveAt?: string }

export interface Standin extends StandinInfo {
  state: StandinState;
  /** what the admin endpoints offer, for tests in the same process */
  admin: Admin;
  close(): Promise<void>;
}

export interface Admin {
  addUser(email: string, password: string): { id: string; email: string };
  rows(table: string): Row[];
  putRow(table: string, row: Row): Row;
  objects(prefix?: string, bucket?: string): { path: string; size: number; createdAt: string; contentType: string; cacheControl: string }[];
  /** replaces an object's bytes, or backdates it */
  setObject(path: string, change: { bytes?: Uint8Array; createdAt?: string }, bucket?: string): void;
  deleteObject(path: string, bucket?: string): void;
  addInboxItem(userId: string, item: Row): Row;
  addAuthorization(a: { clientName: string; redirectUri: string; scope?: string }): string;
  mail(): StandinState['mail'];
  settings(change?: Partial<Settings>): Settings;
  fault(f: Fault): void;
  clearFaults(): void;
  /** lets every held request go on */
  release(): number;
  requests(): LoggedRequest[];
  /** requests the stand-in did not expect (answered 501) */
  unexpected(): LoggedRequest[];
  clearRequests(): void;
  setConnections(userId: string, list: Connection[]): void;
  connections(userId: string): Connection[];
}

function readBody(req: IncomingMessage): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => resolve(new Uint8Array(Buffer.concat(chunks))));
    req.on('error', reject);
  });
}

function encode(answer: Answer): { bytes: Uint8Array | null; type: string | null } {
  const b = answer.body;
  if (b === undefined) return { bytes: null, type: null };
  if (b instanceof Uint8Array) return { bytes: b, type: null };
  return { bytes: new TextEncoder().encode(JSON.stringify(b)), type: 'application/json; charset=utf-8' };
}

const sleep = (ms: number) => (ms > 0 ? new Promise((r) => setTimeout(r, ms)) : Promise.resolve());

async function listen(server: Server): Promise<string> {
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
}

export async function startStandin(initial: Partial<Settings> = {}): Promise<Standin> {
  const state = new StandinState();
  Object.assign(state.settings, initial);
  const tokens = new Tokens(state);
  const auth = new Auth(tokens);
  const rest = new Rest(kbCommit);
  const storage = new Storage();
  const publicKey = `sb_publishable_${token(18)}`;
  const adminToken = token(24);
  const connections = new Map<string, Connection[]>();
  let serviceUrl = '';

  const admin: Admin = {
    addUser: (email, password) => {
      const u = state.addUser(email, password);
      return { id: u.id, email: u.email };
    },
    rows: (table) => state.table(table).map((r) => structuredClone(r)),
    putRow: (table, row) => {
      const r = { ...row };
      state.table(table).push(r);
      return r;
    },
    objects: (prefix = '', bucket = 'backups') => [...state.objects.get(bucket)!]
      .filter(([p]) => p.startsWith(prefix))
      .map(([path, o]) => ({ path, size: o.bytes.length, createdAt: o.createdAt, contentType: o.contentType, cacheControl: o.cacheControl }))
      .sort((a, b) => (a.path < b.path ? -1 : 1)),
    setObject: (path, change, bucket = 'backups') => {
      const o = state.objects.get(bucket)!.get(path);
      if (!o) throw new Error(`no object ${path}`);
      if (change.bytes) o.bytes = change.bytes;
      if (change.createdAt) o.createdAt = change.createdAt;
    },
    deleteObject: (path, bucket = 'backups') => void state.objects.get(bucket)!.delete(path),
    addInboxItem: (userId, item) => admin.putRow('ingest_inbox', {
      id: randomUUID(), user_id: userId, source: 'chatgpt', payload: {}, created_at: state.nowIso(), original_payload: null,
      consumed_at: null, status: 'pending', superseded_by: null, ...item,
    }),
    addAuthorization: ({ clientName, redirectUri, scope = 'openid email' }) => {
      const id = randomUUID();
      state.authorizations.set(id, { id, clientId: randomUUID(), clientName, redirectUri, scope, userId: null, decision: null });
      return id;
    },
    mail: () => [...state.mail],
    settings: (change) => {
      if (change) {
        const { caps, link, ...rest } = change;
        Object.assign(state.settings, rest);
        if (caps) Object.assign(state.settings.caps, caps);
        if (link) Object.assign(state.settings.link, link);
      }
      return structuredClone(state.settings);
    },
    fault: (f) => void state.faults.push({ ...f }),
    clearFaults: () => void (state.faults = []),
    release: () => {
      const held = state.held.splice(0);
      for (const go of held) go();
      return held.length;
    },
    requests: () => [...state.requests],
    unexpected: () => state.requests.filter((r) => r.status === 501),
    clearRequests: () => void (state.requests = []),
    setConnections: (userId, list) => void connections.set(userId, list.map((c) => ({ ...c }))),
    connections: (userId) => (connections.get(userId) ?? []).map((c) => ({ ...c })),
  };

  async function adminRoute(ctx: Ctx, rest: string): Promise<Answer | null> {
    if (String(ctx.headers.authorization ?? '') !== `Bearer ${adminToken}`) return errorAnswer('admin', 401, 'unauthorized', 'admin token required');
    const body = ctx.raw.length ? ctx.json<Record<string, unknown>>() : {};
    const m = ctx.method;
    let r: RegExpExecArray | null;
    if (rest === '/users' && m === 'POST') return json(200, admin.addUser(String(body.email), String(body.password)));
    if (rest === '/users' && m === 'GET') return json(200, [...state.users.values()].map((u) => ({ id: u.id, email: u.email, createdAt: u.createdAt })));
    if ((r = /^\/rows\/([a-z_]+)$/.exec(rest)) && (TABLES as readonly string[]).includes(r[1]!)) {
      if (m === 'GET') return json(200, admin.rows(r[1]!));
      if (m === 'POST') return json(200, admin.putRow(r[1]!, body));
    }
    if (rest === '/objects' && m === 'GET') return json(200, admin.objects(ctx.query.get('prefix') ?? '', ctx.query.get('bucket') ?? 'backups'));
    if (rest === '/objects' && m === 'PATCH') {
      admin.setObject(String(body.path), {
        ...(typeof body.base64 === 'string' ? { bytes: new Uint8Array(Buffer.from(body.base64, 'base64')) } : {}),
        ...(typeof body.createdAt === 'string' ? { createdAt: body.createdAt } : {}),
      });
      return json(200, {});
    }
    if (rest === '/objects' && m === 'DELETE') return json(200, admin.deleteObject(String(body.path)) ?? {});
    if (rest === '/inbox' && m === 'POST') return json(200, admin.addInboxItem(String(body.user_id), body));
    if (rest === '/authorizations' && m === 'POST') {
      return json(200, { id: admin.addAuthorization({ clientName: String(body.clientName), redirectUri: String(body.redirectUri), ...(body.scope ? { scope: String(body.scope) } : {}) }) });
    }
    if (rest === '/authorizations' && m === 'GET') return json(200, [...state.authorizations.values()]);
    if (rest === '/mail' && m === 'GET') return json(200, admin.mail());
    if (rest === '/settings' && (m === 'GET' || m === 'PATCH')) return json(200, admin.settings(m === 'PATCH' ? body as Partial<Settings> : undefined));
    if (rest === '/faults' && m === 'POST') return json(200, admin.fault(body as unknown as Fault) ?? {});
    if (rest === '/faults' && m === 'DELETE') return json(200, admin.clearFaults() ?? {});
    if (rest === '/release' && m === 'POST') return json(200, { released: admin.release() });
    if (rest === '/requests' && m === 'GET') return json(200, admin.requests());
    if (rest === '/requests' && m === 'DELETE') return json(200, admin.clearRequests() ?? {});
    if (rest === '/connections' && m === 'POST') return json(200, admin.setConnections(String(body.userId), body.connections as Connection[]) ?? {});
    return null;
  }

  async function service(ctx: Ctx): Promise<{ family: Family; answer: Answer | null }> {
    const p = ctx.path;
    const signedDownload = ctx.method === 'GET' && p.startsWith('/storage/v1/object/sign/');
    const family: Family = p.startsWith('/auth/') ? 'auth' : p.startsWith('/rest/') ? 'rest' : p.startsWith('/storage/') ? 'storage' : 'admin';
    if (p.startsWith('/__admin/')) return { family, answer: await adminRoute(ctx, p.slice('/__admin'.length)) };
    const verifiedPrefix = ['/auth/v1/', '/rest/v1/', '/storage/v1/'].find((x) => p.startsWith(x));
    if (!verifiedPrefix) return { family, answer: null };
    const browserStep = ctx.method === 'GET' && ['/auth/v1/authorize', '/auth/v1/provider', '/auth/v1/verify'].includes(p);
    if (!signedDownload && !browserStep && ctx.headers.apikey !== publicKey) {
      return { family, answer: json(401, { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' }) };
    }
    const bearer = String(ctx.headers.authorization ?? '').replace(/^Bearer /, '');
    const who = bearer && bearer !== publicKey ? await tokens.verify(bearer) : null;
    if (bearer && bearer !== publicKey && !who && !p.startsWith('/auth/v1/logout')) {
      return { family, answer: errorAnswer(family, family === 'auth' ? 403 : 401, family === 'rest' ? 'PGRST301' : 'bad_jwt', 'JWT expired or invalid') };
    }
    ctx.userId = who?.userId ?? null;
    const rest = p.slice(verifiedPrefix.length - 1);
    if (family === 'auth') return { family, answer: await auth.route(ctx, rest) };
    if (family === 'rest') return { family, answer: await rest_(ctx, rest) };
    return { family, answer: await storage.route(ctx, rest) };
  }
  const rest_ = (ctx: Ctx, path: string) => rest.route(ctx, path);

  async function site(ctx: Ctx): Promise<Answer | null> {
    const bearer = String(ctx.headers.authorization ?? '').replace(/^Bearer /, '');
    const who = bearer ? await tokens.verify(bearer) : null;
    if (ctx.path === '/api/waitlist' && ctx.method === 'POST') {
      ctx.op = 'site.waitlist';
      const { email } = ctx.json<{ email?: string }>();
      if (typeof email !== 'string' || !email.includes('@')) return json(400, { error: 'invalid email' });
      state.mail.push({ to: email, kind: 'signup', link: '', at: state.nowIso() });
      return json(200, { ok: true });
    }
    if (ctx.path === '/api/delete-account' && ctx.method === 'POST') {
      ctx.op = 'site.delete-account';
      if (!who) return json(401, { error: 'not signed in' });
      state.users.delete(who.userId);
      for (const t of TABLES) state.rows.set(t, state.table(t).filter((r) => r.user_id !== who.userId));
      for (const [, objects] of state.objects) for (const p of [...objects.keys()]) if (p.startsWith(`${who.userId}/`)) objects.delete(p);
      return json(200, { ok: true });
    }
    if (ctx.path === '/api/mcp-connections') {
      ctx.op = 'site.mcp-connections';
      if (!who) return json(401, { error: 'not signed in' });
      if (ctx.method === 'GET') return json(200, { connections: admin.connections(who.userId) });
      if (ctx.method === 'DELETE') {
        const { clientName } = ctx.json<{ clientName?: string }>();
        const list = connections.get(who.userId) ?? [];
        const c = list.find((x) => x.clientName === clientName);
        if (!c) return json(404, { error: 'no such connection' });
        c.connected = false;
        return json(200, { ok: true });
      }
    }
    return null;
  }

  function handler(kind: 'service' | 'site') {
    return async (req: IncomingMessage, res: ServerResponse) => {
      const raw = await readBody(req);
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      const origin = req.headers.origin;
      const cors: Record<string, string> = origin === ALLOWED_ORIGIN
        ? { 'access-control-allow-origin': origin, 'access-control-expose-headers': 'content-range, x-supabase-api-version', vary: 'Origin' }
        : {};
      const ctx: Ctx = {
        state, method: req.method ?? 'GET', path: url.pathname, query: url.searchParams, headers: req.headers, raw,
        serviceUrl, userId: null, op: `${kind}:${req.method} ${url.pathname}`,
        json<T>() {
          if (raw.length === 0) return {} as T;
          try {
            return JSON.parse(new TextDecoder().decode(raw)) as T;
          } catch {
            throw new Refusal(json(400, { message: 'request body is not JSON' }));
          }
        },
      };
      let answer: Answer;
      let family: Family = kind === 'site' ? 'site' : 'admin';
      try {
        if (ctx.method === 'OPTIONS') {
          answer = {
            status: origin === ALLOWED_ORIGIN ? 204 : 403,
            headers: origin === ALLOWED_ORIGIN ? {
              'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS',
              'access-control-allow-headers': String(req.headers['access-control-request-headers'] ?? 'authorization, apikey, content-type'),
              'access-control-max-age': '600',
            } : {},
          };
        } else if (kind === 'site') {
          answer = (await site(ctx)) ?? json(501, { error: 'not_implemented', message: `${ctx.method} ${ctx.path} is not part of the stand-in` });
        } else {
          const out = await service(ctx);
          family = out.family;
          answer = out.answer ?? errorAnswer(family, 501, 'not_implemented', `${ctx.method} ${ctx.path} is not part of the stand-in`);
        }
      } catch (e) {
        if (e instanceof Dropped) {
          state.requests.push({ method: ctx.method, path: ctx.path, op: ctx.op, status: 0, userId: ctx.userId, bytesIn: raw.length, bytesOut: 0 });
          req.socket.destroy();
          return;
        }
        answer = e instanceof Refusal ? e.answer : errorAnswer(family, 500, 'internal', (e as Error).message);
      }
      const { bytes, type } = encode(answer);
      const link = state.settings.link;
      if (kind === 'service' && (link.requestDelayMs > 0 || link.bitsPerSecond > 0)) {
        const size = raw.length + (bytes?.length ?? 0);
        await sleep(link.requestDelayMs + (link.bitsPerSecond > 0 ? (size * 8 * 1000) / link.bitsPerSecond : 0));
      }
      state.requests.push({ method: ctx.method, path: ctx.path, op: ctx.op, status: answer.status, userId: ctx.userId, bytesIn: raw.length, bytesOut: bytes?.length ?? 0 });
      const headers = { ...cors, ...(type ? { 'content-type': type } : {}), ...(answer.headers ?? {}) };
      res.writeHead(answer.status, headers);
      res.end(bytes ? Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength) : undefined);
    };
  }

  const serviceServer = createServer(handler('service'));
  const siteServer = createServer(handler('site'));
  serviceUrl = await listen(serviceServer);
  const accountSiteUrl = await listen(siteServer);
  return {
    serviceUrl, publicKey, accountSiteUrl, adminToken, state, admin,
    async close() {
      admin.release();
      await Promise.all([serviceServer, siteServer].map((s) => new Promise<void>((resolve) => {
        s.closeAllConnections();
        s.close(() => resolve());
      })));
    },
  };
}
