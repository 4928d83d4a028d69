// A tool environment over a hydrated wiki store in memory and an agent inbox over rows in memory,
// for the tool tests.
import { filingStore, page, volume } from '../../../wiki/filing/fixtures';
import { drawingFigure } from '../../../sources/drawing/figure';
import type { MemorySeed } from '../../../wiki/repository/memoryRepository';
import { AgentInbox, type AgentInboxRows } from '../../inbox/agentInbox';
import { createInboxWriter } from '../../inbox/writing';
import type { ToolContext, ToolResult } from '../server';
import type { ConfirmOutcome, VolumeQuestion } from '../confirm';
import type { ToolEnv, ToolRoutine } from './env';

export { page, volume };

export type Row = { id: string; source: string; createdAt: string; payload: unknown; status?: string };

export function rowsInMemory(rows: Row[] = []): AgentInboxRows & { rows: Row[] } {
  const find = (id: string) => rows.find((r) => r.id === id);
  return {
    rows,
    async loadAgentInbox() {
      return structuredClone(rows);
    },
    async putAgentInbox(r) {
      const have = find(r.id);
      if (have) Object.assign(have, structuredClone(r));
      else rows.push(structuredClone(r));
    },
    async retirePendingAgentInbox(id, payload) {
      const r = find(id);
      if (!r || r.status !== 'pending') return false;
      if (payload === null) r.status = 'superseded';
      else r.payload = structuredClone(payload);
      return true;
    },
    async pruneAgentInbox() {
      return 0;
    },
    async setAgentInboxStatus(id, status) {
      find(id)!.status = status;
    },
  };
}

export const ctx = (over: Partial<ToolContext> = {}): ToolContext => ({ source: 'claude', agentLabel: 'Claude Code', conn: 1, panel: false, ...over });

export type TestEnv = ToolEnv & {
  rows: Row[];
  asked: VolumeQuestion[];
  opened: { target: string | null; op: string; args: unknown }[];
  call(routine: ToolRoutine, args?: Record<string, unknown>, context?: ToolContext): Promise<ToolResult & { text: string }>;
};

export async function toolEnv(
  seed: MemorySeed = {},
  over: { rows?: Row[]; route?: string | null; open?: unknown; confirm?: (q: VolumeQuestion) => Promise<ConfirmOutcome>; quizless?: boolean; files?: Record<string, string> } = {},
): Promise<TestEnv> {
  const { wiki } = await filingStore(seed);
  const store = rowsInMemory(over.rows ?? []);
  const inbox = new AgentInbox(store, { warn: () => {} });
  await inbox.items();
  let clock = Date.parse('2026-06-10T12:00:00.000Z');
  const writer = createInboxWriter({ inbox, rows: store, republish: async () => {}, now: () => (clock += 1000) });
  const asked: VolumeQuestion[] = [];
  const opened: TestEnv['opened'] = [];
  let route = over.route === undefined ? '/toc' : over.route;
  const env: TestEnv = {
    wiki,
    inbox: writer,
    rows: store.rows,
    asked,
    opened,
    async perform(target, op, args) {
      opened.push({ target, op, args });
      if (op === 'path') return route;
      if (op === 'open') {
        const answer = over.open ?? { status: 'opened' };
        if ((answer as { status?: string }).status === 'opened') route = (args as { to: string }).to;
        return answer;
      }
      return null;
    },
    async confirm(q) {
      asked.push(q);
      return over.confirm ? over.confirm(q) : 'declined';
    },
    quizless: (c) => over.quizless === true && c.panel && c.window !== undefined,
    // The drawing checks of the Sources view with a stand-in for the whiteboard's renderer.
    drawSvg: (text) => drawingFigure(text, async (scene) => `<svg viewBox="0 0 10 10">${scene.elements.map((e) => `<text>${(e as { text?: string }).text ?? ''}</text>`).join('')}</svg>`),
    readWorkspaceFile: async (path) => {
      const text = over.files?.[path];
      if (text === undefined) throw new Error('not found');
      return text;
    },
    now: () => Date.parse('2026-06-10T12:00:00.000Z'),
    async call(routine, args = {}, context = ctx()) {
      const r = await routine(args, context, env);
      return { ...r, text: r.content.map((c) => (c.type === 'text' ? c.text : '')).join('') };
    },
  };
  return env;
}

/** `n` pages in chapters of ten: "Topic 1/Sub" … */
export function manyPages(n: number, over: (i: number) => Partial<ReturnType<typeof page>> = () => ({})) {
  return Array.from({ length: n }, (_, i) => page(`n_${String(i).padStart(4, '0')}`, `Page number ${i}`, { categoryPath: `Topic ${Math.floor(i / 10)}`, summary: `Summary ${i}`, ...over(i) }));
}
