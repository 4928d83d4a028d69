/**
 * The knowledge-base schema and the three lists ensureSchema runs: the schema script, the
 * column migrations and the change-mark triggers.
 *
 * The texts below are hashed into the schema fingerprint (PRAGMA user_version): any change,
 * a comment or a blank line included, makes every existing file run the lists again.
 * No statement of SCHEMA_SCRIPT may hold a ";" or "--" of its own (the script is split plainly).
 */
import { schemaFingerprintOf } from './fnv';

export const FIRST_VOLUME_ID = 't_0001';

export const SCHEMA_SCRIPT = `-- Varzo knowledge base (varzo.db). Page bodies live in page files, not here.
-- Wiki pages: metadata and memory state. The body is in <wikiRoot>/<tree_id>/<id>.md.
CREATE TABLE IF NOT EXISTS nodes (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  category_path TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '[]',
  links TEXT NOT NULL DEFAULT '[]',
  aliases TEXT NOT NULL DEFAULT '[]',
  source_ids TEXT NOT NULL DEFAULT '[]',
  tree_id TEXT NOT NULL DEFAULT '${FIRST_VOLUME_ID}',
  source_ref TEXT,
  md_path TEXT NOT NULL,
  provenance TEXT NOT NULL DEFAULT 'llm_unverified',
  locked INTEGER NOT NULL DEFAULT 0,
  flag TEXT NOT NULL DEFAULT 'none',
  r REAL NOT NULL DEFAULT 0.0,
  s REAL NOT NULL DEFAULT 1.0,
  d REAL NOT NULL DEFAULT 5.0,
  view_count INTEGER NOT NULL DEFAULT 0,
  last_reviewed_at TEXT,
  last_viewed_at TEXT,
  last_verified_at TEXT,
  prev_body_md TEXT,
  deleted_at TEXT,
  first_viewed_at TEXT,
  last_imported_at TEXT,
  moved_at TEXT,
  moved_prev TEXT,
  sort_order INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_nodes_category ON nodes(category_path);
CREATE INDEX IF NOT EXISTS idx_nodes_flag ON nodes(flag);

-- Volumes: exactly one is active.
CREATE TABLE IF NOT EXISTS trees (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active',
  created_at TEXT NOT NULL,
  archived_at TEXT,
  updated_at TEXT,
  empty_categories TEXT NOT NULL DEFAULT '[]',
  category_order TEXT NOT NULL DEFAULT '{}',
  published_volume_id TEXT,
  activated_at TEXT,
  answered_days TEXT
);

-- Legacy: stored page links of an earlier version. Never written.
CREATE TABLE IF NOT EXISTS edges (
  src_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  dst_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  type TEXT NOT NULL DEFAULT 'related',
  PRIMARY KEY (src_id, dst_id, type)
);

-- Legacy: links whose target page did not exist. Never written or read.
CREATE TABLE IF NOT EXISTS pending_links (
  src_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  dst_title TEXT NOT NULL,
  PRIMARY KEY (src_id, dst_title)
);

-- Quiz questions of a page.
CREATE TABLE IF NOT EXISTS quiz (
  id TEXT PRIMARY KEY,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  prompt TEXT NOT NULL,
  answer TEXT NOT NULL,
  options TEXT,
  explanation TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_quiz_node ON quiz(node_id);

-- Answered quizzes; the row id orders the log.
CREATE TABLE IF NOT EXISTS review_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  quiz_id TEXT,
  reviewed_at TEXT NOT NULL,
  correct INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_review_node ON review_log(node_id);

-- Filed conversations.
CREATE TABLE IF NOT EXISTS sources (
  id TEXT PRIMARY KEY,
  imported_at TEXT NOT NULL,
  title TEXT,
  summary_md_path TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  refs TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL,
  updated_at TEXT,
  trace TEXT
);

-- Deletions to carry to the other copies of the knowledge base.
CREATE TABLE IF NOT EXISTS tombstones (
  id TEXT NOT NULL,
  kind TEXT NOT NULL,
  deleted_at TEXT NOT NULL,
  PRIMARY KEY (kind, id)
);

-- Legacy: findings of a page analysis that no longer exists.
CREATE TABLE IF NOT EXISTS page_analysis (
  id TEXT PRIMARY KEY,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  mode TEXT NOT NULL,
  input_hash TEXT NOT NULL,
  prompt TEXT NOT NULL DEFAULT '',
  findings_json TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_page_analysis_node ON page_analysis(node_id);

-- Earlier versions of a page kept on this device, at most 10 per page.
CREATE TABLE IF NOT EXISTS node_versions (
  id TEXT PRIMARY KEY,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  title TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',
  body_md TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  source TEXT,
  intent TEXT
);
CREATE INDEX IF NOT EXISTS idx_node_versions_node ON node_versions(node_id);

-- Language versions of a page, one per page and language.
CREATE TABLE IF NOT EXISTS node_translations (
  id TEXT PRIMARY KEY,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  lang TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  body_md TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_node_translations_node ON node_translations(node_id);

-- Highlights with optional notes. The color column is added by a migration.
CREATE TABLE IF NOT EXISTS annotations (
  id TEXT PRIMARY KEY,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  lang TEXT,
  quote TEXT NOT NULL,
  prefix TEXT NOT NULL DEFAULT '',
  suffix TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_annotations_node ON annotations(node_id);

-- Memory statistics, one JSON document per row.
CREATE TABLE IF NOT EXISTS internalize_history (
  id TEXT NOT NULL,
  kind TEXT NOT NULL,
  json TEXT NOT NULL,
  PRIMARY KEY (kind, id)
);

-- Journal head of a whole-knowledge-base restore, at most one row.
CREATE TABLE IF NOT EXISTS restore_run (
  id TEXT PRIMARY KEY,
  state TEXT NOT NULL,
  started_at TEXT NOT NULL,
  owner TEXT NOT NULL,
  lease_until TEXT NOT NULL,
  created_dirs TEXT NOT NULL,
  old_dirs TEXT NOT NULL
);

-- One file action of a restore run, addressed by row id.
CREATE TABLE IF NOT EXISTS restore_step (
  run_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  src TEXT NOT NULL,
  dst TEXT,
  page_id TEXT NOT NULL,
  live_sig TEXT
);
CREATE INDEX IF NOT EXISTS idx_restore_step_run ON restore_step(run_id);

-- The undo journal, at most 100 rows per volume.
CREATE TABLE IF NOT EXISTS action_log (
  id TEXT PRIMARY KEY,
  volume_id TEXT NOT NULL,
  at INTEGER NOT NULL,
  source TEXT NOT NULL DEFAULT '',
  intent TEXT,
  envelope_type TEXT NOT NULL,
  inverses_json TEXT NOT NULL DEFAULT '[]',
  kind TEXT NOT NULL DEFAULT 'accept',
  item TEXT,
  applied TEXT,
  items TEXT,
  held_pages TEXT
);
CREATE INDEX IF NOT EXISTS idx_action_log_volume ON action_log(volume_id, at);

-- Changes queued by coding agents on this computer.
CREATE TABLE IF NOT EXISTS agent_inbox (
  id TEXT PRIMARY KEY,
  source TEXT NOT NULL,
  created_at TEXT NOT NULL,
  payload TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending'
);

-- Conversations of the agent panel.
CREATE TABLE IF NOT EXISTS agent_chat (
  id TEXT PRIMARY KEY,
  workspace TEXT NOT NULL,
  title TEXT NOT NULL,
  custom_title TEXT,
  session_id TEXT,
  provider TEXT,
  items TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_agent_chat_workspace ON agent_chat(workspace, updated_at);

-- Earlier versions of workspace files.
CREATE TABLE IF NOT EXISTS file_version (
  id TEXT PRIMARY KEY,
  workspace TEXT NOT NULL,
  path TEXT NOT NULL,
  content TEXT NOT NULL,
  source TEXT,
  created_at TEXT NOT NULL,
  manifest TEXT,
  bytes INTEGER
);
CREATE INDEX IF NOT EXISTS idx_file_version_path ON file_version(workspace, path, created_at);

-- Highlights on workspace PDFs, keyed by document fingerprint.
CREATE TABLE IF NOT EXISTS pdf_annotation (
  id TEXT PRIMARY KEY,
  fingerprint TEXT NOT NULL,
  page INTEGER NOT NULL,
  rects TEXT NOT NULL,
  quote TEXT NOT NULL,
  color TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  path TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_pdf_annotation_doc ON pdf_annotation(fingerprint, page);

-- Highlights on workspace text files. The quote_offset column is added by a migration.
CREATE TABLE IF NOT EXISTS file_annotation (
  id TEXT PRIMARY KEY,
  workspace TEXT NOT NULL,
  path TEXT NOT NULL,
  quote TEXT NOT NULL,
  prefix TEXT NOT NULL DEFAULT '',
  suffix TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_file_annotation_file ON file_annotation(workspace, path);

-- Bookmarks in workspace files, keyed by absolute path.
CREATE TABLE IF NOT EXISTS file_bookmark (
  id TEXT PRIMARY KEY,
  abs_path TEXT NOT NULL,
  path_key TEXT NOT NULL,
  fingerprint TEXT,
  kind TEXT NOT NULL,
  locator TEXT NOT NULL,
  label TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_file_bookmark_key ON file_bookmark(path_key);
CREATE INDEX IF NOT EXISTS idx_file_bookmark_fp ON file_bookmark(fingerprint);

-- Changes an agent proposed to office documents.
CREATE TABLE IF NOT EXISTS office_proposal (
  id TEXT PRIMARY KEY,
  workspace TEXT NOT NULL,
  path TEXT NOT NULL,
  status TEXT NOT NULL,
  body TEXT NOT NULL,
  at INTEGER NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_office_proposal_workspace ON office_proposal(workspace, path);

-- Change marks for cloud sync, written by the triggers.
CREATE TABLE IF NOT EXISTS sync_mark (
  kind TEXT NOT NULL,
  tree_id TEXT NOT NULL DEFAULT '',
  node_id TEXT NOT NULL DEFAULT '',
  seq INTEGER NOT NULL,
  PRIMARY KEY (kind, tree_id, node_id)
);
CREATE INDEX IF NOT EXISTS idx_sync_mark_seq ON sync_mark(seq);

-- Counters of the change marks: seq, pushed, suspend, installed.
CREATE TABLE IF NOT EXISTS sync_meta (
  key TEXT PRIMARY KEY,
  value INTEGER NOT NULL
);

-- What each page file looked like when last written or read.
CREATE TABLE IF NOT EXISTS page_stat (
  id TEXT PRIMARY KEY,
  tree_id TEXT NOT NULL,
  stat TEXT NOT NULL,
  body_hash TEXT,
  updated_at TEXT
);
`;

