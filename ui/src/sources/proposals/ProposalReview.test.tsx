import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { click, render, testTexts } from '../../frame/testing/render';
import { addSourcesTexts } from '../texts';
import { createNoteProposals } from './noteProposals';
import { ProposalReview } from './ProposalReview';

addSourcesTexts(testTexts());

const NOTE = 'Alpha beta gamma.\n\nSecond part stays.\n\nThird line here.\n';

describe('ProposalReview', () => {
  it('shows the card and each change; one accepted and one rejected ends "partial"; later hides it', async () => {
    let note = NOTE;
    const proposals = createNoteProposals({ open: async () => null, read: async () => note, note: () => null, sleep: async () => {} });
    await proposals.proposeNote({
      path: 'n.md',
      summary: 'Two fixes',
      panel: 'claude',
      changes: [
        { find: 'gamma', replace: 'delta' },
        { find: 'line here', replace: 'line there' },
      ],
    });
    let view: Awaited<ReturnType<typeof render>> | null = null;
    const draw = async () => {
      if (view) await act(async () => view!.root.render(<ProposalReview proposals={proposals} path="n.md" current={note} apply={(t) => void (note = t)} />));
      else view = await render(<ProposalReview proposals={proposals} path="n.md" current={note} apply={(t) => void (note = t)} />);
      return view.container;
    };
    let c = await draw();
    expect(c.querySelector('.vz-proposal-title strong')?.textContent).toBe('Claude Code proposes changes');
    expect(c.querySelector('.vz-proposal-count')?.textContent).toBe('2 changes to decide');
    expect(c.querySelector('.vz-proposal-summary')?.textContent).toBe('Two fixes');
    expect([...c.querySelectorAll('.vz-proposal-change ins')].map((e) => e.textContent)).toEqual(['Alpha beta delta.', 'Third line there.']);

    await click([...c.querySelectorAll('.vz-proposal-buttons button')].find((b) => b.textContent === 'Later'));
    expect(c.querySelector('.vz-proposal-waiting')?.textContent).toContain('Claude Code proposed changes to this note.');
    await click(c.querySelector('.vz-proposal-waiting button'));

    await click(c.querySelector('.vz-proposal-change .vz-button-accent'));
    expect(note).toBe(NOTE.replace('gamma', 'delta'));
    c = await draw();
    expect(c.querySelectorAll('.vz-proposal-change')).toHaveLength(1);
    await click(c.querySelector('.vz-proposal-change .vz-button'));
    c = await draw();
    expect(c.querySelector('.vz-proposal')).toBeNull();
    expect(note).toBe(NOTE.replace('gamma', 'delta'));
    expect(await proposals.noteStatus({ path: 'n.md' })).toMatchObject({ status: 'partial', taken: 1, declined: 1 });
    view!.unmount();
  });
});
