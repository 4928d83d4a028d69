// Frames per second while dragging a planet of the home view's knowledge globe (50 planets, 120
// links) in the real program, against bare globe.gl with 50 plain HTML elements and the same
// lines, one element moved every frame, in the same page and panel size. Prints one JSON line.
// Usage: VARZO_BINARY=<varzo> node bench/globe/globe_bench.mjs REF_SCRIPT   (under a display)
import { readFileSync } from 'node:fs';
import { makeHome, removeHome, startApp } from '../../e2e/lib/driver.mjs';
import { openAt, seedPages } from '../../e2e/lib/wiki.mjs';

const SECONDS = 4;
const ROUNDS = 3;
const refScript = readFileSync(process.argv[2], 'utf8');

const N = 50;
const titles = Array.from({ length: N }, (_, i) => `Planet ${String(i + 1).padStart(2, '0')}`);
// 120 links: a ring of 50, then chords of 3 and of 7 steps.
const pairs = [];
for (let i = 0; i < N; i++) pairs.push([i, (i + 1) % N]);
for (let i = 0; i < N; i++) pairs.push([i, (i + 3) % N]);
for (let i = 0; i < 20; i++) pairs.push([i, (i + 7) % N]);
const links = titles.map((_, i) => pairs.filter(([a]) => a === i).map(([, b]) => titles[b]));

const home = makeHome();
const app = await startApp({ home });
try {
  await app.cmd('POST', '/timeouts', { script: 600_000 });
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail'));
  await app.execute(() => {
    localStorage.setItem('varzo.tourDone', '1');
    localStorage.setItem('varzo.starterInbox', 'consumed');
  });
  await seedPages(app, titles.map((title, i) => ({ id: `n_${String(i + 1).padStart(4, '0')}_benc`, title, category: 'Bench', summary: title, body: `${title}.`, links: links[i] })));
  // A window loaded at "/" starts in Sources; the rail's first button leads home.
  await openAt(app, '/toc', () => !!document.querySelector('.vz-rail-button'));
  await app.execute(() => document.querySelector('.vz-rail .vz-rail-button').click());
  await app.waitFor(() => document.querySelectorAll('.vz-planet').length === 50 && !!document.querySelector('.vz-globe canvas'), { timeout: 120000 });
  await app.cmd('POST', '/execute/sync', { script: refScript, args: [] });

  const result = await app.executeAsync(async (seconds, rounds, pairs) => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const panel = document.querySelector('.vz-globe');
    const box = panel.getBoundingClientRect();
    /** Frames drawn in `seconds` while `each` runs once per frame. */
    const fps = (each) => new Promise((done) => {
      let frames = 0;
      const start = performance.now();
      const tick = (now) => {
        each(now - start);
        frames++;
        if (now - start < seconds * 1000) requestAnimationFrame(tick);
        else done((frames * 1000) / (now - start));
      };
      requestAnimationFrame(tick);
    });
    const path = (t) => ({ x: box.left + box.width / 2 + Math.cos(t / 500) * box.width * 0.18, y: box.top + box.height / 2 + Math.sin(t / 700) * box.height * 0.18 });

    async function ours() {
      await sleep(1500);
      const planet = [...document.querySelectorAll('.vz-planet')].find((p) => p.style.opacity !== '0.5');
      const r = planet.getBoundingClientRect();
      const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, button: 0, pointerId: 1 };
      planet.dispatchEvent(new PointerEvent('pointerdown', at));
      window.dispatchEvent(new PointerEvent('pointermove', { ...at, clientX: at.clientX + 20 }));
      const f = await fps((t) => {
        const p = path(t);
        window.dispatchEvent(new PointerEvent('pointermove', { clientX: p.x, clientY: p.y, pointerId: 1 }));
      });
      window.dispatchEvent(new PointerEvent('pointerup', { clientX: path(seconds * 1000).x, clientY: path(seconds * 1000).y, pointerId: 1 }));
      await sleep(800);
      const after = planet.getBoundingClientRect();
      moved.push(Math.round(Math.hypot(after.left - r.left, after.top - r.top)));
      return f;
    }

    async function bare() {
      const { Globe, Color, MeshBasicMaterial, LineMaterial, LineSegments2, LineSegmentsGeometry } = window.__varzoBenchRef;
      const host = document.createElement('div');
      Object.assign(host.style, { position: 'fixed', left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`, height: `${box.height}px`, zIndex: 1000, background: '#0c1024' });
      document.body.append(host);
      const data = Array.from({ length: 50 }, (_, i) => {
        const y = 1 - (2 * i) / 49;
        const th = i * Math.PI * (3 - Math.sqrt(5));
        return { lat: (Math.asin(y) * 180) / Math.PI, lng: ((th * 180) / Math.PI) % 360 - 180, i };
      });
      const globe = new Globe(host, { rendererConfig: { antialias: true, alpha: true }, animateIn: false })
        .width(box.width).height(box.height).backgroundColor('rgba(0,0,0,0)').showAtmosphere(false)
        .globeMaterial(new MeshBasicMaterial({ transparent: true, opacity: 0 }))
        .htmlTransitionDuration(0).htmlAltitude(0.012)
        .htmlElement((d) => {
          const el = document.createElement('div');
          el.textContent = `Planet ${d.i}`;
          Object.assign(el.style, { color: '#fff', font: '500 11px sans-serif', padding: '8px' });
          return el;
        })
        .htmlElementsData(data);
      const positions = () => {
        const out = new Float32Array(pairs.length * 6);
        pairs.forEach(([a, b], k) => {
          const p = globe.getCoords(data[a].lat, data[a].lng, 0.002);
          const q = globe.getCoords(data[b].lat, data[b].lng, 0.002);
          out.set([p.x, p.y, p.z, q.x, q.y, q.z], k * 6);
        });
        return out;
      };
      const geometry = new LineSegmentsGeometry();
      geometry.setPositions(positions());
      const material = new LineMaterial({ color: new Color('#8088b8').getHex(), linewidth: 0.8, transparent: true, opacity: 0.15, depthTest: false });
      material.resolution.set(box.width, box.height);
      globe.scene().add(new LineSegments2(geometry, material));
      await sleep(1500);
      const f = await fps((t) => {
        const p = path(t);
        const g = globe.toGlobeCoords(p.x - box.left, p.y - box.top);
        if (g) Object.assign(data[0], g);
        globe.htmlElementsData([...data]);
        geometry.setPositions(positions());
      });
      globe._destructor();
      host.remove();
      return f;
    }

    const moved = [];
    const oursRuns = [];
    const bareRuns = [];
    for (let i = 0; i < rounds; i++) {
      oursRuns.push(await ours());
      bareRuns.push(await bare());
    }
    const median = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
    return { ours: median(oursRuns), bare: median(bareRuns), oursRuns, bareRuns, moved, width: box.width, height: box.height };
  }, SECONDS, ROUNDS, pairs);
  if (result.error) throw new Error(result.error);
  console.log(JSON.stringify(result.value));
} finally {
  await app.quit();
  await removeHome(home);
}
