/** The loopback stand-in of the hosted account service, started in this process, and clients of it. */
import { afterEach, beforeEach, expect } from 'vitest';
import { startStandin, type Standin, type StandinInfo } from '../../../../tools/account-standin/src/standin';
import type { Settings } from '../../../../tools/account-standin/src/state';
import { createHostedClient, memorySessionStorage, type AccountSettings, type HostedClient, type SessionStorage } from '../sync/service';

export type { Standin, StandinInfo };

export function settingsOf(s: StandinInfo): AccountSettings {
  return {
    serviceUrl: s.serviceUrl, publicKey: s.publicKey, accountSiteUrl: s.accountSiteUrl, makerSiteUrl: '', chatgptAppUrl: '', developerAccounts: [],
  };
}

export function clientOf(s: Standin, storage: SessionStorage = memorySessionStorage()): HostedClient {
  return createHostedClient(settingsOf(s), { storage });
}

/** A fresh stand-in per test; every test fails when the client sent anything the stand-in did not expect. */
export function useStandin(settings: Partial<Settings> = {}): { s: Standin } {
  const box = {} as { s: Standin };
  beforeEach(async () => {
    box.s = await startStandin(settings);
  });
  afterEach(async () => {
    const unexpected = box.s.admin.unexpected();
    await box.s.close();
    expect(unexpected, 'requests the stand-in does not answer').toEqual([]);
  });
  return box;
}

/** A signed-in client of a new account. */
export async function signedIn(s: Standin, email: string, password = 'correct horse'): Promise<{ client: HostedClient; uid: string }> {
  const { id } = s.admin.addUser(email, password);
  const client = clientOf(s);
  await client.signInWithPassword(email, password);
  return { client, uid: id };
}
