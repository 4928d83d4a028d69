// @vitest-environment node
// The window's account settings: read once from the configuration folder, no client without them.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: { cmd: string; args: unknown }[] = [];
let answer: () => unknown = () => null;
vi.mock('../desktop/transport', () => ({
  invoke: vi.fn(async (cmd: string, args: unknown) => {
    calls.push({ cmd, args });
    return answer();
  }),
}));

const settings = { serviceUrl: 'http://127.0.0.1:5999', publicKey: 'pk', accountSiteUrl: 'https://site.example/' };

async function freshWindow() {
  vi.resetModules();
  const account = await import('./account');
  const configured: Record<string, unknown>[] = [];
  const community: Record<string, unknown>[] = [];
  const wiki = {
    configureFiling: (d: Record<string, unknown>) => void configured.push(d), configureCommunity: (d: Record<string, unknown>) => void community.push(d),
    get: () => ({ user: { id: 'u7' } }),
  };
  return { ...account, configured, community, wiki: wiki as unknown as Parameters<typeof account.connectAccount>[0] };
}

beforeEach(() => {
  calls.length = 0;
});

describe('account settings per window', () => {
  it('reads account.json of the configuration folder once and makes the client and the hosted inbox', async () => {
    answer = () => JSON.stringify(settings);
    const w = await freshWindow();
    const client = await w.connectAccount(w.wiki);
    expect(client?.settings).toMatchObject({ serviceUrl: 'http://127.0.0.1:5999', accountSiteUrl: 'https://site.example' });
    expect(await w.accountClient()).toBe(client);
    expect(calls).toEqual([{ cmd: 'plugin:fs|read_text_file', args: { path: 'account.json', options: { baseDir: 13 } } }]);
    expect(w.configured).toHaveLength(1);
    const deps = w.configured[0] as { hosted: () => { claimRow: unknown }; userId: () => string | null };
    expect(typeof deps.hosted().claimRow).toBe('function');
    expect(deps.userId()).toBe('u7');
    const shelf = w.community[0] as { community: () => { recordImport: unknown }; communitySite: () => string | null };
    expect(typeof shelf.community().recordImport).toBe('function');
    expect(shelf.communitySite()).toBeNull();
  });

  it.each<[string, () => unknown]>([
    ['missing', () => Promise.reject('failed to open file: No such file or directory (os error 2)')],
    ['not JSON', () => '{ serviceUrl'],
    ['plain http to another machine', () => JSON.stringify({ ...settings, serviceUrl: 'http://svc.example' })],
  ])('a file that is %s gives no client and leaves the inbox local', async (_, a) => {
    answer = a;
    const w = await freshWindow();
    expect(await w.connectAccount(w.wiki)).toBeNull();
    expect(w.configured).toEqual([]);
    expect(w.community).toEqual([]);
    expect(calls).toHaveLength(1);
  });
});

describe('the connect card of the empty inbox', () => {
  it('takes the addresses from the settings and asks the account for connected chatbots', async () => {
    answer = () => JSON.stringify({ ...settings, makerSiteUrl: 'https://maker.example/', chatgptAppUrl: 'https://chat.example/apps/v' });
    const w = await freshWindow();
    await w.connectAccount(w.wiki);
    const deps = w.configured[0] as { siteLinks: () => unknown };
    expect(deps.siteLinks()).toEqual({ makerSiteUrl: 'https://maker.example', chatgptAppUrl: 'https://chat.example/apps/v' });
    expect((w.community[0] as { communitySite: () => string | null }).communitySite()).toBe('https://maker.example');
    const client = (list: unknown[], token: string | null = 't') => ({ accessToken: async () => token, site: { connections: async () => list } }) as never;
    expect(await w.chatbotConnection(client([{ clientName: 'ChatGPT', connected: false }, { clientName: 'Claude', connected: true }]))).toBe('connected');
    expect(await w.chatbotConnection(client([{ clientName: 'ChatGPT', connected: false }]))).toBe('none');
    expect(await w.chatbotConnection(client([{ clientName: 'Claude', connected: true }], null))).toBe('none');
  });
});
