/** The compare-and-swap commit of a user's head (`kb_commit`). */
import { errorAnswer, faultFor, json, type Answer, type Ctx } from './http';
import { headRow } from './rest';

const HASH = /^[0-9a-f]{16}$/;
const VOLUME = /^[A-Za-z0-9_-]{1,128}$/;

/** The storage paths a parts map names, or null when the map is malformed. */
export function headPaths(uid: string, parts: unknown): string[] {
  const p = parts as { format?: unknown; global?: unknown; volumes?: Record<string, { K?: unknown; meta?: unknown; shards?: unknown }> } | null;
  if (!p || p.format !== 1 || typeof p.global !== 'string' || !HASH.test(p.global) || !p.volumes || typeof p.volumes !== 'object' || Array.isArray(p.volumes)) {
    throw new Error('malformed parts');
  }
  const out = [`${uid}/g-${p.global}.json.gz`];
  for (const [id, v] of Object.entries(p.volumes)) {
    const K = v?.K;
    if (!VOLUME.test(id) || !Number.isInteger(K) || (K as number) < 1 || (K as number) > 64 || typeof v.meta !== 'string' || !HASH.test(v.meta)
      || !Array.isArray(v.shards) || v.shards.length !== K || !v.shards.every((h) => typeof h === 'string' && HASH.test(h))) {
      throw new Error(`malformed volume ${id}`);
    }
    out.push(`${uid}/v/${id}/meta-${v.meta}.json.gz`);
    (v.shards as string[]).forEach((h, k) => out.push(`${uid}/v/${id}/${k}-${h}.json.gz`));
  }
  return out;
}

export async function kbCommit(ctx: Ctx, body: Record<string, unknown>): Promise<Answer> {
  const fault = await faultFor(ctx, 'rest');
  const state = ctx.state;
  if (!ctx.userId || body.p_expected_uid !== ctx.userId) {
    return errorAnswer('rest', 400, 'KB001', `kb_commit ran as ${ctx.userId ?? 'nobody'}, expected ${String(body.p_expected_uid)} (code: KB001)`);
  }
  const uid = ctx.userId;
  const row = headRow(state, uid);
  const current = Number(row?.version ?? 0);
  if (fault?.kind === 'conflict' || Number(body.p_base_version) !== current) {
    return json(200, { ok: false, conflict: true, version: current });
  }
  let paths: string[];
  try {
    paths = headPaths(uid, body.p_parts);
  } catch (e) {
    return errorAnswer('rest', 400, '22023', `kb_commit: ${(e as Error).message}`);
  }
  const objects = state.objects.get('backups')!;
  const missing = paths.filter((p) => !objects.has(p));
  if (missing.length > 0) return errorAnswer('rest', 400, 'P0002', `kb_commit: ${missing.length} referenced objects are missing (code: P0002)`);
  const bytes = [...new Set(paths)].reduce((sum, p) => sum + objects.get(p)!.bytes.length, 0);
  const cap = state.settings.caps.headBytes;
  if (bytes > cap) return errorAnswer('rest', 400, '54000', `kb_commit: parts total of ${bytes} bytes exceeds the ${cap} byte cap (code: 54000)`);
  const active = body.p_active_tree_id;
  if (active !== null && active !== undefined && typeof active !== 'string') return errorAnswer('rest', 400, '22023', 'kb_commit: p_active_tree_id must be a text');
  const version = current + 1;
  const next = { user_id: uid, version, active_tree_id: active ?? null, parts: body.p_parts, bytes_used: bytes, updated_at: state.nowIso() };
  const table = state.table('kb_head');
  if (row) Object.assign(row, next);
  else table.push(next);
  let outlineWritten = false;
  if (body.p_outline !== null && body.p_outline !== undefined && Buffer.byteLength(JSON.stringify(body.p_outline)) <= state.settings.caps.outlineBytes) {
    const outlines = state.table('wiki_outline');
    const held = outlines.find((r) => r.user_id === uid);
    const value = { user_id: uid, outline: body.p_outline, updated_at: state.nowIso() };
    if (held) Object.assign(held, value);
    else outlines.push(value);
    outlineWritten = true;
  }
  return json(200, { ok: true, version, bytes_used: bytes, outline_written: outlineWritten });
}
