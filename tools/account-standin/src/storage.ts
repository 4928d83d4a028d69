/** File storage per user folder: create-only and upsert uploads, signed download addresses, lists, removal. */
import { randomUUID } from 'node:crypto';
import { errorAnswer, faultFor, json, type Answer, type Ctx } from './http';
import { BUCKETS, token } from './state';
import { headRow } from './rest';
import { headPaths } from './commit';
import { ownsObject, ownsPath, readsPath } from './community';

const LIST_MAX = 1000;

export class Storage {
  async route(ctx: Ctx, rest: string): Promise<Answer | null> {
    const m = ctx.method;
    let r: RegExpExecArray | null;
    if ((r = /^\/object\/sign\/([^/]+)\/(.+)$/.exec(rest))) {
      const [bucket, path] = [r[1]!, decodeURIComponent(r[2]!)];
      if (m === 'POST') return this.sign(ctx, bucket, path);
      if (m === 'GET') return this.fetchSigned(ctx, bucket, path);
    }
    if ((r = /^\/object\/sign\/([^/]+)$/.exec(rest)) && m === 'POST') return this.signMany(ctx, r[1]!);
    if ((r = /^\/object\/list\/([^/]+)$/.exec(rest)) && m === 'POST') return this.list(ctx, r[1]!);
    if ((r = /^\/object\/authenticated\/([^/]+)\/(.+)$/.exec(rest)) && m === 'GET') return this.download(ctx, r[1]!, decodeURIComponent(r[2]!));
    if ((r = /^\/object\/([^/]+)$/.exec(rest)) && m === 'DELETE') return this.remove(ctx, r[1]!);
    if ((r = /^\/object\/([^/]+)\/(.+)$/.exec(rest)) && (m === 'POST' || m === 'PUT')) return this.upload(ctx, r[1]!, decodeURIComponent(r[2]!));
    return null;
  }

  private bucket(ctx: Ctx, name: string) {
    if (!(BUCKETS as readonly string[]).includes(name)) return null;
    return ctx.state.objects.get(name)!;
  }

  /** A signed-in user writes only the objects in its own folder (its id, or in "volumes" its volume's id). */
  private mine(ctx: Ctx, bucket: string, path: string): boolean {
    return ownsPath(ctx.state, ctx.userId, bucket, path);
  }

  private readable(ctx: Ctx, bucket: string, path: string): boolean {
    return readsPath(ctx.state, ctx.userId, bucket, path);
  }

  private async upload(ctx: Ctx, bucketName: string, path: string): Promise<Answer> {
    ctx.op = 'storage.upload';
    await faultFor(ctx, 'storage');
    const bucket = this.bucket(ctx, bucketName);
    if (!bucket) return errorAnswer('storage', 404, 'Bucket not found', 'Bucket not found');
    if (!this.mine(ctx, bucketName, path)) return errorAnswer('storage', 403, 'Unauthorized', 'new row violates row-level security policy');
    const upsert = ctx.method === 'PUT' || ctx.headers['x-upsert'] === 'true';
    const old = bucket.get(path);
    if (old && !upsert) return errorAnswer('storage', 409, 'Duplicate', 'The resource already exists');
    const caps = ctx.state.settings.caps;
    const folder = ctx.state.folderBytes(bucketName, ctx.userId!) - (old?.bytes.length ?? 0) + ctx.raw.length;
    if (ctx.raw.length > caps.objectBytes || folder > caps.folderBytes) {
      return errorAnswer('storage', 413, 'Payload too large', 'The object exceeded the maximum allowed size');
    }
    const now = ctx.state.nowIso();
    bucket.set(path, {
      id: old?.id ?? randomUUID(), bytes: ctx.raw, contentType: String(ctx.headers['content-type'] ?? 'application/octet-stream'),
      cacheControl: String(ctx.headers['cache-control'] ?? ''), createdAt: old?.createdAt ?? now, updatedAt: now, owner: old?.owner ?? ctx.userId!,
    });
    return json(200, { Id: bucket.get(path)!.id, Key: `${bucketName}/${path}` });
  }

  private signed(ctx: Ctx, bucketName: string, path: string, expiresIn: number): string {
    const t = token();
    ctx.state.signed.set(t, { bucket: bucketName, path, expiresAt: ctx.state.now() + expiresIn * 1000 });
    return `/object/sign/${bucketName}/${path.split('/').map(encodeURIComponent).join('/')}?token=${t}`;
  }

  private async sign(ctx: Ctx, bucketName: string, path: string): Promise<Answer> {
    ctx.op = 'storage.sign';
    await faultFor(ctx, 'storage');
    const bucket = this.bucket(ctx, bucketName);
    const { expiresIn } = ctx.json<{ expiresIn?: number }>();
    if (!bucket || !this.readable(ctx, bucketName, path) || !bucket.has(path)) return errorAnswer('storage', 400, 'not_found', 'Object not found');
    return json(200, { signedURL: this.signed(ctx, bucketName, path, Number(expiresIn ?? 60)) });
  }

