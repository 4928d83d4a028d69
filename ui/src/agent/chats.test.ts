// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { at, sharedDatabase } from '../wiki/testing/desktopHarness';
import type { RowSet } from '../wiki/records';
import { AgentChatStore } from './chats';

const db = sharedDatabase();
const chats = new AgentChatStore(db.open, db.now);

const WS = '/home/u/ws';

describe('agent chats', () => {
  it('lists a workspace\'s chats of one agent newest first; NULL provider counts as claude; a custom title names the chat', async () => {
    const seen: RowSet[] = [];
    db.repo.onWrite = (r) => seen.push(r);
    await chats.putAgentChat({ id: 'c1', workspace: WS, title: 'First', sessionId: 's1', items: [{ k: 1 }] });
    db.clock += 1000;
    await chats.putAgentChat({ id: 'c2', workspace: WS, title: 'Second', provider: 'codex', items: [] });
    db.clock += 1000;
    await chats.putAgentChat({ id: 'c3', workspace: WS, title: 'Third', provider: 'claude', items: [] });
    db.clock += 1000;
    await chats.putAgentChat({ id: 'c4', workspace: '/other', title: 'Elsewhere', items: [] });
    db.clock += 1000;
    // an update refreshes updated_at and keeps created_at
    await chats.putAgentChat({ id: 'c1', workspace: WS, title: 'First again', sessionId: 's2', items: [{ k: 2 }] });
    await chats.renameAgentChat('c3', '  My chat  ');

    const list = await chats.listAgentChats(WS);
    expect(list.map((c) => [c.id, c.title, c.named, c.provider])).toEqual([
      ['c1', 'First again', false, 'claude'],
      ['c3', 'My chat', true, 'claude'],
    ]);
    expect(list[0]).toMatchObject({ createdAt: at(0), updatedAt: at(4) });
    expect((await chats.listAgentChats(WS, 'codex')).map((c) => c.id)).toEqual(['c2']);
    expect(await chats.loadAgentChat('c1')).toEqual({ sessionId: 's2', provider: 'claude', items: [{ k: 2 }] });

    // a blank name clears the custom title
    await chats.renameAgentChat('c3', '   ');
    expect((await chats.listAgentChats(WS)).find((c) => c.id === 'c3')).toMatchObject({ title: 'Third', named: false });
    // putting a chat again keeps its custom title
    await chats.renameAgentChat('c1', 'Named');
    await chats.putAgentChat({ id: 'c1', workspace: WS, title: 'First', items: [] });
    expect((await chats.listAgentChats(WS))[0]).toMatchObject({ id: 'c1', title: 'Named', named: true });

    await chats.deleteAgentChat('c1');
    expect(await chats.loadAgentChat('c1')).toBeNull();
    expect(seen).toEqual([]);
  });

  it('items that do not parse load as an empty list', async () => {
    await (await db.repo.db()).execute("INSERT INTO agent_chat (id, workspace, title, items, created_at, updated_at) VALUES ('bad', $1, 't', '[', $2, $2)", [WS, at(0)]);
    await (await db.repo.db()).execute("INSERT INTO agent_chat (id, workspace, title, items, created_at, updated_at) VALUES ('obj', $1, 't', '{}', $2, $2)", [WS, at(0)]);
    expect(await chats.loadAgentChat('bad')).toEqual({ sessionId: null, provider: 'claude', items: [] });
    expect((await chats.loadAgentChat('obj'))!.items).toEqual([]);
  });
});
