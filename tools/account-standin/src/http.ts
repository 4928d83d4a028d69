/** Request and answer plumbing shared by the stand-in's endpoints. */
import type { IncomingHttpHeaders } from 'node:http';
import type { Fault, StandinState } from './state';

export type Family = 'auth' | 'rest' | 'storage' | 'site' | 'admin';

export interface Answer {
  status: number;
  headers?: Record<string, string>;
  body?: unknown;
}

export class Refusal extends Error {
  constructor(readonly answer: Answer) {
    super(`refused with ${answer.status}`);
  }
}
/** Ends the request by closing its connection without an answer. */
export class Dropped extends Error {}

export interface Ctx {
  state: StandinState;
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingHttpHeaders;
  raw: Uint8Array;
  serviceUrl: string;
  /** the account id of the request's bearer token, after verification */
  userId: string | null;
  /** the operation name, for faults and the request log */
  op: string;
  json<T = Record<string, unknown>>(): T;
}

export const json = (status: number, body: unknown, headers: Record<string, string> = {}): Answer => ({ status, headers, body });

/** The error body each family of the real service answers with. */
export function errorAnswer(family: Family, status: number, code: string, message: string): Answer {
  switch (family) {
    case 'auth':
      return json(status, { code: status, error_code: code, msg: message }, { 'x-supabase-api-version': '2024-01-01' });
    case 'rest':
      return json(status, { code, message, details: null, hint: null });
    case 'storage':
      return json(status, { statusCode: String(status), code, error: code, message });
    default:
      return json(status, { error: code, message });
  }
}

export const refuse = (family: Family, status: number, code: string, message: string): never => {
  throw new Refusal(errorAnswer(family, status, code, message));
};

/**
 * Checks the faults for this request's operation. Generic kinds are answered here; the fault is
 * handed back for the kinds only the endpoint can play (a commit conflict, corrupt bytes).
 */
export async function faultFor(ctx: Ctx, family: Family): Promise<Fault | null> {
  const f = ctx.state.takeFault(ctx.op, ctx.userId);
  if (!f) return null;
  switch (f.kind) {
    case 'hold':
      await new Promise<void>((resolve) => ctx.state.held.push(resolve));
      return null;
    case 'drop':
      throw new Dropped();
    case '40P01':
      return refuse(family, 400, '40P01', 'deadlock detected (code: 40P01)');
    case 'P0002':
      return refuse(family, 400, 'P0002', 'referenced object is missing (code: P0002)');
    case '413':
      return refuse(family, 413, 'Payload too large', 'The object exceeded the maximum allowed size');
    case '54000':
      return refuse(family, 400, '54000', 'total of 1 bytes exceeds the 0 byte limit (code: 54000)');
    case '404':
      return refuse(family, 404, 'not_found', 'Object not found');
    case 'code':
      return refuse(family, 400, f.code ?? 'XX000', `refused (code: ${f.code ?? 'XX000'})`);
    default:
      return f;
  }
}
