// The window's client of the hosted account. `account.json` is read once per window; when it is
// missing or invalid the window has no client and the wiki works without an account. The client
// and its engine load only when the file names a service.
import { readAccountFile } from '../desktop/account';
import { userIdOf } from '../wiki/sync/keys';
import type { HostedClient } from '../wiki/sync/service';
import { wikiStore, type Wiki } from '../wiki/store';

let client: Promise<HostedClient | null> | null = null;

async function makeClient(): Promise<HostedClient | null> {
  const text = await readAccountFile();
  if (text === null) return null;
  const { createHostedClient, parseAccountSettings } = await import('../wiki/sync/service');
  const settings = parseAccountSettings(text);
  if (!settings) {
    console.warn('[account] account.json names no usable service; the wiki works without an account');
    return null;
  }
  return createHostedClient(settings);
}

/** This window's client, or null without usable account settings. */
export function accountClient(): Promise<HostedClient | null> {
  client ??= makeClient().catch((e) => {
    console.warn('[account] no client of the account service', e);
    return null;
  });
  return client;
}

/** Hands the hosted inbox and the community shelf to the window's store once the client exists. */
export async function connectAccount(wiki: Wiki = wikiStore): Promise<HostedClient | null> {
  const c = await accountClient();
  if (!c) return null;
  const [{ createHostedInbox }, { hostedCommunity }] = await Promise.all([import('../wiki/sync/hostedInbox'), import('../wiki/community/hosted')]);
  const inbox = createHostedInbox(c);
  const community = hostedCommunity(c);
  wiki.configureCommunity({ community: () => community, communitySite: () => c.settings.makerSiteUrl || null });
  wiki.configureFiling({
    hosted: () => inbox,
    userId: () => userIdOf(wiki.get().user),
    siteLinks: () => ({ makerSiteUrl: c.settings.makerSiteUrl, chatgptAppUrl: c.settings.chatgptAppUrl }),
    chatbotConnection: () => chatbotConnection(c),
  });
  return c;
}

/** "connected" when a chatbot connection of the account is connected; "none" without a session. */
export async function chatbotConnection(c: Pick<HostedClient, 'accessToken' | 'site'>): Promise<'connected' | 'none'> {
  if (!(await c.accessToken())) return 'none';
  const list = await c.site.connections();
  return list.some((x) => !!x && typeof x === 'object' && (x as { connected?: unknown }).connected === true) ? 'connected' : 'none';
}
