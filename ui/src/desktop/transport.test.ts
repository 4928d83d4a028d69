// How invoke reads the native message channel's answers, and when it takes the app scheme.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, raw } from './transport';

type Channel = (cmd: string, args: string, key?: string, text?: string, slot?: number) => Promise<unknown>;

function withChannel(channel: Channel | undefined) {
  if (channel) window.__varzo_ipc = channel;
  else delete window.__varzo_ipc;
}

const answer = (body: BodyInit, type: string, status = 200) =>
  new Response(body, { status, headers: { 'content-type': type } });

// The web process's answers as the extension keeps them: slots opened, closed and taken, and the
// texts that arrived for a slot, handed over when both the texts and the taker are there.
function withAnswers() {
  const log: string[] = [];
  const arrived = new Map<number, string[] | string>();
  const waiting = new Map<number, (texts: string[] | null, error: string | null) => void>();
  let next = 7;
  const handOver = (slot: number) => {
    const texts = arrived.get(slot);
    const done = waiting.get(slot);
    if (texts === undefined || !done) return;
    arrived.delete(slot);
    waiting.delete(slot);
    if (typeof texts === 'string') done(null, texts);
    else done(texts, null);
  };
  window.__varzoAnswers = {
    open: () => (log.push(`open ${next}`), next++),
    take: (slot, done) => (log.push(`take ${slot}`), waiting.set(slot, done), handOver(slot)),
    close: (slot) => void log.push(`close ${slot}`),
  };
  const arrive = (slot: number, texts: string[] | string) => (arrived.set(slot, texts), handOver(slot));
  return { log, arrive };
}

afterEach(() => {
  withChannel(undefined);
  delete window.__varzoAnswers;
  vi.unstubAllGlobals();
});

describe('invoke over the message channel', () => {
  it.each([
    ['a JSON text', '{"a":[1,"x"]}', { value: { a: [1, 'x'] } }],
    ['the empty text', '', { value: null }],
    ['an error', ['noWorkspace'], { error: 'noWorkspace' }],
    ['a list of texts', { texts: ['[1]', 'ab', ''] }, { value: ['[1]', 'ab', ''] }],
    ['nothing at all', undefined, { error: 'the command ended without an answer' }],
  ])('answers %s', async (_name, reply, expected) => {
    const sent: [string, string][] = [];
    withChannel(async (cmd, args) => {
      sent.push([cmd, args]);
      return reply;
    });
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    const got = await invoke('vault_status', { path: 'a b' }).then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
    expect(got).toEqual(expected);
    expect(sent).toEqual([['vault_status', '{"path":"a b"}']]);
    expect(fetch).not.toHaveBeenCalled();
  });

  it('sends a long text that ends the arguments beside their JSON, and everything else inside it', async () => {
    const sent: unknown[][] = [];
    withChannel(async (...message) => {
      sent.push(message);
      return 'null';
    });
    const long = 'a "line" é\n'.repeat(100);
    const cases: [Record<string, unknown>, unknown[]][] = [
      [{ conn: 3, line: long }, ['mcp_reply', '{"conn":3}', 'line', long]],
      [{ line: long }, ['mcp_reply', '{}', 'line', long]],
      // Not last, too short, a lone surrogate, not text: all inside the JSON.
      [{ line: long, conn: 3 }, ['mcp_reply', JSON.stringify({ line: long, conn: 3 })]],
      [{ conn: 3, line: 'short' }, ['mcp_reply', '{"conn":3,"line":"short"}']],
      [{ conn: 3, line: long + '\ud800' }, ['mcp_reply', JSON.stringify({ conn: 3, line: long + '\ud800' })]],
      [{ conn: 3, rows: [long] }, ['mcp_reply', JSON.stringify({ conn: 3, rows: [long] })]],
    ];
    for (const [args] of cases) await invoke('mcp_reply', args);
    expect(sent).toEqual(cases.map(([, message]) => message));
  });

  it('counts a text sent apart toward the channel limit', async () => {
    const channel = vi.fn();
    withChannel(channel);
    const fetch = vi.fn(async (_url: string, _init: RequestInit) => answer('null', 'application/json'));
    vi.stubGlobal('fetch', fetch);
    const args = { conn: 1, line: 'x'.repeat(64 * 1024) };
    await invoke('mcp_reply', args);
    expect(channel).not.toHaveBeenCalled();
    expect(fetch.mock.calls[0]![1].body).toBe(JSON.stringify(args));
  });

  it('passes a rejection of the channel on as its text', async () => {
    withChannel(() => Promise.reject(new Error('gone')));
    await expect(invoke('x')).rejects.toBe('gone');
  });

  it('takes a parked answer from the app scheme: raw bytes, JSON, or its error', async () => {
    let ticket = 0;
    withChannel(async () => ++ticket);
    const fetch = vi
      .fn()
      .mockResolvedValueOnce(answer(new Uint8Array([1, 2, 3]), 'application/octet-stream'))
      .mockResolvedValueOnce(answer('[1,2]', 'application/json'))
      .mockResolvedValueOnce(answer('no answer waits under 3', 'text/plain', 400));
    vi.stubGlobal('fetch', fetch);
    const bytes = await invoke<ArrayBuffer>('read_workspace_pdf', { path: 'a.pdf' });
    expect([...new Uint8Array(bytes)]).toEqual([1, 2, 3]);
    expect(await invoke('plugin:sql|select', {})).toEqual([1, 2]);
    await expect(invoke('x')).rejects.toBe('no answer waits under 3');
    expect(fetch.mock.calls.map((c) => [c[0], (c[1] as RequestInit).method, (c[1] as RequestInit).body])).toEqual([
      ['varzo://localhost/__answer/1', 'POST', undefined],
      ['varzo://localhost/__answer/2', 'POST', undefined],
      ['varzo://localhost/__answer/3', 'POST', undefined],
    ]);
  });
});

