// Start of the tool server in the main window: the "mcp-request" listener at once, `mcp_ready`
// once the agent inbox is loaded (the start-up bounds that wait).
import { listen } from '../../desktop/transport';
import { mcp } from '../../desktop/mcp';
import { vault } from '../../desktop/vault';
import { workspace } from '../../desktop/workspace';
import { bringWindowForward } from '../../frame/window/navigator';
import i18next from 'i18next';
import type { Wiki } from '../../wiki/store';
import type { AgentInbox, AgentInboxRows } from '../inbox/agentInbox';
import { createInboxWriter } from '../inbox/writing';
import { windowOps } from '../windowOps';
import { TOOL_CATALOGUE } from './catalogue';
import { createVolumeConfirm } from './confirm';
import { buildGuide } from './guide';
import { quizlessFor, sourceTrace, traceSalt } from './marks';
import { createLocalToolServer, type McpRequestEvent } from './server';
import { servedTools } from './tools';
import type { ToolEnv } from './tools/env';
import type { DrawSvg } from './tools/figures';

/** The main window's volume confirmation, drawn by the `AgentConfirmDialog` slot. */
export const volumeConfirm = createVolumeConfirm({ bringForward: bringWindowForward });

const local = (): Storage | null => {
  try {
    return localStorage;
  } catch {
    return null;
  }
};

/** Settles once the wiki store has loaded or failed to load. */
function whenLoaded(wiki: Wiki): Promise<void> {
  return new Promise((resolve) => {
    const done = () => wiki.get().hydrated || wiki.get().hydrateError !== null;
    if (done()) return resolve();
    const stop = wiki.state.subscribe(() => {
      if (!done()) return;
      stop();
      resolve();
    });
  });
}

export type ToolServerParts = { wiki: Wiki; inbox: AgentInbox; rows: AgentInboxRows; mainChat?: () => string | null; drawSvg?: DrawSvg };

let started = false;

export async function startToolServer(inboxLoaded: Promise<unknown>, parts: ToolServerParts): Promise<void> {
  if (started) return;
  started = true;
  const { wiki } = parts;
  const writer = createInboxWriter({
    inbox: parts.inbox,
    rows: parts.rows,
    republish: async () => {
      if (!wiki.get().hydrated) return;
      await wiki.publishLocalInbox();
      await wiki.loadInbox();
    },
  });
  const ops = windowOps('main');
  const env: ToolEnv = {
    wiki,
    inbox: writer,
    perform: (target, op, args) => ops.perform(target, op, args),
    confirm: (q) => volumeConfirm.confirmVolumeChange(q),
    quizless: (context) => quizlessFor(context, local(), Date.now()),
    trace: async (context) => {
      const status = await vault.status().catch(() => null);
      return sourceTrace(context.chat ?? null, status?.workspacePath ?? null, traceSalt(local()));
    },
    readWorkspaceFile: (path) => workspace.readFile(path),
    drawSvg: parts.drawSvg,
    now: Date.now,
    lang: () => i18next.language || 'en',
  };
  const save = TOOL_CATALOGUE.find((t) => t.name === 'varzo_save_notes')!;
  const server = createLocalToolServer({
    tools: servedTools(env),
    reply: (conn, line) => mcp.reply(conn, line),
    inboxLoaded,
    wikiLoaded: () => whenLoaded(wiki),
    wikiReady: () => wiki.get().hydrated,
    wikiFailed: () => wiki.get().hydrateError !== null,
    mainChat: parts.mainChat ?? (() => null),
    instructions: buildGuide(save.description),
  });
  listen<McpRequestEvent>('mcp-request', (event) => void server.handle(event));
  await inboxLoaded;
  await mcp.ready();
}