function addColumn(table: string, definition: string): string {
  return `ALTER TABLE ${table} ADD COLUMN ${definition}`;
}

/** The 44 column migrations, in order. Only ever appended. */
export const COLUMN_MIGRATIONS: readonly string[] = [
  addColumn('nodes', "source_ids TEXT NOT NULL DEFAULT '[]'"),
  addColumn('sources', "refs TEXT NOT NULL DEFAULT '[]'"),
  addColumn('sources', "summary TEXT NOT NULL DEFAULT ''"),
  addColumn('nodes', `tree_id TEXT NOT NULL DEFAULT '${FIRST_VOLUME_ID}'`),
  'CREATE INDEX IF NOT EXISTS idx_nodes_tree ON nodes(tree_id)',
  addColumn('quiz', 'explanation TEXT'),
  addColumn('nodes', 'view_count INTEGER NOT NULL DEFAULT 0'),
  addColumn('nodes', "aliases TEXT NOT NULL DEFAULT '[]'"),
  addColumn('nodes', 'last_verified_at TEXT'),
  addColumn('nodes', 'prev_body_md TEXT'),
  addColumn('sources', 'updated_at TEXT'),
  addColumn('trees', 'updated_at TEXT'),
  'UPDATE sources SET updated_at = imported_at WHERE updated_at IS NULL',
  'UPDATE trees SET updated_at = created_at WHERE updated_at IS NULL',
  addColumn('trees', "empty_categories TEXT NOT NULL DEFAULT '[]'"),
  addColumn('nodes', 'deleted_at TEXT'),
  addColumn('nodes', 'sort_order INTEGER'),
  addColumn('trees', "category_order TEXT NOT NULL DEFAULT '{}'"),
  addColumn('trees', 'published_volume_id TEXT'),
  addColumn('trees', 'activated_at TEXT'),
  addColumn('node_versions', 'source TEXT'),
  addColumn('node_versions', 'intent TEXT'),
  addColumn('action_log', "kind TEXT NOT NULL DEFAULT 'accept'"),
  addColumn('action_log', 'item TEXT'),
  addColumn('action_log', 'applied TEXT'),
  addColumn('action_log', 'items TEXT'),
  addColumn('annotations', "color TEXT NOT NULL DEFAULT ''"),
  addColumn('nodes', 'first_viewed_at TEXT'),
  addColumn('nodes', 'last_imported_at TEXT'),
  addColumn('agent_chat', 'custom_title TEXT'),
  addColumn('agent_chat', 'provider TEXT'),
  addColumn('sources', 'trace TEXT'),
  addColumn('trees', 'answered_days TEXT'),
  addColumn('restore_step', 'live_sig TEXT'),
  addColumn('page_stat', 'body_hash TEXT'),
  addColumn('page_stat', 'updated_at TEXT'),
  addColumn('file_annotation', 'quote_offset INTEGER'),
  addColumn('file_version', 'manifest TEXT'),
  addColumn('file_version', 'bytes INTEGER'),
  'UPDATE file_version SET bytes = length(CAST(content AS BLOB)) + COALESCE(length(CAST(manifest AS BLOB)), 0) WHERE bytes IS NULL',
  'CREATE INDEX IF NOT EXISTS idx_file_version_size ON file_version(workspace, path, created_at, id, bytes)',
  addColumn('nodes', 'moved_at TEXT'),
  addColumn('nodes', 'moved_prev TEXT'),
  addColumn('action_log', 'held_pages TEXT'),
];