describe('invoke with the web process\'s answers', () => {
  it('takes a long list from its slot, whether the texts came before the reply or after', async () => {
    const { log, arrive } = withAnswers();
    const sent: unknown[][] = [];
    let call = 0;
    withChannel(async (...message) => {
      sent.push(message);
      const slot = message[4] as number;
      // The first call's texts come before its reply, the second's after it.
      if (call++ === 0) arrive(slot, ['[1]', 'a'.repeat(5)]);
      else queueMicrotask(() => arrive(slot, ['[2]']));
      return { mapped: true };
    });
    expect(await invoke('plugin:sql|select', { db: 'd' })).toEqual(['[1]', 'aaaaa']);
    const long = 'é'.repeat(2000);
    expect(await invoke('mcp_reply', { conn: 1, line: long })).toEqual(['[2]']);
    expect(sent).toEqual([
      ['plugin:sql|select', '{"db":"d"}', undefined, undefined, 7],
      ['mcp_reply', '{"conn":1}', 'line', long, 8],
    ]);
    expect(log).toEqual(['open 7', 'take 7', 'open 8', 'take 8']);
  });

  it.each([
    ['a JSON text', '{"a":1}', { value: { a: 1 } }],
    ['a short list', { texts: ['x'] }, { value: ['x'] }],
    ['an error', ['noWorkspace'], { error: 'noWorkspace' }],
  ])('closes the slot when the answer is %s', async (_name, reply, expected) => {
    const { log } = withAnswers();
    withChannel(async () => reply);
    const got = await invoke('x').then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
    expect(got).toEqual(expected);
    expect(log).toEqual(['open 7', 'close 7']);
  });

  it('rejects with the text of a list that could not be read, and closes the slot of a rejected call', async () => {
    const { log, arrive } = withAnswers();
    withChannel(async (...message) => (arrive(message[4] as number, 'the answer is gone'), { mapped: true }));
    await expect(invoke('x')).rejects.toBe('the answer is gone');
    withChannel(() => Promise.reject(new Error('gone')));
    await expect(invoke('y')).rejects.toBe('gone');
    expect(log).toEqual(['open 7', 'take 7', 'open 8', 'close 8']);
  });
});

describe('invoke on the app scheme', () => {
  it('sends long JSON arguments and raw bodies as request bodies, a Blob as its bytes', async () => {
    const channel = vi.fn();
    withChannel(channel);
    const fetch = vi.fn(async (_url: string, _init: RequestInit) => answer('null', 'application/json'));
    vi.stubGlobal('fetch', fetch);
    const long = { content: 'x'.repeat(70 * 1024) };
    expect(await invoke('write_workspace_text', long)).toBeNull();
    await invoke('save_pasted_image', raw(new Blob([new Uint8Array([9, 8])]), { 'x-name': 'a.png' }));
    expect(channel).not.toHaveBeenCalled();
    const [first, second] = fetch.mock.calls as [[string, RequestInit], [string, RequestInit]];
    expect(first[0]).toBe('varzo://localhost/__ipc/write_workspace_text');
    expect(first[1].body).toBe(JSON.stringify(long));
    expect(second[0]).toBe('varzo://localhost/__ipc/save_pasted_image');
    expect(second[1].headers).toEqual({ 'content-type': 'application/octet-stream', 'x-name': 'a.png' });
    expect(second[1].body).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(second[1].body as ArrayBuffer)]).toEqual([9, 8]);
  });

  it('takes the app scheme for every call when there is no channel', async () => {
    const fetch = vi.fn(async (_url: string) => answer('"linux"', 'application/json'));
    vi.stubGlobal('fetch', fetch);
    expect(await invoke('desktop_os')).toBe('linux');
    expect(fetch.mock.calls[0]![0]).toBe('varzo://localhost/__ipc/desktop_os');
  });
});
