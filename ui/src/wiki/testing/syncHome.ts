/**
 * A program home for sync tests: its own database and wiki folder (DesktopRepository over the SQL
 * target), local storage, WikiStore and a client of the account service stand-in.
 */
import type { Node } from '../records';
import { createWiki, type Wiki } from '../store';
import { memoryStorage, type KeyValueStorage } from '../memory/storage';
import { createDesktopHarness, type DesktopHarness } from './desktopHarness';
import type { DesktopRepository } from '../repository/desktopRepository';
import { clientOf, type Standin } from './accountStandin';
import type { HostedClient } from '../sync/service';
import { PartStore } from '../sync/partStore';
import { createShardSync } from '../sync/syncContext';
import { readSlice } from '../sync/slice';
import { canonicalDocument, type KnowledgeBaseExport } from '../sync/normalForm';

const quiet = { warn() {}, error() {} };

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
  /** the device discarded and opened again over the same files and storage */
  reopen(): Promise<Home>;
  dispose(): Promise<void>;
}

export interface HomeOptions {
  clock?: () => number;
  /** wraps the part store (to drop requests) */
  wrapCloud?: (cloud: PartStore) => PartStore;
}

async function open(s: Standin, uid: string, h: DesktopHarness, storage: KeyValueStorage, client: HostedClient, o: HomeOptions): Promise<Home> {
  const now = o.clock ?? Date.now;
  const repo = h.window('main', { now });
  const wiki = createWiki({ repository: repo, storage, now, log: quiet });
  await wiki.hydrate();
  const base = new PartStore(client, { now });
  const cloud = o.wrapCloud ? o.wrapCloud(base) : base;
  const sync = createShardSync({ uid, cloud, repository: () => repo, store: wiki, storage, now, log: quiet });
  const home: Home = {
    h, repo, wiki, client, cloud, storage, sync, uid,
    document: async () => canonicalDocument(await readSlice(repo, { everything: true, stats: 'all' }, quiet)),
    writePage: async (node) => {
      await repo.upsertNode(node);
      await wiki.hydrate();
    },
    reopen: async () => {
      sync.dispose();
      return open(s, uid, h, storage, client, o);
    },
    dispose: async () => {
      sync.dispose();
      await h.dispose();
    },
  };
  return home;
}

/** A new home signed in to `email` (the account is made when missing). */
export async function createHome(s: Standin, email: string, o: HomeOptions = {}): Promise<Home> {
  const { id } = s.admin.addUser(email, 'home-password');
  const client = clientOf(s);
  await client.signInWithPassword(email, 'home-password');
  const h = await createDesktopHarness();
  return open(s, id, h, memoryStorage(), client, o);
}
