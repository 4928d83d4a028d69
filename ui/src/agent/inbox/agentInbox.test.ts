// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { AgentInbox, type AgentInboxRows } from './agentInbox';

type Row = { id: string; source: string; createdAt: string; payload: unknown; status?: string };

function rowsOver(rows: Row[], failing = new Set<string>()): AgentInboxRows & { writes: string[] } {
  const writes: string[] = [];
  const find = (id: string) => rows.find((r) => r.id === id);
  return {
    writes,
    async loadAgentInbox() { return structuredClone(rows); },
    async putAgentInbox(r) { writes.push(`put ${r.id}`); Object.assign(find(r.id)!, structuredClone(r)); },
    async retirePendingAgentInbox(id, payload) {
      writes.push(`retire ${id}`);
      const r = find(id);
      if (!r || r.status !== 'pending') return false;
      r.payload = payload;
      return true;
    },
    async pruneAgentInbox() { return 0; },
    async setAgentInboxStatus(id, status) {
      if (failing.has(id)) throw new Error('locked');
      writes.push(`status ${id} ${status}`);
      find(id)!.status = status;
    },
  };
}

describe('AgentInbox', () => {
  const seed = (): Row[] => [
    { id: 'local_agent_b', source: 'claude', createdAt: '2026-06-02T00:00:00.000Z', payload: { nodes: [] }, status: 'pending' },
    { id: 'local_agent_a', source: 'codex', createdAt: '2026-06-01T00:00:00.000Z', payload: { nodes: [] }, status: 'merged' },
    { id: 'local_agent_c', source: 'claude', createdAt: '2026-06-03T00:00:00.000Z', payload: { nodes: [1] }, status: 'pending' },
  ];

  it('lists pending rows only, and marks reopened ones handled-before', async () => {
    const rows = seed();
    const inbox = new AgentInbox(rowsOver(rows));
    expect((await inbox.items()).map((i) => i.id)).toEqual(['local_agent_b', 'local_agent_c']);
    await inbox.reopen('local_agent_a');
    expect((await inbox.items()).find((i) => i.id === 'local_agent_a')).toMatchObject({ handledBefore: true });
  });

  it('rewrites an unlisted row only while it is still pending', async () => {
    const rows = seed();
    const store = rowsOver(rows);
    const inbox = new AgentInbox(store);
    await inbox.rewrite('local_agent_a', { nodes: ['late'] });
    expect(rows[1]!.payload).toEqual({ nodes: [] });
    await inbox.items();
    await inbox.resolve('local_agent_c', 'merged');
    await inbox.rewrite('local_agent_c', { nodes: ['kept'] });
    expect(rows[2]).toMatchObject({ status: 'merged', payload: { nodes: ['kept'] } });
  });

  it('runs the writes of one row in order and only logs a failure', async () => {
    const rows = seed();
    const warnings: string[] = [];
    const store = rowsOver(rows, new Set(['local_agent_b']));
    const inbox = new AgentInbox(store, { warn: (m: string) => warnings.push(m) });
    await inbox.items();
    await Promise.all([inbox.resolve('local_agent_b', 'merged'), inbox.rewrite('local_agent_b', { nodes: ['x'] })]);
    expect(warnings).toEqual(['[agent inbox] status write failed']);
    expect(store.writes).toEqual(['put local_agent_b']);
  });
});

describe('AgentInbox across a reload', () => {
  it('keeps the reopened ids in session storage', async () => {
    const m = new Map<string, string>();
    const session = { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
    const rows: Row[] = [{ id: 'local_agent_r', source: 'claude', createdAt: '2026-06-01T00:00:00.000Z', payload: {}, status: 'merged' }];
    await new AgentInbox(rowsOver(rows), console, Date.now, session).reopen('local_agent_r');
    const again = new AgentInbox(rowsOver(rows), console, Date.now, session);
    expect(await again.items()).toEqual([expect.objectContaining({ id: 'local_agent_r', handledBefore: true })]);
  });
});
