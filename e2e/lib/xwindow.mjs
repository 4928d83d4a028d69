// The program's main X window seen from outside: its geometry, real pointer input (xdotool),
// screenshots (GStreamer's ximagesrc) and a window manager for the tests that need one.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

// Starts openbox on the test display and waits until it manages the screen. On a loaded
// machine its start can take seconds: the wait is bounded by time, not by a count of looks, and
// an openbox that ends first is reported with what it printed.
export async function startWindowManager({ timeout = 60000 } = {}) {
  const proc = spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  proc.stderr.on('data', (b) => (said += b));
  const exited = new Promise((r) => proc.on('exit', r));
  const deadline = Date.now() + timeout;
  for (;;) {
    const root = execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' });
    if (/window id/.test(root)) break;
    if (proc.exitCode !== null || proc.signalCode !== null)
      throw new Error(`the window manager did not start: openbox ended (${proc.exitCode ?? proc.signalCode}) ${said.trim()}`);
    if (Date.now() > deadline) throw new Error(`the window manager did not start within ${timeout} ms ${said.trim()}`);
    await sleep(100);
  }
  return {
    async stop() {
      proc.kill('SIGTERM');
      await Promise.race([exited, sleep(3000)]);
      // The root keeps the check window's id after openbox ends; remove it so a later
      // start waits for its own.
      execFileSync('xprop', ['-root', '-remove', '_NET_SUPPORTING_WM_CHECK']);
    },
  };
}

// One frame of a screen area, converted and handed to the rest of a GStreamer pipeline.
function grab(area, sink) {
  execFileSync('gst-launch-1.0', [
    '-q',
    'ximagesrc',
    'num-buffers=1',
    'use-damage=false',
    'show-pointer=false',
    `startx=${area.x}`,
    `starty=${area.y}`,
    `endx=${area.x + area.width - 1}`,
    `endy=${area.y + area.height - 1}`,
    '!',
    'videoconvert',
    '!',
    ...sink,
  ]);
}

export function windowState(id) {
  const text = execFileSync('xprop', ['-id', String(id), 'WM_STATE', '_NET_WM_STATE'], { encoding: 'utf8' });
  return {
    iconic: /window state: Iconic/.test(text),
    maximized: /_NET_WM_STATE_MAXIMIZED_VERT/.test(text) && /_NET_WM_STATE_MAXIMIZED_HORZ/.test(text),
  };
}

// The main window of the program that `app` (a WebDriver session) drives.
export async function withXWindow(app, { title = 'Varzo' } = {}) {
  let id = '';
  for (let i = 0; i < 100 && !id; i++) {
    try {
      id = xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
    } catch {
      await sleep(100);
    }
  }
  if (!id) throw new Error('no visible X window of the program');
  const geometry = () => {
    const text = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
    const n = (label) => Number(text.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return { x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), width: n('Width'), height: n('Height') };
  };
  const inner = () => app.execute(() => ({ width: innerWidth, height: innerHeight }));
  const win = {
    id,
    geometry,
    state: () => windowState(id),
    // Screen position of a point given in the page's CSS pixels (zoom 100).
    async screenPoint(cx, cy) {
      const g = geometry();
      const page = await inner();
      const border = { x: (g.width - page.width) / 2, y: (g.height - page.height) / 2 };
      return { x: Math.round(g.x + border.x + cx), y: Math.round(g.y + border.y + cy) };
    },
    async drag(from, by) {
      xdotool('mousemove', from.x, from.y);
      xdotool('mousedown', 1);
      for (let i = 1; i <= 10; i++) {
        await sleep(30);
        xdotool('mousemove', from.x + Math.round((by.x * i) / 10), from.y + Math.round((by.y * i) / 10));
      }
      await sleep(50);
      xdotool('mouseup', 1);
    },
    doubleClick(at) {
      xdotool('mousemove', at.x, at.y);
      xdotool('click', '--repeat', 2, '--delay', 80, 1);
    },
    // Sizes the X window so that the page gets `width` × `height` CSS pixels.
    async resizeContent(width, height) {
      const g = geometry();
      const page = await inner();
      xdotool('windowsize', id, width + g.width - page.width, height + g.height - page.height);
      await app.waitFor((w, h) => innerWidth === w && innerHeight === h, {}, width, height);
    },
    // The colour on screen at a point of the X window, as [r, g, b].
    pixel(dx, dy) {
      const g = geometry();
      const dir = mkdtempSync(join(tmpdir(), 'varzo-pixel-'));
      try {
        const file = join(dir, 'pixel.rgb');
        // Two by two: an end coordinate of 0 would stand for the screen's edge.
        grab({ x: g.x + dx, y: g.y + dy, width: 2, height: 2 }, ['video/x-raw,format=RGB', '!', 'filesink', `location=${file}`]);
        return [...readFileSync(file).subarray(0, 3)];
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
    capture(file) {
      grab(geometry(), ['pngenc', '!', 'filesink', `location=${file}`]);
    },
  };
  return win;
}