  private async signMany(ctx: Ctx, bucketName: string): Promise<Answer> {
    ctx.op = 'storage.sign';
    await faultFor(ctx, 'storage');
    const bucket = this.bucket(ctx, bucketName);
    if (!bucket) return errorAnswer('storage', 404, 'Bucket not found', 'Bucket not found');
    const { expiresIn, paths } = ctx.json<{ expiresIn?: number; paths?: string[] }>();
    if (!Array.isArray(paths)) return errorAnswer('storage', 400, 'invalid_request', 'paths must be a list');
    return json(200, paths.map((p) => (this.readable(ctx, bucketName, p) && bucket.has(p)
      ? { path: p, signedURL: this.signed(ctx, bucketName, p, Number(expiresIn ?? 60)), error: null }
      : { path: p, signedURL: null, error: 'Either the object does not exist or you do not have access to it' })));
  }

  private async fetchSigned(ctx: Ctx, bucketName: string, path: string): Promise<Answer> {
    ctx.op = 'storage.download';
    const grant = ctx.state.signed.get(ctx.query.get('token') ?? '');
    if (!grant || grant.bucket !== bucketName || grant.path !== path) return errorAnswer('storage', 400, 'InvalidSignature', 'invalid signature');
    if (grant.expiresAt < ctx.state.now()) return errorAnswer('storage', 400, 'InvalidJWT', '"exp" claim timestamp check failed');
    return this.bytesOf(ctx, bucketName, path);
  }

  private async download(ctx: Ctx, bucketName: string, path: string): Promise<Answer> {
    ctx.op = 'storage.download';
    if (!this.readable(ctx, bucketName, path)) return errorAnswer('storage', 400, 'not_found', 'Object not found');
    return this.bytesOf(ctx, bucketName, path);
  }

  private async bytesOf(ctx: Ctx, bucketName: string, path: string): Promise<Answer> {
    const fault = await faultFor(ctx, 'storage');
    const o = this.bucket(ctx, bucketName)?.get(path);
    if (!o) return errorAnswer('storage', 404, 'not_found', 'Object not found');
    let bytes = o.bytes;
    if (fault?.kind === 'corrupt') {
      bytes = new Uint8Array(o.bytes);
      for (let i = 0; i < bytes.length; i += 7) bytes[i] = bytes[i]! ^ 0xff;
    }
    return { status: 200, headers: { 'content-type': o.contentType, 'cache-control': o.cacheControl || 'no-cache' }, body: bytes };
  }

  private async list(ctx: Ctx, bucketName: string): Promise<Answer> {
    ctx.op = 'storage.list';
    await faultFor(ctx, 'storage');
    const bucket = this.bucket(ctx, bucketName);
    if (!bucket) return errorAnswer('storage', 404, 'Bucket not found', 'Bucket not found');
    const body = ctx.json<{ prefix?: string; limit?: number; offset?: number; sortBy?: { column?: string; order?: string } }>();
    const prefix = String(body.prefix ?? '').replace(/\/+$/, '');
    if (bucketName !== 'volumes' && !this.mine(ctx, bucketName, `${prefix}/`)) return json(200, []);
    const entries = new Map<string, Record<string, unknown>>();
    for (const [path, o] of bucket) {
      if (!path.startsWith(`${prefix}/`) || !ownsObject(ctx.state, ctx.userId, bucketName, path, o)) continue;
      const rest = path.slice(prefix.length + 1);
      const slash = rest.indexOf('/');
      if (slash >= 0) {
        const name = rest.slice(0, slash);
        if (!entries.has(name)) entries.set(name, { name, id: null, updated_at: null, created_at: null, last_accessed_at: null, metadata: null });
      } else {
        entries.set(rest, {
          name: rest, id: o.id, updated_at: o.updatedAt, created_at: o.createdAt, last_accessed_at: o.updatedAt,
          metadata: { size: o.bytes.length, mimetype: o.contentType, cacheControl: o.cacheControl },
        });
      }
    }
    const desc = body.sortBy?.order === 'desc';
    const sorted = [...entries.values()].sort((a, b) => (String(a.name) < String(b.name) ? -1 : 1) * (desc ? -1 : 1));
    const offset = Number(body.offset ?? 0);
    const limit = Math.min(Number(body.limit ?? 100), LIST_MAX);
    return json(200, sorted.slice(offset, offset + limit));
  }

  private async remove(ctx: Ctx, bucketName: string): Promise<Answer> {
    ctx.op = 'storage.remove';
    await faultFor(ctx, 'storage');
    const bucket = this.bucket(ctx, bucketName);
    if (!bucket) return errorAnswer('storage', 404, 'Bucket not found', 'Bucket not found');
    const { prefixes } = ctx.json<{ prefixes?: string[] }>();
    const paths = (Array.isArray(prefixes) ? prefixes : []).filter((p) => ownsObject(ctx.state, ctx.userId, bucketName, p, bucket.get(p)));
    if (bucketName === 'backups' && ctx.userId) {
      const head = headRow(ctx.state, ctx.userId);
      const named = new Set(head ? headPaths(ctx.userId, head.parts) : []);
      const refused = paths.find((p) => named.has(p));
      if (refused) return errorAnswer('storage', 400, 'KB002', `${refused} is referenced by the current kb_head (code: KB002)`);
    }
    const removed = [];
    for (const p of paths) {
      const o = bucket.get(p);
      if (!o) continue;
      bucket.delete(p);
      removed.push({ name: p, bucket_id: bucketName, id: o.id });
    }
    return json(200, removed);
  }
}