// ---------------------------------------------------------------------------------------------
// Change-mark triggers
// ---------------------------------------------------------------------------------------------

const NOT_SUSPENDED = "NOT EXISTS (SELECT 1 FROM sync_meta WHERE key = 'suspend' AND value <> 0)";
const RAISE_SEQ = "INSERT INTO sync_meta (key, value) VALUES ('seq', 1) ON CONFLICT(key) DO UPDATE SET value = value + 1";
const NEW_SEQ = "(SELECT value FROM sync_meta WHERE key = 'seq')";
const UPSERT_MARK = 'ON CONFLICT(kind, tree_id, node_id) DO UPDATE SET seq = excluded.seq';

/** A fixed mark (kind, volume expression, page expression). */
function mark(kind: string, treeExpr: string, nodeExpr: string): string {
  return `INSERT INTO sync_mark (kind, tree_id, node_id, seq) SELECT '${kind}', ${treeExpr}, ${nodeExpr}, ${NEW_SEQ} WHERE true ${UPSERT_MARK}`;
}

function volumeOf(ref: string): string {
  return `CASE WHEN ${ref}.tree_id = '' THEN '${FIRST_VOLUME_ID}' ELSE ${ref}.tree_id END`;
}

/** "o" with an empty volume, only when records of the page exist. */
function orphanMarkIfRecords(idExpr: string): string {
  const exists = ['quiz', 'review_log', 'node_translations', 'annotations']
    .map((t) => `EXISTS (SELECT 1 FROM ${t} WHERE node_id = ${idExpr})`)
    .join(' OR ');
  return `INSERT INTO sync_mark (kind, tree_id, node_id, seq) SELECT 'o', '', ${idExpr}, ${NEW_SEQ} WHERE ${exists} ${UPSERT_MARK}`;
}

