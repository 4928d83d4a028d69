/**
 * The KnowledgeBaseExport document: its writer (`exportBackup`), its reader with the checks of a
 * restore (`importBackup`), the row-by-row replacement for repositories without a journaled
 * replace, and the export text that every JSON export, kept copy and safety snapshot holds.
 */
import type { KnowledgeBaseExport, Quiz } from '../records';
import type { Repository } from '../repository/repository';
import type { WikiCore } from '../store/wikiStore';

export type { KnowledgeBaseExport };

export const EXPORT_VERSION = 2;

const LISTS = ['nodes', 'sources', 'trees', 'quizzes', 'reviewLog'] as const;
const OPTIONAL_LISTS = ['translations', 'annotations', 'dailyStats', 'internalizedEvents'] as const;

/** Reads the whole knowledge base from a Repository; pages carry their bodies. */
export async function exportBackup(repo: Repository): Promise<KnowledgeBaseExport> {
  const [nodes, sources, trees, quizzes, reviewLog, tombstones, translations, annotations, dailyStats, internalizedEvents] = await Promise.all([
    repo.loadNodes(),
    repo.loadSources(),
    repo.loadTrees(),
    repo.loadQuizzes(),
    repo.loadReviewLog(),
    repo.loadTombstones(),
    repo.loadTranslations(),
    repo.loadAnnotations(),
    repo.loadDailyStats(),
    repo.loadInternalizedEvents(),
  ]);
  return { version: EXPORT_VERSION, nodes, sources, trees, quizzes, reviewLog, tombstones, translations, annotations, dailyStats, internalizedEvents };
}

/** The export text: the document as JSON indented by two spaces. */
export function exportText(kb: KnowledgeBaseExport): string {
  return JSON.stringify(kb, null, 2);
}

const invalidList = (member: string) => new Error(`Invalid backup: "${member}" must be an array`);

/**
 * Checks a parsed document and builds the replacement from it. Every check runs before anything
 * is written; records are taken as written.
 */
export function readBackup(doc: unknown): KnowledgeBaseExport {
  const d = (doc && typeof doc === 'object' && !Array.isArray(doc) ? doc : {}) as Record<string, unknown>;
  if ('_projection' in d) throw new Error('Invalid backup: this is an active-volume projection, not a restorable backup');
  const version = d.version;
  if (version !== 1 && version !== 2) throw new Error(`Unsupported backup version: ${String(version)}`);
  for (const m of LISTS) if (!Array.isArray(d[m])) throw invalidList(m);
  if (version === 2 && !Array.isArray(d.tombstones)) throw invalidList('tombstones');
  for (const m of OPTIONAL_LISTS) if (m in d && !Array.isArray(d[m])) throw invalidList(m);

  const list = <T>(m: string) => (Array.isArray(d[m]) ? (d[m] as T[]) : []);
  const kb = d as unknown as KnowledgeBaseExport;
  return {
    version: EXPORT_VERSION,
    nodes: kb.nodes,
    sources: kb.sources.map((s) => (s && typeof s === 'object' && !s.updatedAt ? { ...s, updatedAt: s.importedAt } : s)),
    trees: kb.trees.map((t) => (t && typeof t === 'object' && !t.updatedAt ? { ...t, updatedAt: t.createdAt } : t)),
    quizzes: groupByPage(kb.quizzes),
    reviewLog: kb.reviewLog,
    tombstones: version === 2 ? kb.tombstones : [],
    translations: list('translations'),
    annotations: list('annotations'),
    dailyStats: list('dailyStats'),
    internalizedEvents: list('internalizedEvents'),
  };
}

/** Each page's quizzes follow each other, pages in the order of their first quiz. */
function groupByPage(quizzes: Quiz[]): Quiz[] {
  const groups = new Map<string, Quiz[]>();
  for (const q of quizzes) {
    const key = String(q?.nodeId);
    let g = groups.get(key);
    if (!g) groups.set(key, (g = []));
    g.push(q);
  }
  return [...groups.values()].flat();
}

/** Checks the document and replaces the whole knowledge base with it. */
export async function importBackup(repo: Repository, doc: unknown): Promise<void> {
  const kb = readBackup(doc);
  if (repo.replaceKnowledgeBase) await repo.replaceKnowledgeBase(kb);
  else await replaceKnowledgeBaseRowByRow(repo, kb);
}

/** The replacement without a journaled replace: one Repository call at a time, not atomic. */
export async function replaceKnowledgeBaseRowByRow(repo: Repository, kb: KnowledgeBaseExport): Promise<void> {
  for (const n of await repo.loadNodes()) await repo.deleteNode(n.id);
  for (const s of await repo.loadSources()) await repo.deleteSource(s.id);
  for (const t of await repo.loadTrees()) await repo.deleteTree(t.id);
  await repo.clearTombstones();
  await repo.clearInternalizeHistory();
  for (const t of kb.trees) await repo.upsertTree(t);
  for (const s of kb.sources) await repo.upsertSource(s);
  for (const n of kb.nodes) await repo.upsertNode(n);
  const byPage = new Map<string, Quiz[]>();
  for (const q of kb.quizzes) byPage.set(q.nodeId, [...(byPage.get(q.nodeId) ?? []), q]);
  for (const [page, quizzes] of byPage) await repo.replaceNodeQuizzes(page, quizzes);
  for (const t of kb.translations) await repo.upsertTranslation(t);
  for (const a of kb.annotations) await repo.upsertAnnotation(a);
  for (const e of kb.reviewLog) await repo.appendReviewLog(e);
  for (const s of kb.dailyStats) await repo.upsertDailyStat(s);
  await repo.putInternalizedEvents(kb.internalizedEvents);
  for (const t of kb.tombstones) await repo.putTombstone(t);
}

export interface KnowledgeBaseActionOptions {
  /** Forgets the signed-in user's sync bookkeeping after a replace. */
  forgetSyncBookkeeping?: () => void;
}

/** The store actions over the installed Repository. */
export function knowledgeBaseActions(core: WikiCore, options: KnowledgeBaseActionOptions = {}) {
  return {
    async exportKnowledgeBase(): Promise<string> {
      return exportText(await exportBackup(core.currentRepository()));
    },
    /** Parses and restores a JSON text; a text that is not JSON leaves everything unchanged. */
    async importKnowledgeBase(text: string): Promise<void> {
      const doc: unknown = JSON.parse(text);
      await importBackup(core.currentRepository(), doc);
      try {
        options.forgetSyncBookkeeping?.();
      } catch (e) {
        core.log.warn('[sync] could not forget the sync bookkeeping', e);
      }
      await core.hydrate();
      core.set((s) => ({ kbReplaced: s.kbReplaced + 1 }));
    },
  };
}
