/**
 * A program home for sync tests: its own database and wiki folder (DesktopRepository over the SQL
 * target), local storage, WikiStore and a client of the account service stand-in.
 */
import type { Node } from '../records';
import { createWiki, type Wiki } from '../store';
import { memoryStorage, type KeyValueStorage } from '../memory/storage';
import { createDesktopHarness, type DesktopHarness } from './desktopHarness';
import type { DesktopRepository } from '../repository/desktopRepository';
import { settingsOf, type StandinInfo } from './accountStandin';
import { createHostedClient, memorySessionStorage, type HostedClient, type SessionStorage } from '../sync/service';
import { openWindowDb } from '../../shared/testing/sqlTarget';
import type { SqlDatabase } from '../../shared/sqlDatabase';
import { PartStore } from '../sync/partStore';
import { createShardSync } from '../sync/syncContext';
import { readSlice } from '../sync/slice';
import { canonicalDocument, type KnowledgeBaseExport } from '../sync/normalForm';
import { createHostedInbox } from '../sync/hostedInbox';
import { hostedCommunity } from '../community/hosted';
import type { CheckWorkerMaker } from '../sync/checkWorkers';
import { nodeCheckWorkers } from './nodeCheckWorkers';
import { nodePushWorkers } from './nodePushWorkers';
import type { EncodeWorkerMaker } from '../sync/pushWorkers';

const quiet = { warn() {}, error() {} };

/** A stand-in the homes sign in to: in this process, or another one reached through its admin endpoints. */
export interface HomeStandin extends StandinInfo {
  admin: { addUser(email: string, password: string): { id: string } | Promise<{ id: string }> };
}

export interface Home {
  h: DesktopHarness;
  repo: DesktopRepository;
  wiki: Wiki;
  client: HostedClient;
  cloud: PartStore;
  storage: KeyValueStorage;
  sync: ReturnType<typeof createShardSync>;
  uid: string;
  /** the whole local knowledge base, canonical */
  document(): Promise<KnowledgeBaseExport>;
  /** a page written through the Repository, then read into the store */
  writePage(node: Node): Promise<void>;
  /** the device discarded and opened again over the same files, storage and session */
  reopen(options?: HomeOptions): Promise<Home>;
  dispose(): Promise<void>;
}

export interface HomeOptions {
  clock?: () => number;
  /** every request of the home goes through it */
  fetch?: typeof fetch;
  /** wraps the home's database connection */
  wrapDb?: (db: SqlDatabase) => SqlDatabase;
  /** the store gets the community shelf and the hosted inbox over the home's client, and repairs community ids after a pull */
  community?: boolean;
  /** the part check workers: worker threads as the program's workers by default, null for checks on the page's thread */
  checkWorkers?: CheckWorkerMaker | null;
  /** the push workers: worker threads as the program's workers by default, null for the page's thread */
  pushWorkers?: EncodeWorkerMaker | null;
}

async function open(s: HomeStandin, uid: string, h: DesktopHarness, storage: KeyValueStorage, session: SessionStorage, o: HomeOptions): Promise<Home> {
  const now = o.clock ?? Date.now;
  const client = createHostedClient(settingsOf(s), { storage: session, ...(o.fetch ? { fetch: o.fetch } : {}) });
  const repo = h.window('main', {
    now,
    ...(o.wrapDb ? { openDatabase: async () => o.wrapDb!(await openWindowDb(h.target)) } : {}),
  });
  const wiki = createWiki({ repository: repo, storage, now, log: quiet });
  await wiki.hydrate();
  if (o.community) {
    const shelf = hostedCommunity(client, o.fetch ? { fetch: o.fetch } : {});
    const inbox = createHostedInbox(client);
    wiki.configureCommunity({ community: () => shelf });
    wiki.configureFiling({ hosted: () => inbox, userId: () => uid });
  }
  const cloud = new PartStore(client, { now, ...(o.fetch ? { fetch: o.fetch } : {}) });
  const checkWorkers = o.checkWorkers === undefined ? await nodeCheckWorkers() : o.checkWorkers;
  const pushWorkers = o.pushWorkers === undefined ? await nodePushWorkers() : o.pushWorkers;
  const sync = createShardSync({
    uid, cloud, repository: () => repo, store: wiki, storage, now, log: quiet, checkWorkers, pushWorkers, ...(o.community ? { afterPull: () => wiki.reconcilePublishedVolumes() } : {}),
  });
  const home: Home = {
    h, repo, wiki, client, cloud, storage, sync, uid,
    document: async () => canonicalDocument(await readSlice(repo, { everything: true, stats: 'all' }, quiet)),
    writePage: async (node) => {
      await repo.upsertNode(node);
      await wiki.hydrate();
    },
    reopen: async (next = o) => {
      sync.dispose();
      return open(s, uid, h, storage, session, next);
    },
    dispose: async () => {
      sync.dispose();
      await h.dispose();
    },
  };
  return home;
}

/** A new home signed in to `email` (the account is made when missing). */
export async function createHome(s: HomeStandin, email: string, o: HomeOptions = {}): Promise<Home> {
  const { id } = await s.admin.addUser(email, 'home-password');
  const session = memorySessionStorage();
  await createHostedClient(settingsOf(s), { storage: session }).signInWithPassword(email, 'home-password');
  const h = await createDesktopHarness();
  return open(s, id, h, memoryStorage(), session, o);
}
