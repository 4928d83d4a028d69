import { describe, expect, it } from 'vitest';
import { routeFor, takePendingFile, takeStartParams } from './routes';

function start(url: string) {
  const u = new URL(url, 'varzo://localhost');
  const entries: { state: unknown; url: string }[] = [];
  const hist = {
    state: null as unknown,
    replaceState(state: unknown, _t: string, url?: string | URL | null) {
      this.state = state;
      entries.push({ state, url: String(url) });
    },
  };
  takeStartParams({ pathname: u.pathname, search: u.search, hash: u.hash }, hist);
  return entries;
}

describe('window routes', () => {
  it.each([
    [{ pageId: 'a b/c' }, '/node/a%20b%2Fc'],
    [{ chapter: 'Physics & more' }, '/toc?chapter=Physics%20%26%20more'],
    [{ file: 'notes/x y.md' }, '/sources?open=notes%2Fx%20y.md'],
  ])('routeFor(%j) is %s', (target, route) => expect(routeFor(target)).toBe(route));

  it('moves "/" to "/sources" without a new entry', () => {
    expect(start('/')).toEqual([{ state: null, url: '/sources' }]);
  });

  it('takes the file to open once and cleans the address', () => {
    expect(start(routeFor({ file: 'notes/x y.md' }))).toEqual([{ state: null, url: '/sources' }]);
    expect(takePendingFile()).toBe('notes/x y.md');
    expect(takePendingFile()).toBeNull();
  });

  it('turns a chapter parameter into the focused chapter of "/toc"', () => {
    expect(start(routeFor({ chapter: 'Physics & more' }))).toEqual([
      { state: { usr: { focusCategory: 'Physics & more' }, key: 'start', idx: 0 }, url: '/toc' },
    ]);
  });

  it('leaves other addresses alone', () => {
    expect(start('/node/abc')).toEqual([]);
    expect(start('/sources')).toEqual([]);
    expect(takePendingFile()).toBeNull();
  });
});
