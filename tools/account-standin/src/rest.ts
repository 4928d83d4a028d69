/** Table rows per user in the manner of PostgREST, and the remote functions. */
import { randomUUID } from 'node:crypto';
import { errorAnswer, faultFor, json, refuse, type Answer, type Ctx } from './http';
import { TABLES, type Row, type StandinState } from './state';
import { insertRefusal, rowVisible } from './community';

/** Tables with one row per user. */
const KEYED_BY_USER = new Set(['profiles', 'kb_head', 'sync_state', 'wiki_outline']);
const keyOf = (table: string) => (KEYED_BY_USER.has(table) ? ['user_id'] : ['id']);

type Filter = (row: Row) => boolean;

function parseValue(v: string): unknown {
  if (v === 'null') return null;
  if (v === 'true') return true;
  if (v === 'false') return false;
  return v;
}
const cmp = (a: unknown, b: unknown) => {
  const x = typeof a === 'number' ? a : String(a ?? '');
  const y = typeof a === 'number' ? Number(b) : String(b ?? '');
  return x < y ? -1 : x > y ? 1 : 0;
};
const equal = (a: unknown, b: unknown) => a === b || String(a) === String(b);

function filters(query: URLSearchParams): Filter[] {
  const out: Filter[] = [];
  for (const [col, expr] of query) {
    if (['select', 'order', 'limit', 'offset', 'on_conflict', 'columns'].includes(col)) continue;
    const m = /^(not\.)?(eq|neq|gt|gte|lt|lte|in|is)\.(.*)$/s.exec(expr);
    if (!m) refuse('rest', 400, 'PGRST100', `failed to parse filter (${expr})`);
    const [, not, op, arg] = m!;
    let f: Filter;
    switch (op) {
      case 'eq': f = (r) => equal(r[col], arg); break;
      case 'neq': f = (r) => !equal(r[col], arg); break;
      case 'gt': f = (r) => r[col] != null && cmp(r[col], arg) > 0; break;
      case 'gte': f = (r) => r[col] != null && cmp(r[col], arg) >= 0; break;
      case 'lt': f = (r) => r[col] != null && cmp(r[col], arg) < 0; break;
      case 'lte': f = (r) => r[col] != null && cmp(r[col], arg) <= 0; break;
      case 'in': {
        const items = arg!.replace(/^\(|\)$/g, '').split(',').map((s) => s.replace(/^"|"$/g, ''));
        f = (r) => items.some((i) => equal(r[col], i));
        break;
      }
      default: {
        const v = parseValue(arg!);
        f = (r) => (v === null ? r[col] === null || r[col] === undefined : r[col] === v);
      }
    }
    out.push(not ? (r) => !f(r) : f);
  }
  return out;
}

function prefer(ctx: Ctx): Set<string> {
  const raw = ctx.headers.prefer;
  return new Set((Array.isArray(raw) ? raw.join(',') : raw ?? '').split(',').map((s) => s.trim()).filter(Boolean));
}

function project(rows: Row[], select: string | null): Row[] {
  if (!select || select === '*') return rows.map((r) => ({ ...r }));
  const cols = select.split(',').map((c) => c.trim()).filter(Boolean);
  return rows.map((r) => Object.fromEntries(cols.map((c) => [c, r[c] ?? null])));
}

function answerRows(ctx: Ctx, rows: Row[], total: number, status = 200): Answer {
  const headers: Record<string, string> = {};
  if ([...prefer(ctx)].some((p) => p.startsWith('count='))) headers['content-range'] = rows.length ? `0-${rows.length - 1}/${total}` : `*/${total}`;
  const accept = String(ctx.headers.accept ?? '');
  if (accept.includes('vnd.pgrst.object+json')) {
    if (rows.length !== 1) {
      return json(406, { code: 'PGRST116', message: 'JSON object requested, multiple (or no) rows returned', details: `The result contains ${rows.length} rows`, hint: null });
    }
    return json(status, rows[0], headers);
  }
  return json(status, rows, headers);
}

export class Rest {
  constructor(private readonly commit: (ctx: Ctx, body: Record<string, unknown>) => Promise<Answer>) {}

  async route(ctx: Ctx, rest: string): Promise<Answer | null> {
    const rpc = /^\/rpc\/([a-z_]+)$/.exec(rest);
    if (rpc && ctx.method === 'POST') return this.rpc(ctx, rpc[1]!);
    const t = /^\/([a-z_0-9]+)$/.exec(rest);
    if (!t) return null;
    const table = t[1]!;
    if (!(TABLES as readonly string[]).includes(table)) {
      return errorAnswer('rest', 404, 'PGRST205', `Could not find the table 'public.${table}' in the schema cache`);
    }
    switch (ctx.method) {
      case 'GET': return this.select(ctx, table);
      case 'HEAD': return { ...(await this.select(ctx, table)), body: undefined };
      case 'POST': return this.insert(ctx, table);
      case 'PATCH': return this.update(ctx, table);
      case 'DELETE': return this.remove(ctx, table);
      default: return null;
    }
  }

  private owned(ctx: Ctx, table: string): Row[] {
    return ctx.userId ? ctx.state.table(table).filter((r) => r.user_id === ctx.userId) : [];
  }

  private matching(ctx: Ctx, table: string): Row[] {
    const fs = filters(ctx.query);
    return this.owned(ctx, table).filter((r) => fs.every((f) => f(r)));
  }

