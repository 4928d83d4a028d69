// The community volumes' store operations: publishing and unpublishing a volume, repairing the
// community ids after a sync, and importing a published volume into a new active volume.
import type { Node, Quiz, Translation, Tree } from '../records';
import type { WikiCore } from '../store/wikiStore';
import type { InboxItem } from '../filing/inboxCore';
import { normaliseQuizzes, numberQuizzes } from '../filing/reader';
import { NEW_PAGE_MEMORY } from '../memory/model';
import { newId } from '../pages/ids';
import { normaliseLanguageCode } from '../pages/languages';
import { volumeOf } from '../store/volumes';
import { isStarterPage } from '../contents/starter/starter';
import { publishVolume } from './publish';
import { siteLink } from '../filing/items';
import type { CommunityService } from './service';
import { ACTIVE_VOLUME_CAP } from '../contents/volumeCap';
import {
  buildVolumeSnapshot, checkedSnapshotPages, publishSizeLimit, snapshotCategories, type VolumeSnapshot,
} from './snapshot';

export interface CommunityDeps {
  community?: () => CommunityService | null;
  pushNow?: () => Promise<void>;
  chatbotHosts?: readonly string[];
  /** The community site's address, whose account page lists the user's published volumes. */
  communitySite?: () => string | null;
  uuid?: () => string;
}

export interface CommunityHooks {
  withPendingVolume<T>(id: string, fn: () => Promise<T>): Promise<T>;
  reloadTree(id: string): Promise<void>;
  resolveImportedItem(item: InboxItem): Promise<void>;
}

export interface PublishDetails {
  title: string;
  description: string;
  language: string;
  tags: string[];
  authorName: string | null;
  discipline?: string | null;
}

