import { describe, expect, it, vi } from 'vitest';
import type { Entry, FileList } from '../../desktop/workspace';
import { createFinder, filterListing, queryForms, type FinderView } from './finder';

const entry = (path: string): Entry => ({ name: path.split('/').pop()!, path, isDir: false, modified: 0 });
const paths = (v: FinderView) => v.results.map((e) => e.path);

describe('query forms', () => {
  it.each([
    ['Plan', ['plan']],
    ['Caf\u00e9', ['caf\u00e9', 'cafe\u0301']],
    ['cafe\u0301', ['caf\u00e9', 'cafe\u0301']],
  ])('%s', (q, forms) => expect(queryForms(q)).toEqual(forms));
});

describe('local filtering', () => {
  const files = ['Projects/2024/Report.PDF', 'report/notes.md', 'a/b.md', 'caf\u00e9/menu.md'].map(entry);
  it('puts name matches before path matches', () => {
    expect(filterListing(files, ' report ').map((e) => e.path)).toEqual(['Projects/2024/Report.PDF', 'report/notes.md']);
    expect(filterListing(files, 'projects/2').map((e) => e.path)).toEqual(['Projects/2024/Report.PDF']);
  });
  it('normalizes the query and the entries to NFC', () => {
    expect(filterListing(files, 'cafe\u0301').map((e) => e.path)).toEqual(['caf\u00e9/menu.md']);
  });
  it('keeps at most 200', () => {
    const many = Array.from({ length: 300 }, (_, k) => entry(`f${k}.md`));
    expect(filterListing(many, 'f')).toHaveLength(200);
  });
});

function harness(listing: FileList | Error) {
  const views: FinderView[] = [];
  const timers: { fn: () => void; ms: number; cleared: boolean }[] = [];
  const calls: { forms: string[]; resolve: (l: FileList) => void; reject: (e: unknown) => void }[] = [];
  const finder = createFinder({
    listFiles: vi.fn(() => (listing instanceof Error ? Promise.reject(listing) : Promise.resolve(listing))),
    findFiles: vi.fn(
      (forms: string[]) =>
        new Promise<FileList>((resolve, reject) => {
          calls.push({ forms, resolve, reject });
        }),
    ),
    onChange: (v) => views.push(v),
    setTimer: (fn, ms) => {
      const t = { fn, ms, cleared: false };
      timers.push(t);
      return t;
    },
    clearTimer: (t) => {
      (t as { cleared: boolean }).cleared = true;
    },
  });
  const fire = () => timers.filter((t) => !t.cleared).forEach((t) => { t.cleared = true; t.fn(); });
  return { finder, views, timers, calls, fire, last: () => views[views.length - 1]!, call: (k: number) => calls[k]! };
}

describe('finder', () => {
  it('never calls the native finder for a complete listing', async () => {
    const h = harness({ files: [entry('a/plan.md'), entry('b.md')], truncated: false });
    await h.finder.open();
    h.finder.setQuery('plan');
    expect(paths(h.last())).toEqual(['a/plan.md']);
    expect(h.timers).toHaveLength(0);
  });

  it('asks 120 ms after the last keystroke when the listing was truncated, and ignores stale answers', async () => {
    const h = harness({ files: [entry('local/plan.md')], truncated: true });
    await h.finder.open();
    expect(h.timers).toHaveLength(0); // the empty query is not sent
    h.finder.setQuery('pl');
    h.finder.setQuery('Plan');
    expect(paths(h.last())).toEqual(['local/plan.md']); // local results while waiting
    expect(h.timers.map((t) => [t.ms, t.cleared])).toEqual([[120, true], [120, false]]);
    h.fire();
    expect(h.calls.map((c) => c.forms)).toEqual([['plan']]);
    h.finder.setQuery('Planx');
    h.call(0).resolve({ files: [entry('far/plan.md')], truncated: false });
    await Promise.resolve();
    expect(paths(h.last())).toEqual([]); // the answer for "Plan" is ignored
    h.fire();
    h.call(1).resolve({ files: [entry('far/planx.md')], truncated: false });
    await Promise.resolve();
    expect(paths(h.last())).toEqual(['far/planx.md']);
    expect(h.last().partial).toBe(false);
  });

  it('shows the partial notice when the native walk was cut short or failed', async () => {
    const h = harness({ files: [entry('plan.md')], truncated: true });
    await h.finder.open();
    h.finder.setQuery('plan');
    h.fire();
    h.call(0).resolve({ files: [entry('x/plan.md')], truncated: true });
    await Promise.resolve();
    expect(h.last()).toMatchObject({ partial: true, searching: false });
    h.finder.setQuery('pla');
    h.fire();
    h.call(1).reject('noWorkspace');
    await Promise.resolve();
    await Promise.resolve();
    expect(h.last()).toMatchObject({ partial: true, searching: false });
    expect(paths(h.last())).toEqual(['plan.md']); // the local results stay
  });

  it('treats a failed listing as empty and complete', async () => {
    const h = harness(new Error('noWorkspace'));
    await h.finder.open();
    h.finder.setQuery('plan');
    expect(h.last().results).toEqual([]);
    expect(h.timers).toHaveLength(0);
  });
});
