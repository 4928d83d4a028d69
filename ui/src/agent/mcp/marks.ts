// The quizless mark of a window and the source trace of a save: what local storage keeps for the
// agent tools.
import type { SourceTrace } from '../../wiki/records';
import type { ToolContext } from './server';

export const QUIZLESS_KEY = 'varzo.desktop.quizlessSave';
export const TRACE_SALT_KEY = 'varzo.desktop.traceSalt';

type KeyValue = Pick<Storage, 'getItem' | 'setItem'>;

/** Whether saves of this request leave quizzes out: a panel connection naming a marked window. */
export function quizlessFor(context: Pick<ToolContext, 'panel' | 'window'>, storage: KeyValue | null, now: number): boolean {
  if (!context.panel || !context.window || !storage) return false;
  try {
    const marks: unknown = JSON.parse(storage.getItem(QUIZLESS_KEY) ?? '{}');
    const until = typeof marks === 'object' && marks !== null ? (marks as Record<string, unknown>)[context.window] : undefined;
    return typeof until === 'number' && until > now;
  } catch {
    return false;
  }
}

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

/** The trace salt, made once from 16 random bytes. */
export function traceSalt(storage: KeyValue | null): string {
  const kept = storage?.getItem(TRACE_SALT_KEY);
  if (kept && /^[0-9a-f]{32}$/.test(kept)) return kept;
  const salt = hex(crypto.getRandomValues(new Uint8Array(16)));
  try {
    storage?.setItem(TRACE_SALT_KEY, salt);
  } catch {
    // a new salt next time
  }
  return salt;
}

/** The workspace path as the key is made of: "/" separators, no trailing slash, drive paths lower-cased. */
export function keyedPath(path: string): string {
  const p = path.replace(/\\/g, '/').replace(/\/+$/, '');
  return /^[a-zA-Z]:/.test(p) ? p.toLowerCase() : p;
}

/** The first 16 bytes of the SHA-256 of the salt, a line feed and the workspace path, as hex. */
export async function workspaceKey(salt: string, path: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(`${salt}\n${keyedPath(path)}`));
  return hex(new Uint8Array(digest).slice(0, 16));
}

/** The trace of a save: the chat of the connection and the workspace, with the files read. */
export async function sourceTrace(chatId: string | null, workspacePath: string | null, salt: string, files: SourceTrace['files'] = []): Promise<SourceTrace | null> {
  if (!chatId && files.length === 0) return null;
  const key = workspacePath ? await workspaceKey(salt, workspacePath) : undefined;
  return { ...(chatId ? { chatId } : {}), ...(key ? { workspaceKey: key } : {}), files };
}