export class ImportError extends Error {
  constructor(readonly code: 'import_signin_required' | 'import_download_failed' | 'import_too_large') {
    super(code);
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function communityActions(core: WikiCore, hooks: CommunityHooks, deps: CommunityDeps = {}) {
  const { get, set, log, stampNow } = core;
  const repo = () => core.currentRepository();
  const client = () => deps.community?.() ?? null;
  const push = () => deps.pushNow?.().catch(() => {});

  async function signedIn(): Promise<{ c: CommunityService; user: string } | null> {
    const c = client();
    if (!c) return null;
    const user = await c.userId().catch(() => null);
    return user ? { c, user } : null;
  }

  async function writeVolume(tree: Tree) {
    set((s) => ({ trees: s.trees.map((t) => (t.id === tree.id ? tree : t)) }));
    await repo().upsertTree(tree);
  }

  /** The volume's live pages with bodies and their records. */
  async function loadedVolume(id: string) {
    await core.ensureVolumeLoaded(id);
    const s = get();
    const pages = s.nodes.filter((n) => volumeOf(n) === id);
    const ids = new Set(pages.map((n) => n.id));
    return { pages, quizzes: s.quizzes.filter((q) => ids.has(q.nodeId)), translations: s.translations.filter((t) => ids.has(t.nodeId)) };
  }

  async function publishVolumeToCommunity(volumeId: string, details: PublishDetails): Promise<{ slug: string }> {
    const who = await signedIn();
    if (!who) throw new Error('Sign in to publish');
    const tree = get().trees.find((t) => t.id === volumeId);
    if (!tree) throw new Error('Volume not found');
    const { pages, quizzes, translations } = await loadedVolume(volumeId);
    if (pages.length === 0) throw new Error('Needs at least one page');
    const snapshot = buildVolumeSnapshot({
      tree, pages, quizzes, translations, hosts: deps.chatbotHosts,
      details: { title: details.title, description: details.description, language: details.language, tags: details.tags },
    });
    const r = await publishVolume(who.c, who.user, snapshot, {
      existingId: tree.publishedVolumeId ?? null, authorName: details.authorName, discipline: details.discipline ?? null, sourceVolumeId: volumeId,
      ...(deps.uuid ? { uuid: deps.uuid } : {}), now: stampNow,
    });
    const current = get().trees.find((t) => t.id === volumeId) ?? tree;
    await writeVolume({ ...current, publishedVolumeId: r.volumeId, updatedAt: stampNow() });
    await push();
    return { slug: r.slug };
  }

  /** Removes a community volume: its row first, so a failure leaves the published volume whole, then its files. */
  async function removeCommunityVolume(communityId: string): Promise<void> {
    const c = client();
    if (!c) throw new Error('Sign in first');
    await c.deleteVolume(communityId);
    try {
      const files = await c.list(communityId);
      if (files.length > 0) await c.remove(files.map((f) => `${communityId}/${f}`));
    } catch (e) {
      log.warn('[volume] community files were not removed; the volume row is gone', e);
    }
  }

  async function unpublishVolumeFromCommunity(volumeId: string): Promise<void> {
    if (!client()) throw new Error('Sign in first');
    const tree = get().trees.find((t) => t.id === volumeId);
    const communityId = tree?.publishedVolumeId;
    if (!tree || !communityId) return;
    await removeCommunityVolume(communityId);
    const current = get().trees.find((t) => t.id === volumeId) ?? tree;
    const next = { ...current, updatedAt: stampNow() };
    delete next.publishedVolumeId;
    await writeVolume(next);
    await push();
  }

  /** The name to publish as: the profile's display name, else the local part of the account's e-mail address. */
  async function communityAuthor(): Promise<string | null> {
    const who = await signedIn();
    if (!who) return null;
    const name = await who.c.displayName(who.user).catch(() => null);
    if (name) return name;
    const email = await who.c.userEmail().catch(() => null);
    return email?.split('@')[0] || null;
  }

  async function reconcilePublishedVolumes(): Promise<void> {
    const who = await signedIn();
    const trees = get().trees;
    if (!who || trees.length === 0) return;
    let rows: Awaited<ReturnType<CommunityService['ownedVolumes']>>;
    try {
      rows = await who.c.ownedVolumes(who.user, trees.map((t) => t.id), trees.flatMap((t) => (t.publishedVolumeId ? [t.publishedVolumeId] : [])));
    } catch {
      return;
    }
    const at = stampNow();
    const changed: Tree[] = [];
    for (const t of trees) {
      const named = rows.find((r) => r.status === 'published' && r.source_tree_id === t.id);
      if (named && named.id !== t.publishedVolumeId) {
        changed.push({ ...t, publishedVolumeId: named.id, updatedAt: at });
      } else if (!named && t.publishedVolumeId) {
        const own = rows.find((r) => r.id === t.publishedVolumeId);
        if (!own || own.status !== 'published') {
          const next = { ...t, updatedAt: at };
          delete next.publishedVolumeId;
          changed.push(next);
        }
      }
    }
    if (changed.length === 0) return;
    for (const t of changed) await writeVolume(t).catch((e) => core.reportPersistFailure('reconcilePublishedVolumes', e));
    await push();
  }

  async function importSnapshotIntoNewVolume(snapshot: Pick<VolumeSnapshot, 'title'> & { nodes: readonly unknown[]; categories?: unknown }): Promise<void> {
    if (snapshot.nodes.length > ACTIVE_VOLUME_CAP) throw new ImportError('import_too_large');
    const pagesIn = checkedSnapshotPages(snapshot.nodes);
    const s = get();
    const at = stampNow();
    const volumeId = newId('t', [...s.trees.map((t) => t.id), s.activeTreeId, ...[...s.nodes, ...s.trashedNodes].map(volumeOf)]);
    const used = pagesIn.map((p) => p.categoryPath);
    const categoryOrder: Record<string, number> = {};
    const emptyCategories: string[] = [];
    for (const c of snapshotCategories(snapshot.categories)) {
      if (c.path === '') continue;
      if (c.order !== null) categoryOrder[c.path] = c.order;
      if (!used.includes(c.path) && !emptyCategories.includes(c.path)) emptyCategories.push(c.path);
    }
    const tree: Tree = {
      id: volumeId, name: typeof snapshot.title === 'string' ? snapshot.title.trim() : '', status: 'archived', createdAt: at, archivedAt: at, updatedAt: at,
      ...(Object.keys(categoryOrder).length > 0 ? { categoryOrder } : {}), ...(emptyCategories.length > 0 ? { emptyCategories } : {}),
    };
    const pageIds = [...s.nodes, ...s.trashedNodes].map((n) => n.id);
    const pages: Node[] = [];
    const quizzes = new Map<string, Quiz[]>();
    const translations: Translation[] = [];
    pagesIn.forEach((p) => {
      const id = newId('n', pageIds);
      pageIds.push(id);
      pages.push({
        id, title: p.title, categoryPath: p.categoryPath, summary: p.summary, tags: p.tags, links: p.links, aliases: [], sourceIds: [],
        treeId: volumeId, provenance: 'llm_unverified', locked: false, flag: 'none',
        R: NEW_PAGE_MEMORY.R, S: NEW_PAGE_MEMORY.S, D: NEW_PAGE_MEMORY.D, viewCount: 0,
        lastReviewedAt: null, lastViewedAt: null, lastVerifiedAt: null, lastImportedAt: at, createdAt: at, updatedAt: at,
        sortOrder: p.order ?? p.position, bodyMd: p.bodyMd,
      });
      const list = numberQuizzes(normaliseQuizzes(p.quizzes), id);
      if (list.length > 0) quizzes.set(id, list);
      for (const t of p.translations) {
        const code = normaliseLanguageCode(t.lang);
        if (!code || t.bodyMd.trim() === '' || translations.some((x) => x.id === `${id}:${code}`)) continue;
        translations.push({ id: `${id}:${code}`, nodeId: id, lang: code, summary: t.summary, bodyMd: t.bodyMd, createdAt: at, updatedAt: at });
      }
    });

    await hooks.withPendingVolume(volumeId, async () => {
      const r = repo();
      for (const p of pages) await r.upsertNode(p);
      await r.upsertTree(tree);
      for (const [id, list] of quizzes) await r.replaceNodeQuizzes(id, list);
      for (const t of translations) await r.upsertTranslation(t);
      set((cur) => ({
        trees: [...cur.trees, tree], nodes: [...cur.nodes, ...pages], quizzes: [...cur.quizzes, ...[...quizzes.values()].flat()],
        translations: [...cur.translations, ...translations], recordVolumes: cur.recordVolumes.length > 0 ? [...cur.recordVolumes, volumeId] : cur.recordVolumes,
      }));
    });
    await hooks.reloadTree(volumeId);
  }

  async function importCommunityVolume(item: InboxItem): Promise<void> {
    const p = isObject(item.payload) ? item.payload : {};
    const who = await signedIn();
    if (!who) throw new ImportError('import_signin_required');
    const versionId = typeof p.versionId === 'string' ? p.versionId : '';
    const communityId = typeof p.volumeId === 'string' ? p.volumeId : '';
    const ref = versionId ? await who.c.contentRef(versionId).catch(() => null) : null;
    if (!ref) throw new ImportError('import_download_failed');
    let doc: unknown;
    try {
      doc = JSON.parse(await who.c.download(ref, publishSizeLimit));
    } catch {
      throw new ImportError('import_download_failed');
    }
    if (!isObject(doc) || !Array.isArray(doc.nodes)) throw new ImportError('import_download_failed');
    await importSnapshotIntoNewVolume({ title: typeof doc.title === 'string' ? doc.title : '', nodes: doc.nodes, categories: doc.categories });
    await who.c.recordImport(communityId, versionId).catch((e) => log.warn('[inbox] record_volume_import failed; import count is best-effort', e));
    await hooks.resolveImportedItem(item);
  }

  /** Whether every live page of the volume is a starter page (publishing refuses such a volume). */
  function onlyStarterPages(volumeId: string): boolean {
    const pages = get().nodes.filter((n) => volumeOf(n) === volumeId);
    return pages.length > 0 && pages.every(isStarterPage);
  }

  return {
    publishVolumeToCommunity, unpublishVolumeFromCommunity, reconcilePublishedVolumes, importCommunityVolume, importSnapshotIntoNewVolume,
    onlyStarterPages, removeCommunityVolume, communityAuthor, communityService: client,
    /** The community site's page of the user's published volumes, in the interface language; null without a site. */
    communityAccountPage: (lang: string): string | null => {
      const site = deps.communitySite?.();
      return site ? siteLink(site, lang, '/community/account') : null;
    },
    /** Whether a community service exists and a user is signed in to it. */
    communitySignedIn: async () => (await signedIn()) !== null,
  };
}
