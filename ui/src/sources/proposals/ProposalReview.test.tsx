import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { click, render, settle, testTexts } from '../../frame/testing/render';

async function waitFor(check: () => boolean) {
  for (let k = 0; k < 100 && !check(); k++) await settle(20);
  expect(check()).toBe(true);
}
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
      summary: 'Two **fixes** <img src=x onerror=alert(1)>',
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
    await settle(50);
    // the summary is Markdown; its raw HTML stays text
    await waitFor(() => c.querySelector('.vz-proposal-summary strong')?.textContent === 'fixes');
    expect(c.querySelector('.vz-proposal-summary img')).toBeNull();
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

  it('a note the user edited into the proposal closes the review by the status rule', async () => {
    const proposals = createNoteProposals({ open: async () => null, read: async () => NOTE, note: () => null, sleep: async () => {} });
    const answer = await proposals.proposeNote({ path: 'n.md', changes: [{ find: 'gamma', replace: 'delta' }] });
    const typed = NOTE.replace('gamma', 'delta');
    const { container, unmount } = await render(<ProposalReview proposals={proposals} path="n.md" current={typed} apply={() => {}} />);
    await settle();
    expect(container.querySelector('.vz-proposal')).toBeNull();
    expect(proposals.store.get(answer.ok ? answer.id : '')?.status).toBe('accepted');
    unmount();
  });
});
