// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { at, sharedDatabase } from '../../wiki/testing/desktopHarness';
import { OfficeProposalStore } from './proposals';

const db = sharedDatabase();
const proposals = new OfficeProposalStore(db.open, db.now);

const WS = '/home/u/ws';

describe('office proposals', () => {
  it('stored with the engine id cleared and updated_at now; listed by at, id; documents that do not parse are skipped', async () => {
    const p = (id: string, atMs: number) => ({ id, path: 'deck.pptx', status: 'pending', at: atMs, engineId: 'eng-7', changes: [{ op: 'x' }] });
    await proposals.putOfficeProposal(WS, p('p2', 200));
    await proposals.putOfficeProposal(WS, p('p1', 200));
    await proposals.putOfficeProposal(WS, p('p0', 300));
    await proposals.putOfficeProposal('/other', p('o', 100));
    db.clock += 5000;
    await proposals.putOfficeProposal(WS, { ...p('p0', 100), status: 'accepted' });
    await (await db.repo.db()).execute("INSERT INTO office_proposal (id, workspace, path, status, body, at, updated_at) VALUES ('bad', $1, 'x', 's', '{', 0, $2)", [WS, at(0)]);
    const list = await proposals.listOfficeProposals(WS);
    expect(list.map((x) => x.id)).toEqual(['p0', 'p1', 'p2']);
    expect(list[0]).toEqual({ ...p('p0', 100), status: 'accepted', engineId: null });
    const [row] = await (await db.repo.db()).select("SELECT status, at, updated_at FROM office_proposal WHERE id = 'p0'");
    expect(row).toEqual({ status: 'accepted', at: 100, updated_at: at(5) });
    await proposals.deleteOfficeProposal('p1');
    expect((await proposals.listOfficeProposals(WS)).map((x) => x.id)).toEqual(['p0', 'p2']);
  });
});
