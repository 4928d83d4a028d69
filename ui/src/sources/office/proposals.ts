/**
 * Proposed changes to office documents, kept in the shared database (table office_proposal)
 * per workspace as the proposal's JSON document.
 */
import { parseJson, type OpenDatabase } from '../../shared/sqlDatabase';

export interface OfficeProposal {
  id: string;
  path: string;
  status: string;
  at: number;
  engineId?: string | null;
  [field: string]: unknown;
}

export class OfficeProposalStore {
  constructor(
    private readonly db: OpenDatabase,
    private readonly now: () => number = () => Date.now(),
  ) {}

  async listOfficeProposals(workspace: string): Promise<OfficeProposal[]> {
    const rows = await (await this.db()).select('SELECT body FROM office_proposal WHERE workspace = $1 ORDER BY at, id', [workspace]);
    const out: OfficeProposal[] = [];
    for (const r of rows) {
      const doc = parseJson(r.body);
      if (doc && typeof doc === 'object' && !Array.isArray(doc)) out.push(doc as OfficeProposal);
    }
    return out;
  }
  /** the editor session does not outlive a restart, so its id is not kept */
  async putOfficeProposal(workspace: string, p: OfficeProposal) {
    await (await this.db()).execute(
      'INSERT OR REPLACE INTO office_proposal (id, workspace, path, status, body, at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7)',
      [p.id, workspace, p.path, p.status, JSON.stringify({ ...p, engineId: null }), p.at, new Date(this.now()).toISOString()],
    );
  }
  async deleteOfficeProposal(id: string) {
    await (await this.db()).execute('DELETE FROM office_proposal WHERE id = $1', [id]);
  }
}