/** The page mark of a page id: "n" with its volume when the page exists, else "o". */
function pageMark(idExpr: string): string {
  return (
    'INSERT INTO sync_mark (kind, tree_id, node_id, seq) ' +
    `SELECT CASE WHEN n.id IS NULL THEN 'o' ELSE 'n' END, ` +
    `CASE WHEN n.id IS NULL THEN '' WHEN n.tree_id = '' THEN '${FIRST_VOLUME_ID}' ELSE n.tree_id END, ` +
    `p.id, ${NEW_SEQ} FROM (SELECT ${idExpr} AS id) AS p LEFT JOIN nodes AS n ON n.id = p.id WHERE true ${UPSERT_MARK}`
  );
}

function statsMark(ref: string): string {
  const tree = `COALESCE(CASE WHEN json_valid(${ref}.json) THEN json_extract(${ref}.json, '$.treeId') END, '')`;
  return mark('m', tree, "''");
}

type Op = 'INSERT' | 'UPDATE' | 'DELETE';
export const SYNCED_TABLES = [
  'nodes',
  'quiz',
  'review_log',
  'node_translations',
  'annotations',
  'trees',
  'sources',
  'tombstones',
  'internalize_history',
] as const;

function marksFor(table: (typeof SYNCED_TABLES)[number], op: Op): string[] {
  switch (table) {
    case 'nodes':
      if (op === 'INSERT') return [mark('n', volumeOf('NEW'), 'NEW.id'), orphanMarkIfRecords('NEW.id')];
      if (op === 'UPDATE') return [mark('n', volumeOf('OLD'), 'OLD.id'), mark('n', volumeOf('NEW'), 'NEW.id')];
      return [mark('n', volumeOf('OLD'), 'OLD.id'), orphanMarkIfRecords('OLD.id')];
    case 'quiz':
    case 'review_log':
    case 'node_translations':
    case 'annotations':
      if (op === 'INSERT') return [pageMark('NEW.node_id')];
      if (op === 'UPDATE') return [pageMark('OLD.node_id'), pageMark('NEW.node_id')];
      return [pageMark('OLD.node_id')];
    case 'trees':
    case 'sources':
    case 'tombstones':
      return [mark('g', "''", "''")];
    case 'internalize_history':
      if (op === 'INSERT') return [statsMark('NEW')];
      if (op === 'UPDATE') return [statsMark('OLD'), statsMark('NEW')];
      return [statsMark('OLD')];
  }
}

