// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { clientOf, signedIn, useStandin } from '../testing/accountStandin';
import { memorySessionStorage, parseAccountSettings, serviceError } from './service';
import { PartStore, verifiedDownload } from './partStore';
import { PartCache } from './partCache';
import { emptyGlobal, encodePart, globalPath, isGlobalPart, partHash } from './parts';
import { CloudError } from './errors';

// Real servers and databases: generous under a loaded machine.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const box = useStandin();

/** Follows the browser's part of a sign-in: the service's and the provider's 302s up to the callback. */
async function followRedirects(url: string): Promise<URL> {
  let at = url;
  for (let i = 0; i < 5; i++) {
    const res = await fetch(at, { redirect: 'manual' });
    const next = res.headers.get('location');
    if (res.status !== 302 || !next) throw new Error(`no redirect (${res.status})`);
    const u = new URL(next, at);
    if (u.pathname === '/auth/callback') return u;
    at = u.toString();
  }
  throw new Error('too many redirects');
}
const CALLBACK = 'http://127.0.0.1:45678/auth/callback';

describe('account settings', () => {
  const ok = { serviceUrl: 'https://svc.example', publicKey: 'k', accountSiteUrl: 'https://site.example/' };
  it.each<[string, unknown, boolean]>([
    ['https addresses', ok, true],
    ['http on loopback', { ...ok, serviceUrl: 'http://127.0.0.1:5555' }, true],
    ['http elsewhere', { ...ok, serviceUrl: 'http://svc.example' }, false],
    ['an address with a user', { ...ok, serviceUrl: 'https://me:pw@svc.example' }, false],
    ['no public key', { ...ok, publicKey: '' }, false],
    ['not an object', [ok], false],
  ])('%s: client %s', (_, value, valid) => {
    expect(parseAccountSettings(JSON.stringify(value)) !== null).toBe(valid);
  });
  it('reads no client from a missing or broken file and trims trailing slashes', () => {
    expect(parseAccountSettings(null)).toBeNull();
    expect(parseAccountSettings('{')).toBeNull();
    expect(parseAccountSettings(JSON.stringify(ok))?.accountSiteUrl).toBe('https://site.example');
  });
});

describe('the client on the stand-in: sign-in', () => {
  it('signs up, signs in and out, and refuses a wrong password', async () => {
    const c = clientOf(box.s);
    const up = await c.signUp('new@example.test', 'secret-1');
    expect(up.signedIn).toBe(true);
    expect(await c.currentUserId()).toBe(up.userId);
    await c.signOut();
    expect(await c.currentUserId()).toBeNull();
    await expect(c.signInWithPassword('new@example.test', 'wrong')).rejects.toMatchObject({ message: 'Invalid login credentials', code: 'invalid_credentials' });
    await c.signInWithPassword('new@example.test', 'secret-1');
    expect((await c.verifiedUser())?.email).toBe('new@example.test');
    await expect(c.signUp('new@example.test', 'secret-1')).rejects.toMatchObject({ code: 'user_already_exists' });
  });

  it('refreshes a token about to expire and ends the session remotely on sign-out', async () => {
    box.s.admin.settings({ tokenLifeS: 30 });
    const { client } = await signedIn(box.s, 'a@example.test');
    // a token of 30 s is within the client's refresh margin: every use refreshes it first
    const first = await client.accessToken();
    const second = await client.accessToken();
    expect(second).not.toBe(first);
    expect(box.s.admin.requests().filter((r) => r.op === 'auth.refresh').map((r) => r.status)).toEqual([200, 200]);
    expect([...box.s.state.refreshTokens.values()].map((t) => t.used)).toEqual([true, true, false]);
    await client.signOut();
    const other = clientOf(box.s);
    expect(await other.currentUserId()).toBeNull();
  });

  it('signs in through the provider with PKCE, and refuses a denied or stolen code', async () => {
    const c = clientOf(box.s);
    const back = await followRedirects(await c.providerSignInUrl('github', CALLBACK));
    const { userId } = await c.exchangeCode(back.searchParams.get('code')!);
    expect(await c.currentUserId()).toBe(userId);

    // a code exchanged by a client with another verifier
    const victim = clientOf(box.s);
    const thief = clientOf(box.s);
    const stolen = (await followRedirects(await victim.providerSignInUrl('google', CALLBACK))).searchParams.get('code')!;
    await thief.providerSignInUrl('google', CALLBACK);
    await expect(thief.exchangeCode(stolen)).rejects.toMatchObject({ code: 'bad_code_verifier' });

    box.s.admin.settings({ providerAllows: false });
    const denied = await followRedirects(await clientOf(box.s).providerSignInUrl('google', CALLBACK));
    expect([denied.searchParams.get('error'), denied.searchParams.has('code')]).toEqual(['access_denied', false]);
  });

  it('sends only to the loopback callback', async () => {
    const url = await clientOf(box.s).providerSignInUrl('google', 'https://evil.example/auth/callback');
    const res = await fetch(url, { redirect: 'manual' });
    expect(res.status).toBe(400);
  });

  it('resets a password through the mailed link and changes it', async () => {
    box.s.admin.addUser('r@example.test', 'old-password');
    const c = clientOf(box.s);
    await c.resetPassword('r@example.test', CALLBACK);
    const [mail] = box.s.admin.mail();
    const back = await followRedirects(mail!.link);
    await c.exchangeCode(back.searchParams.get('code')!);
    await c.changePassword('new-password');
    await c.signOut();
    await expect(c.signInWithPassword('r@example.test', 'old-password')).rejects.toThrow('Invalid login credentials');
    await c.signInWithPassword('r@example.test', 'new-password');
  });

  it('shows and decides a chatbot authorization', async () => {
    const { client, uid } = await signedIn(box.s, 'o@example.test');
    const id = box.s.admin.addAuthorization({ clientName: 'Claude', redirectUri: 'https://claude.example/cb' });
    const details = await client.authorizationDetails(id);
    expect(details).toMatchObject({ authorization_id: id, client: { client_name: 'Claude' }, user: { id: uid } });
    const { redirectUrl } = await client.decideAuthorization(id, true);
    expect(new URL(redirectUrl!).searchParams.has('code')).toBe(true);
    expect(await client.authorizationDetails(id)).toEqual({ redirect_url: redirectUrl });
  });
});

