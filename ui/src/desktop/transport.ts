// The one place that knows how the page reaches the native side: IPC over the native message
// channel (small JSON calls) or the app scheme (raw bodies, long arguments, and answers that
// stream), native events through window.__varzo_event, page-to-page events through the event
// plug-in.

// `decorationLayout` is there when the page draws its window's title bar and buttons itself.
export type DesktopFlag = { label?: string; decorationLayout?: string };

declare global {
  interface Window {
    __VARZO_DESKTOP__?: DesktopFlag;
    __varzo_event?: (name: string, payload: unknown) => void;
    __varzo_listen?: (handler: (name: string, payload: unknown) => void) => void;
    // JSON text of the answer, {texts} for a list of texts, {mapped: true} when a long list waits
    // in the answers' slot, a ticket under which a raw or long answer waits, or [error text].
    // `key` and `text`: the arguments' last member, a long text, carried beside their JSON;
    // `slot`: where a long list of texts may be left (the web process's answers).
    __varzo_ipc?: (cmd: string, args: string, key?: string, text?: string, slot?: number) => Promise<unknown>;
    // The web process's long answers, when it has them: a slot opened for a call gets the call's
    // list of texts when that is long, carried past the message's serialisation.
    __varzoAnswers?: Answers;
  }
}

export interface Answers {
  open(): number;
  take(slot: number, done: (texts: string[] | null, error: string | null) => void): void;
  close(slot: number): void;
}

export function isDesktop(): boolean {
  return typeof window !== 'undefined' && window.__VARZO_DESKTOP__ != null;
}

/** The label the native side gave this window, or null when it cannot be read. */
export function nativeWindowLabel(): string | null {
  const label = typeof window !== 'undefined' ? window.__VARZO_DESKTOP__?.label : undefined;
  return typeof label === 'string' && label !== '' ? label : null;
}

/** The desktop's "left:right" list of window buttons, when this page draws them; else null. */
export function nativeDecorationLayout(): string | null {
  const layout = typeof window !== 'undefined' ? window.__VARZO_DESKTOP__?.decorationLayout : undefined;
  return typeof layout === 'string' ? layout : null;
}

const IPC_BASE = 'varzo://localhost/__ipc/';
const ANSWER_BASE = 'varzo://localhost/__answer/';
// JSON arguments up to this length take the message channel; longer ones stream as a request body.
const CHANNEL_ARGS = 64 * 1024;
// A last member of the arguments that is a text at least this long travels over the channel
// beside their JSON rather than inside it: it is neither escaped here nor parsed natively (an MCP
// reply line, a file's text).
const TEXT_APART = 1024;

export type RawBody = { bytes: BodyInit; headers?: Record<string, string> };

export function raw(bytes: BodyInit, headers: Record<string, string> = {}): RawBody {
  return { bytes, headers };
}

function isRaw(args: unknown): args is RawBody {
  return typeof args === 'object' && args !== null && 'bytes' in args && Object.keys(args).every((k) => k === 'bytes' || k === 'headers');
}

/** The shape of `invoke`, for command families built over another call function. */
export type Invoke = (cmd: string, args?: Record<string, unknown> | RawBody) => Promise<unknown>;

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/**
 * Calls a native command. Resolves with the JSON answer (a text list as an array of strings) or an
 * ArrayBuffer; rejects with the error text.
 */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown> | RawBody): Promise<T> {
  let url = IPC_BASE + encodeURIComponent(cmd);
  let init: RequestInit;
  if (isRaw(args)) {
    // WebKitGTK cannot hand a Blob body to the native side: send its bytes.
    const body = args.bytes instanceof Blob ? await args.bytes.arrayBuffer() : args.bytes;
    init = { method: 'POST', headers: { 'content-type': 'application/octet-stream', ...args.headers }, body };
  } else {
    const channel = typeof window !== 'undefined' ? window.__varzo_ipc : undefined;
    const apart = channel ? textApart(args) : null;
    const text = JSON.stringify(apart ? apart.rest : (args ?? {}));
    if (channel && text.length + (apart?.text.length ?? 0) <= CHANNEL_ARGS) {
      const answers = window.__varzoAnswers;
      const slot = answers ? answers.open() : 0;
      let answer: unknown;
      try {
        if (slot) answer = await channel(cmd, text, apart?.key, apart?.text, slot);
        else answer = await (apart ? channel(cmd, text, apart.key, apart.text) : channel(cmd, text));
      } catch (e) {
        if (slot) answers!.close(slot);
        throw errorText(e);
      }
      if (slot) {
        if (typeof answer === 'object' && answer !== null && (answer as { mapped?: boolean }).mapped === true) return (await taken(answers!, slot)) as T;
        answers!.close(slot);
      }
      if (typeof answer === 'string') return (answer === '' ? null : JSON.parse(answer)) as T;
      if (Array.isArray(answer)) throw String(answer[0]);
      // A list of texts, each carried as a string of its own (on the app scheme: a JSON array).
      if (typeof answer === 'object' && answer !== null) return (answer as { texts: string[] }).texts as T;
      if (typeof answer !== 'number') throw 'the command ended without an answer';
      url = ANSWER_BASE + answer;
      init = { method: 'POST' };
    } else {
      init = { method: 'POST', headers: { 'content-type': 'application/json' }, body: apart ? JSON.stringify(args) : text };
    }
  }
  let response: Response;
  try {
    response = await fetch(url, init);
  } catch (e) {
    throw errorText(e);
  }
  if (!response.ok) throw await response.text();
  const type = response.headers.get('content-type') ?? '';
  if (type.startsWith('application/octet-stream')) return (await readBytes(response)) as T;
  const text = await response.text();
  return (text === '' ? null : JSON.parse(text)) as T;
}

