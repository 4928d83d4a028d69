// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { InProcessEventBus } from './eventBus';
import { createDesktopHarness } from './desktopHarness';
import { sampleNode } from './repositorySuite';
import type { RowSet } from '../records';

describe('two windows', () => {
  it('the bus reaches every window, asynchronously; a destroyed window hears nothing', async () => {
    const bus = new InProcessEventBus();
    const main = bus.window('main');
    const win2 = bus.window('win-2');
    const heard: string[] = [];
    main.listen('wiki-changed', (e) => heard.push(`main<-${e.windowLabel}`));
    win2.listen('wiki-changed', (e) => heard.push(`win-2<-${e.windowLabel}`));
    const p = main.emit('wiki-changed', { nodes: ['x'] });
    expect(heard).toEqual([]);
    await p;
    expect(heard.sort()).toEqual(['main<-main', 'win-2<-main']);
    bus.destroy('win-2');
    await main.emit('wiki-changed', {});
    expect(heard.filter((h) => h.startsWith('win-2'))).toHaveLength(1);
  });

  it('a write in one window reaches the other through onWrite + the bus and reloads the rows', async () => {
    const h = await createDesktopHarness();
    try {
      const bus = new InProcessEventBus();
      const a = h.window('main');
      const b = h.window('win-2');
      const busA = bus.window('main');
      const busB = bus.window('win-2');
      a.onWrite = (rows) => void busA.emit('wiki-changed', rows);
      const received: RowSet[] = [];
      const reloaded = new Promise<string[]>((resolve) => {
        busB.listen('wiki-changed', (e) => {
          if (e.windowLabel === 'win-2') return;
          received.push(e.payload as RowSet);
          void b.loadRowsById({ nodes: (e.payload as RowSet).nodes ?? [] }).then((r) => resolve(r.nodes.map((n) => n.title)));
        });
      });
      await a.upsertNode(sampleNode('n_0001_aaaa', { title: 'From main' }));
      expect(await reloaded).toEqual(['From main']);
      expect(received).toEqual([{ nodes: ['n_0001_aaaa'] }]);
    } finally {
      await h.dispose();
    }
  });
});