  /** Rows the user may read: its own, and the community shelf's published ones. */
  private visible(ctx: Ctx, table: string): Row[] {
    const fs = filters(ctx.query);
    return ctx.state.table(table).filter((r) => rowVisible(ctx.state, ctx.userId, table, r) && fs.every((f) => f(r)));
  }

  private async select(ctx: Ctx, table: string): Promise<Answer> {
    ctx.op = `rest.select:${table}`;
    await faultFor(ctx, 'rest');
    let rows = this.visible(ctx, table);
    const order = ctx.query.get('order');
    if (order) {
      const keys = order.split(',').map((o) => o.split('.'));
      rows = [...rows].sort((a, b) => {
        for (const [col, dir] of keys) {
          const c = cmp(a[col!], b[col!]);
          if (c !== 0) return dir === 'desc' ? -c : c;
        }
        return 0;
      });
    }
    const total = rows.length;
    const offset = Number(ctx.query.get('offset') ?? 0);
    const limit = ctx.query.has('limit') ? Number(ctx.query.get('limit')) : Infinity;
    rows = rows.slice(offset, offset + limit);
    return answerRows(ctx, project(rows, ctx.query.get('select')), total);
  }

  private ownRow(ctx: Ctx, table: string, input: Row): Row {
    if (!ctx.userId) refuse('rest', 401, '42501', `new row violates row-level security policy for table "${table}"`);
    if (input.user_id !== undefined && input.user_id !== ctx.userId) refuse('rest', 403, '42501', `new row violates row-level security policy for table "${table}"`);
    if (insertRefusal(ctx.state, ctx.userId!, table, input)) refuse('rest', 403, '42501', `new row violates row-level security policy for table "${table}"`);
    return { ...input, user_id: ctx.userId };
  }

  private async insert(ctx: Ctx, table: string): Promise<Answer> {
    const p = prefer(ctx);
    const upsert = p.has('resolution=merge-duplicates') || p.has('resolution=ignore-duplicates');
    ctx.op = `rest.${upsert ? 'upsert' : 'insert'}:${table}`;
    await faultFor(ctx, 'rest');
    const body = ctx.json<Row | Row[]>();
    const inputs = Array.isArray(body) ? body : [body];
    const keys = ctx.query.get('on_conflict')?.split(',') ?? keyOf(table);
    const list = ctx.state.table(table);
    const written: Row[] = [];
    for (const input of inputs) {
      const row = this.ownRow(ctx, table, input);
      if (!KEYED_BY_USER.has(table) && row.id === undefined) row.id = table === 'ingest_inbox' || table === 'volumes' || table === 'volume_versions' ? randomUUID() : ctx.state.nextRowId++;
      if (row.created_at === undefined && table !== 'kb_head') row.created_at = ctx.state.nowIso();
      const at = list.findIndex((r) => keys.every((k) => equal(r[k], row[k])));
      if (at >= 0) {
        if (!upsert) return errorAnswer('rest', 409, '23505', `duplicate key value violates unique constraint "${table}_pkey"`);
        if (p.has('resolution=ignore-duplicates')) continue;
        if (list[at]!.user_id !== ctx.userId) return errorAnswer('rest', 403, '42501', `new row violates row-level security policy for table "${table}"`);
        list[at] = { ...list[at], ...row };
        written.push(list[at]!);
      } else {
        list.push(row);
        written.push(row);
      }
    }
    if (!p.has('return=representation')) return { status: 201 };
    return answerRows(ctx, project(written, ctx.query.get('select')), written.length, 201);
  }

  private async update(ctx: Ctx, table: string): Promise<Answer> {
    ctx.op = `rest.update:${table}`;
    await faultFor(ctx, 'rest');
    const patch = ctx.json<Row>();
    if (patch.user_id !== undefined && patch.user_id !== ctx.userId) return errorAnswer('rest', 403, '42501', `new row violates row-level security policy for table "${table}"`);
    const rows = this.matching(ctx, table);
    for (const r of rows) Object.assign(r, patch);
    if (!prefer(ctx).has('return=representation')) return { status: 204 };
    return answerRows(ctx, project(rows, ctx.query.get('select')), rows.length);
  }

  private async remove(ctx: Ctx, table: string): Promise<Answer> {
    ctx.op = `rest.delete:${table}`;
    await faultFor(ctx, 'rest');
    const rows = new Set(this.matching(ctx, table));
    const list = ctx.state.table(table);
    ctx.state.rows.set(table, list.filter((r) => !rows.has(r)));
    if (!prefer(ctx).has('return=representation')) return { status: 204 };
    return answerRows(ctx, project([...rows], ctx.query.get('select')), rows.size);
  }

  private async rpc(ctx: Ctx, fn: string): Promise<Answer | null> {
    ctx.op = `rpc:${fn}`;
    const body = ctx.json();
    switch (fn) {
      case 'kb_commit':
        return this.commit(ctx, body);
      case 'signup_open':
        await faultFor(ctx, 'rest');
        return json(200, ctx.state.settings.signupOpen);
      case 'record_signup_source':
      case 'record_volume_import':
        await faultFor(ctx, 'rest');
        if (!ctx.userId) return errorAnswer('rest', 401, '42501', 'permission denied');
        return json(200, null);
      default:
        return errorAnswer('rest', 404, 'PGRST202', `Could not find the function public.${fn} in the schema cache`);
    }
  }
}

export function headRow(state: StandinState, uid: string): Row | undefined {
  return state.table('kb_head').find((r) => r.user_id === uid);
}