// The long list of texts left in a slot, once the web process has it.
function taken(answers: Answers, slot: number): Promise<string[]> {
  return new Promise((resolve, reject) => {
    answers.take(slot, (texts, error) => {
      if (texts) resolve(texts);
      else reject(String(error));
    });
  });
}

// The arguments' last member when it is a long, well-formed text (a lone surrogate keeps the JSON
// path, which escapes it), with the other members; JSON.stringify writes members in key order,
// so the native side puts the text back where it stood.
function textApart(args: Record<string, unknown> | undefined): { rest: Record<string, unknown>; key: string; text: string } | null {
  if (!args || Object.getPrototypeOf(args) !== Object.prototype) return null;
  const keys = Object.keys(args);
  const key = keys[keys.length - 1];
  const text = key === undefined ? undefined : args[key];
  if (typeof text !== 'string' || text.length < TEXT_APART || !(text as unknown as { isWellFormed(): boolean }).isWellFormed()) return null;
  const rest: Record<string, unknown> = {};
  for (let i = 0; i < keys.length - 1; i++) rest[keys[i]!] = args[keys[i]!];
  return { rest, key: key!, text };
}

// Large raw answers arrive in small chunks; copying them into one buffer sized up front is much
// faster than arrayBuffer() in WebKitGTK.
async function readBytes(response: Response): Promise<ArrayBuffer> {
  const length = Number(response.headers.get('content-length'));
  if (!response.body || !Number.isSafeInteger(length) || length <= 0) return response.arrayBuffer();
  let out = new Uint8Array(length);
  let at = 0;
  const reader = response.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (at + value.length > out.length) {
      // More than announced: grow rather than drop bytes.
      const grown = new Uint8Array(Math.max(out.length * 2, at + value.length));
      grown.set(out.subarray(0, at));
      out = grown;
    }
    out.set(value, at);
    at += value.length;
  }
  return at === out.length ? out.buffer : out.slice(0, at).buffer;
}

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();
let bridged = false;

function dispatch(name: string, payload: unknown): void {
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler(payload);
    } catch (e) {
      console.error('[desktop] event handler failed', name, e);
    }
  }
}

function bridge(): void {
  if (bridged || typeof window === 'undefined') return;
  bridged = true;
  // The native init script queues events until a handler is handed over.
  if (typeof window.__varzo_listen === 'function') window.__varzo_listen(dispatch);
  else window.__varzo_event = dispatch;
}

/** Listens to an event from the native side or another window; returns the unlisten function. */
export function listen<T = unknown>(name: string, handler: (payload: T) => void): () => void {
  bridge();
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  const h = handler as Handler;
  set.add(h);
  return () => {
    set.delete(h);
  };
}

/** Sends an event to every app window through the event plug-in. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>('plugin:event|emit', { event, payload: payload ?? null });
}

/** Sends an event to the one app window labelled `target`. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke<void>('plugin:event|emit_to', { target, event, payload: payload ?? null });
}

/** Test hook: mark the page as an app window of that label, as the native init script does (null: a plain web page). */
export function setDesktopForTest(flag: DesktopFlag | null): void {
  if (flag) window.__VARZO_DESKTOP__ = flag;
  else delete window.__VARZO_DESKTOP__;
}

/** Test hook: deliver an event as the native side would. */
export function deliverForTest(name: string, payload: unknown): void {
  dispatch(name, payload);
}
