// @vitest-environment node
import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { QUIZLESS_KEY, TRACE_SALT_KEY, keyedPath, quizlessFor, sourceTrace, traceSalt, workspaceKey } from './marks';
import { buildGuide, rewriteHosted, HOSTED_APP } from './guide';

const store = (init: Record<string, string> = {}) => {
  const m = new Map(Object.entries(init));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
};

describe('the quizless mark', () => {
  const marks = store({ [QUIZLESS_KEY]: JSON.stringify({ 'win-2': 2_000, main: 500 }) });
  it.each([
    [{ panel: true, window: 'win-2' }, true],
    [{ panel: true, window: 'main' }, false], // expired
    [{ panel: false, window: 'win-2' }, false], // not a panel connection
    [{ panel: true }, false], // no window
  ])('%j → %s', (context, quizless) => {
    expect(quizlessFor(context, marks, 1_000)).toBe(quizless);
  });
  it('ignores a broken mark', () => {
    expect(quizlessFor({ panel: true, window: 'main' }, store({ [QUIZLESS_KEY]: '{' }), 0)).toBe(false);
  });
});

describe('the source trace', () => {
  it('keeps one salt and keys the workspace by the first 16 bytes of SHA-256', async () => {
    const s = store();
    const salt = traceSalt(s);
    expect(salt).toMatch(/^[0-9a-f]{32}$/);
    expect(traceSalt(s)).toBe(salt);
    expect(s.m.get(TRACE_SALT_KEY)).toBe(salt);
    const want = createHash('sha256').update(`${salt}\nc:/users/me/work`).digest('hex').slice(0, 32);
    expect(await workspaceKey(salt, 'C:\\Users\\Me\\work\\')).toBe(want);
    expect(keyedPath('/home/Me/work/')).toBe('/home/Me/work');
    expect(await sourceTrace(null, '/w', salt)).toBeNull();
    expect(await sourceTrace('chat-1', '/w', salt)).toEqual({ chatId: 'chat-1', workspaceKey: expect.stringMatching(/^[0-9a-f]{32}$/), files: [] });
  });
});

describe('the guide', () => {
  it('rewrites hosted addresses to the app on this computer', () => {
    expect(rewriteHosted(`Confirm it in the Varzo app at ${HOSTED_APP} now.`)).toBe('Confirm it in the Varzo app on this computer now.');
    expect(rewriteHosted(`Open ${HOSTED_APP}/inbox to review.`)).toBe('Open the Ingest view of the Varzo app on this computer to review.');
  });

  it('drops rules the save tool carries, tidies sections and puts the desktop part after "Where the user sees their wiki"', () => {
    const guide = buildGuide('… RULE ONE …', ['RULE ONE'], {
      opening: 'Intro.',
      sections: ['## Where the user sees their wiki\nHere.', '## Empty', '## Rules\nFirst.\n\nRULE ONE\n\n\n\nKeep going.'],
      desktop: '## Desktop\nThis computer.',
    });
    expect(guide).toBe('Intro.\n\n## Where the user sees their wiki\nHere.\n\n## Desktop\nThis computer.\n\n## Rules\nFirst.\n\nKeep going.');
    expect(buildGuide('')).toContain('## Volumes and the app window (this computer only)');
  });
});
