// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { NOT_SHOWN, TOUR_OPEN, openForAgent, type PageSide } from './pageOps';

function side(over: Partial<PageSide> & { shows?: boolean } = {}): PageSide & { shown: string[] } {
  const shown: string[] = [];
  return { path: () => '/toc', busy: () => false, tourOpen: () => false, show: async (r) => (shown.push(r), over.shows ?? true), ...over, shown };
}

describe('the "open" window operation', () => {
  it.each([
    ['opens another route', side(), '/node/a', { status: 'opened' }, ['/node/a']],
    ['is busy mid-quiz and stays on the page', side({ busy: () => true }), '/node/a', { status: 'busy' }, []],
    ['opens the route already shown even while busy', side({ busy: () => true }), '/toc', { status: 'opened' }, ['/toc']],
    ['names the tour when it keeps the window', side({ shows: false, tourOpen: () => true }), '/node/a', { status: 'failed', why: TOUR_OPEN }, ['/node/a']],
    ['fails when the window did not show it', side({ shows: false }), '/node/a', { status: 'failed', why: NOT_SHOWN }, ['/node/a']],
    ['refuses a route that is not a path', side(), 'https://example.org', { status: 'failed', why: NOT_SHOWN }, []],
  ])('%s', async (_n, page, to, answer, shown) => {
    expect(await openForAgent({ to }, page)).toEqual(answer);
    expect(page.shown).toEqual(shown);
  });
});