export function triggerName(table: string, op: Op): string {
  return `sync_${table}_${op.toLowerCase()}`;
}

function createTrigger(table: (typeof SYNCED_TABLES)[number], op: Op): string {
  const body = [RAISE_SEQ, ...marksFor(table, op)].map((s) => `  ${s};`).join('\n');
  return `CREATE TRIGGER ${triggerName(table, op)} AFTER ${op} ON ${table} FOR EACH ROW WHEN ${NOT_SUSPENDED}\nBEGIN\n${body}\nEND`;
}

/** One DROP and one CREATE per trigger, in table order and INSERT, UPDATE, DELETE order. */
export const TRIGGER_PAIRS: readonly (readonly [string, string])[] = SYNCED_TABLES.flatMap((table) =>
  (['INSERT', 'UPDATE', 'DELETE'] as const).map(
    (op) => [`DROP TRIGGER IF EXISTS ${triggerName(table, op)}`, createTrigger(table, op)] as const,
  ),
);

/** The 60 change-mark statements: 3 seeds, 27 DROP/CREATE pairs, 3 first-installation statements. */
export const SYNC_TRIGGERS: readonly string[] = [
  "INSERT OR IGNORE INTO sync_meta (key, value) VALUES ('seq', 0)",
  "INSERT OR IGNORE INTO sync_meta (key, value) VALUES ('pushed', 0)",
  "INSERT OR IGNORE INTO sync_meta (key, value) VALUES ('suspend', 0)",
  ...TRIGGER_PAIRS.flat(),
  "INSERT OR REPLACE INTO sync_mark (kind, tree_id, node_id, seq) SELECT 'all', '', '', COALESCE((SELECT value FROM sync_meta WHERE key = 'seq'), 0) + 1 WHERE NOT EXISTS (SELECT 1 FROM sync_meta WHERE key = 'installed')",
  "INSERT INTO sync_meta (key, value) SELECT 'seq', 1 WHERE NOT EXISTS (SELECT 1 FROM sync_meta WHERE key = 'installed') ON CONFLICT(key) DO UPDATE SET value = value + 1",
  "INSERT OR IGNORE INTO sync_meta (key, value) VALUES ('installed', 1)",
];

/** The text whose FNV-1a is the schema fingerprint. */
export const SCHEMA_FINGERPRINT_TEXT =
  SCHEMA_SCRIPT + '\n' + COLUMN_MIGRATIONS.join('\n') + '\n' + SYNC_TRIGGERS.join('\n');

export const SCHEMA_FINGERPRINT = schemaFingerprintOf(SCHEMA_FINGERPRINT_TEXT);

/** How ensureSchema splits the schema script: drop comments, split at ";", trim, drop empty pieces. */
export function splitSchemaScript(script: string): string[] {
  return script
    .replace(/--[^\n]*/g, '')
    .split(';')
    .map((s) => s.trim())
    .filter((s) => s.length > 0);
}

export const TABLE_NAMES: readonly string[] = [
  'nodes', 'trees', 'edges', 'pending_links', 'quiz', 'review_log', 'sources', 'tombstones',
  'page_analysis', 'node_versions', 'node_translations', 'annotations', 'internalize_history',
  'restore_run', 'restore_step', 'action_log', 'agent_inbox', 'agent_chat', 'file_version',
  'pdf_annotation', 'file_annotation', 'file_bookmark', 'office_proposal', 'sync_mark', 'sync_meta',
  'page_stat',
];

export const INDEX_NAMES: readonly string[] = [
  'idx_nodes_category', 'idx_nodes_flag', 'idx_quiz_node', 'idx_review_node', 'idx_page_analysis_node',
  'idx_node_versions_node', 'idx_node_translations_node', 'idx_annotations_node', 'idx_restore_step_run',
  'idx_action_log_volume', 'idx_agent_chat_workspace', 'idx_file_version_path', 'idx_pdf_annotation_doc',
  'idx_file_annotation_file', 'idx_file_bookmark_key', 'idx_file_bookmark_fp', 'idx_office_proposal_workspace',
  'idx_sync_mark_seq', 'idx_nodes_tree', 'idx_file_version_size',
];