describe('the client on the stand-in: rows, functions, files, site', () => {
  it('keeps each user to its own rows and objects', async () => {
    const a = await signedIn(box.s, 'a@example.test');
    const b = await signedIn(box.s, 'b@example.test');
    const { error } = await a.client.from('profiles').upsert({ user_id: a.uid, display_name: 'A' });
    expect(error).toBeNull();
    box.s.admin.putRow('kb_head', { user_id: a.uid, version: 1, active_tree_id: null, parts: {} });
    const seen = await b.client.from('profiles').select('user_id, display_name');
    expect(seen.data).toEqual([{ user_id: b.uid, display_name: null }]);
    expect(await new PartStore(b.client).readHead(a.uid)).toBeNull();
    const aStore = new PartStore(a.client);
    const bStore = new PartStore(b.client);
    expect(await aStore.upload(`${a.uid}/g-0000000000000000.json.gz`, new Uint8Array([1, 2, 3]))).toBe('created');
    expect(await bStore.download(`${a.uid}/g-0000000000000000.json.gz`)).toBeNull();
    expect(await bStore.list(a.uid)).toEqual([]);
    await expect(bStore.upload(`${a.uid}/g-1111111111111111.json.gz`, new Uint8Array([1]))).rejects.toBeInstanceOf(CloudError);
    await bStore.remove([`${a.uid}/g-0000000000000000.json.gz`]);
    expect(await aStore.download(`${a.uid}/g-0000000000000000.json.gz`)).toEqual(new Uint8Array([1, 2, 3]));
    const { error: sneaky } = await b.client.from('profiles').upsert({ user_id: a.uid, display_name: 'B was here' });
    expect(serviceError(sneaky).code).toBe('42501');
  });

  it('answers the tables with counts, filters and refusals as the client expects', async () => {
    const { client, uid } = await signedIn(box.s, 'a@example.test');
    for (const status of ['pending', 'merged', 'pending']) box.s.admin.addInboxItem(uid, { status });
    const pending = await client.from('ingest_inbox').select('id, status', { count: 'exact' }).eq('status', 'pending').order('created_at', { ascending: false });
    expect([pending.count, pending.data?.length]).toEqual([2, 2]);
    const one = await client.from('ingest_inbox').select('id').eq('status', 'merged').single();
    expect(one.error).toBeNull();
    const none = await client.from('wiki_outline').select('user_id').maybeSingle();
    expect([none.data, none.error]).toEqual([null, null]);
    expect(() => client.from('nope' as never)).toThrow('not a table of the service: nope');
    expect(await client.rpc('signup_open', {})).toBe(true);
    await client.rpc('record_signup_source', { p_ref: 'x', p_referrer_host: null, p_first_seen_at: new Date().toISOString() });
  });

  it('reports a missing head table as no head', async () => {
    const { client, uid } = await signedIn(box.s, 'a@example.test');
    box.s.admin.fault({ op: 'rest.select:kb_head', kind: 'code', code: 'PGRST205' });
    expect(await new PartStore(client).readHead(uid)).toBeNull();
    box.s.admin.fault({ op: 'rest.select:kb_head', kind: 'code', code: 'XX123' });
    await expect(new PartStore(client).readHead(uid)).rejects.toMatchObject({ name: 'CloudError', code: 'XX123' });
  });

  it('calls the account site with the session', async () => {
    const { client, uid } = await signedIn(box.s, 'a@example.test');
    box.s.admin.setConnections(uid, [{ clientName: 'ChatGPT', connected: true }]);
    expect(await client.site.connections()).toEqual([{ clientName: 'ChatGPT', connected: true }]);
    await client.site.disconnect('ChatGPT');
    expect(box.s.admin.connections(uid)).toEqual([{ clientName: 'ChatGPT', connected: false }]);
    await expect(client.site.disconnect('Nobody')).rejects.toThrow('mcp-connections disconnect 404');
    await client.site.waitlist('w@example.test', 'de');
    await client.site.deleteAccount();
    expect(box.s.admin.rows('ingest_inbox')).toEqual([]);
    await expect(clientOf(box.s).site.connections()).rejects.toThrow('mcp-connections 401');
  });

  it('answers preflights only for the program\'s origin and 501 for anything else', async () => {
    const pre = (origin: string) => fetch(`${box.s.serviceUrl}/rest/v1/kb_head`, { method: 'OPTIONS', headers: { origin, 'access-control-request-method': 'GET' } });
    const ok = await pre('varzo://localhost');
    expect([ok.status, ok.headers.get('access-control-allow-origin')]).toEqual([204, 'varzo://localhost']);
    expect((await pre('https://evil.example')).status).toBe(403);
    const odd = await fetch(`${box.s.serviceUrl}/functions/v1/anything`, { method: 'POST' });
    expect(odd.status).toBe(501);
    expect(box.s.admin.unexpected().map((r) => r.path)).toEqual(['/functions/v1/anything']);
    box.s.admin.clearRequests();
  });

  it('serves its admin endpoints only with the admin token', async () => {
    const admin = (path: string, init: RequestInit = {}, token = box.s.adminToken) =>
      fetch(`${box.s.serviceUrl}/__admin${path}`, { ...init, headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' } });
    expect((await admin('/users', {}, 'wrong')).status).toBe(401);
    const made = (await (await admin('/users', { method: 'POST', body: JSON.stringify({ email: 'h@example.test', password: 'pw-123456' }) })).json()) as { id: string };
    await admin('/faults', { method: 'POST', body: JSON.stringify({ op: 'auth.password', kind: 'code', code: 'KB004' }) });
    await expect(clientOf(box.s).signInWithPassword('h@example.test', 'pw-123456')).rejects.toMatchObject({ code: 'KB004' });
    const c = clientOf(box.s);
    await c.signInWithPassword('h@example.test', 'pw-123456');
    expect(await c.currentUserId()).toBe(made.id);
    await admin('/settings', { method: 'PATCH', body: JSON.stringify({ signupOpen: false }) });
    await expect(clientOf(box.s).signUp('n@example.test', 'pw-123456')).rejects.toMatchObject({ code: 'signup_disabled' });
    const log = (await (await admin('/requests')).json()) as { op: string }[];
    expect(log.map((r) => r.op)).toContain('auth.signup');
  });

  it('keeps the session only where the storage seam puts it', async () => {
    const store = memorySessionStorage();
    const { id } = box.s.admin.addUser('k@example.test', 'pw-123456');
    const c = clientOf(box.s, store);
    await c.signInWithPassword('k@example.test', 'pw-123456');
    const again = clientOf(box.s, store);
    expect(await again.currentUserId()).toBe(id);
  });
});

describe('the part store on the stand-in', () => {
  it('uploads create-only, signs, downloads, lists in pages of 100 and removes', async () => {
    const { client, uid } = await signedIn(box.s, 'p@example.test');
    const store = new PartStore(client);
    const path = (i: number) => `${uid}/v/t_0001/${i % 6}-${i.toString(16).padStart(16, '0')}.json.gz`;
    const created = [];
    for (let i = 0; i < 130; i++) created.push(await store.upload(path(i), new Uint8Array([i])));
    expect(new Set(created)).toEqual(new Set(['created']));
    expect(await store.upload(path(0), new Uint8Array([9]))).toBe('exists');
    const listed = await store.list(`${uid}/v/t_0001`);
    expect(listed.length).toBe(130);
    expect(listed.every((e) => !e.isFolder && e.createdAt)).toBe(true);
    expect(await store.list(uid)).toEqual([{ name: 'v', isFolder: true, createdAt: null }]);
    await store.prepareDownloads([path(1), path(2)]);
    const signs = box.s.admin.requests().filter((r) => r.op === 'storage.sign').length;
    expect(await store.download(path(1))).toEqual(new Uint8Array([1]));
    expect(await store.download(path(2), { bustCache: true })).toEqual(new Uint8Array([2]));
    expect(box.s.admin.requests().filter((r) => r.op === 'storage.sign').length).toBe(signs);
    expect(await store.download(`${uid}/g-ffffffffffffffff.json.gz`)).toBeNull();
    await store.remove(listed.slice(0, 100).map((e) => `${uid}/v/t_0001/${e.name}`));
    expect((await store.list(`${uid}/v/t_0001`)).length).toBe(30);
  });

  it('commits with compare-and-swap and names its refusals', async () => {
    const { client, uid } = await signedIn(box.s, 'c@example.test');
    const store = new PartStore(client);
    const g = 'eb7ab95ddeec1264';
    const parts = { format: 1, global: g, volumes: {} };
    await expect(store.commit({ expectedUid: uid, baseVersion: 0, parts, activeTreeId: null, outline: null })).rejects.toMatchObject({ code: 'P0002' });
    await store.upload(`${uid}/g-${g}.json.gz`, new Uint8Array(10));
    expect(await store.commit({ expectedUid: uid, baseVersion: 0, parts, activeTreeId: 't_0001', outline: [{ title: 'A' }] }))
      .toEqual({ ok: true, version: 1, bytesUsed: 10, outlineWritten: true });
    expect(await store.readHead(uid)).toEqual({ version: 1, active_tree_id: 't_0001', parts });
    expect(await store.commit({ expectedUid: uid, baseVersion: 0, parts, activeTreeId: null, outline: null })).toEqual({ ok: false, conflict: true, version: 1 });
    await expect(store.commit({ expectedUid: 'someone-else', baseVersion: 1, parts, activeTreeId: null, outline: null })).rejects.toMatchObject({ code: 'KB001' });
    await expect(store.remove([`${uid}/g-${g}.json.gz`])).rejects.toMatchObject({ code: 'KB002' });
    box.s.admin.settings({ caps: { headBytes: 5 } as never });
    await expect(store.commit({ expectedUid: uid, baseVersion: 1, parts, activeTreeId: null, outline: null }))
      .rejects.toMatchObject({ code: '54000', message: 'kb_commit: kb_commit: parts total of 10 bytes exceeds the 5 byte cap (code: 54000)' });
  });

  it('downloads a part verified: again with a fresh address after corrupt bytes, corrupt or missing after three tries', async () => {
    const { client, uid } = await signedIn(box.s, 'v@example.test');
    const store = new PartStore(client);
    const part = { ...emptyGlobal(), sources: [{ id: 's_0001_aaaa', importedAt: '2026-07-14T08:00:00.000Z', summaryMd: 'x', updatedAt: '2026-07-14T08:00:00.000Z' }] };
    const hash = await partHash(part);
    const path = globalPath(uid, hash);
    await store.upload(path, await encodePart(JSON.stringify(part)));
    const cache = new PartCache();
    box.s.admin.fault({ op: 'storage.download', kind: 'corrupt' });
    expect(await verifiedDownload(store, cache, path, hash, isGlobalPart)).toEqual(part);
    expect(cache.get(path)).toBe(JSON.stringify(part));
    // from the cache now: no request
    const before = box.s.admin.requests().length;
    expect(await verifiedDownload(store, cache, path, hash, isGlobalPart)).toEqual(part);
    expect(box.s.admin.requests().length).toBe(before);

    box.s.admin.fault({ op: 'storage.download', kind: 'corrupt', times: 3 });
    await expect(verifiedDownload(store, new PartCache(), path, hash, isGlobalPart)).rejects.toMatchObject({ name: 'ShardCorruptError', path });
    const other = '0123456789abcdef';
    await expect(verifiedDownload(store, new PartCache(), path, other, isGlobalPart)).rejects.toMatchObject({ name: 'ShardCorruptError', message: `shard sync: ${path} is corrupt (part content hashes to ${hash}, expected ${other})` });
    box.s.admin.deleteObject(path);
    await expect(verifiedDownload(store, new PartCache(), path, hash, isGlobalPart)).rejects.toMatchObject({ name: 'ShardMissingError', paths: [path], phase: 'download' });
  });
});
