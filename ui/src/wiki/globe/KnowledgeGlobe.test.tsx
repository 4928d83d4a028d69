import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { act } from 'react';
import { MemoryRouter } from 'react-router';
import { render, settle, testTexts, type Rendered } from '../../frame/testing/render';
import { addWikiTexts } from '../texts';
import type { GlobeEngine, PlanetDatum } from './engine';
import { KnowledgeGlobe, type EngineLoader } from './KnowledgeGlobe';
import { HomeView } from './HomePage';
import { createWiki } from '../store';
import { MemoryRepository } from '../repository/memoryRepository';
import { memoryStorage } from '../memory/storage';
import { page, volume } from '../filing/fixtures';

addWikiTexts(testTexts());

const sizes = ['clientWidth', 'clientHeight'] as const;
beforeAll(() => {
  for (const k of sizes) Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => (k === 'clientWidth' ? 900 : 560) });
});
afterAll(() => {
  for (const k of sizes) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[k];
});

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

/** An engine that puts the planet elements straight into its container. */
function fakeLoader(calls: string[] = []): EngineLoader {
  return async () => ({
    createGlobeEngine(container: HTMLElement): GlobeEngine {
      let ready: (() => void) | null = null;
      return {
        setSize: () => {}, movePlanets: () => {}, onVisibility: () => {}, patchLines: () => {}, controls: () => {}, onCameraChange: () => {}, fog: () => {},
        setPlanets(data: readonly PlanetDatum[], element) {
          calls.push('planets');
          container.replaceChildren(...data.map(element));
          ready?.();
        },
        setLines: (key, positions) => void calls.push(`lines:${key}:${positions ? positions.length / 6 : 0}`),
        coords: (lat, lng) => [lat, lng, 0], toGlobe: () => null, toScreen: () => ({ x: 0, y: 0 }),
        pov: () => ({ lat: 0, lng: 0, distance: 300 }), setPov: () => {}, fov: () => 50,
        onReady: (fn) => void (ready = fn), dispose: () => container.replaceChildren(),
      };
    },
  });
}

const inputs = [
  { id: 'n_0001', title: 'Alpha', flag: 'none', state: null },
  { id: 'n_0002', title: 'Beta', flag: 'mergeable', state: { K: 0.5, color: 'rgb(200, 200, 200)', brightness: 0.3, flashing: false } },
];

describe('KnowledgeGlobe', () => {
  it('says the 3-D graph is unavailable when the renderer cannot be set up', async () => {
    const failing: EngineLoader = async () => ({ createGlobeEngine: () => { throw new Error('Error creating WebGL context.'); } });
    shown = await render(<KnowledgeGlobe pages={inputs} edges={[]} pick={false} theme="dark" onOpen={() => {}} load={failing} />);
    await settle(10);
    const panel = shown.container.querySelector('.vz-globe') as HTMLElement;
    expect(panel.textContent).toBe('3D graph unavailable on this device.');
    expect(panel.style.background).toBe('#121315');
  });

  it('falls back with the real engine where the page has no WebGL', async () => {
    shown = await render(<KnowledgeGlobe pages={inputs} edges={[]} pick={false} theme="light" onOpen={() => {}} />);
    for (let i = 0; i < 250 && !shown.container.querySelector('.vz-globe-fallback'); i++) await settle(100);
    expect(shown.container.querySelector('.vz-globe-fallback')?.textContent).toBe('3D graph unavailable on this device.');
    expect((shown.container.querySelector('.vz-globe') as HTMLElement).style.background).toBe('#0a0c18');
  });

  it('draws a planet element per page with its title; a click without moving opens it', async () => {
    const opened: string[] = [];
    const calls: string[] = [];
    shown = await render(<KnowledgeGlobe pages={inputs} edges={[{ srcId: 'n_0001', dstId: 'n_0002' }]} pick={false} theme="light" onOpen={(id) => opened.push(id)} load={fakeLoader(calls)} />);
    await settle(900);
    const planets = [...shown.container.querySelectorAll<HTMLElement>('.vz-planet')];
    expect(planets.map((p) => [p.dataset.nodeId, p.textContent])).toEqual([['n_0001', 'Alpha'], ['n_0002', 'Beta']]);
    expect((planets[1]!.firstElementChild as HTMLElement).style.border).toBe('2px dashed #8b5cf6');
    expect(calls).toContain('lines:all:1');
    await act(async () => {
      planets[0]!.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, clientX: 10, clientY: 10, button: 0 }));
      window.dispatchEvent(new MouseEvent('pointerup', { clientX: 13, clientY: 12 }));
    });
    expect(opened).toEqual(['n_0001']);
  });
});

describe('HomeView', () => {
  async function home(nodes: ReturnType<typeof page>[]) {
    const wiki = createWiki({ repository: new MemoryRepository({ trees: [volume('t_0001')], nodes }), storage: memoryStorage(), log: { error() {}, warn() {} } });
    await wiki.hydrate();
    shown = await render(<MemoryRouter><HomeView wiki={wiki} load={fakeLoader()} /></MemoryRouter>);
    for (let i = 0; i < 250 && !shown.container.querySelector('.vz-home-empty, [data-count="nodes"]'); i++) await settle(20);
    await settle(20);
    return shown.container;
  }

  it('says so when there are no pages, without legend, hint or assistant', async () => {
    const c = await home([]);
    expect(c.querySelector('.vz-home-empty')!.textContent).toBe('No nodes yet. Ingest a conversation to get started.');
    expect(c.querySelector('.vz-home-legend')).toBeNull();
    expect(c.textContent).not.toContain('Drag to explore');
  });

  it('shows the counts, the legend and the hint around the globe', async () => {
    const c = await home([page('n_0001_aaaa', 'Alpha'), page('n_0002_bbbb', 'Beta'), page('n_0003_cccc', 'Gone', { deletedAt: '2026-12-01T00:00:00.000Z' })]);
    expect(c.querySelector('[data-count="nodes"]')!.textContent).toBe('2 nodes');
    expect(c.querySelector('[data-count="internalized"]')!.textContent).toBe('0 internalized');
    expect([...c.querySelectorAll('.vz-home-legend li')].map((l) => l.textContent)).toEqual(['New', 'Learning', 'Internalized']);
    expect(c.querySelector('.vz-home-hint')!.textContent).toBe('Drag to explore · click to open');
  });
});
