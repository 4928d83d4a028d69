// The real program for a benchmark: started in a fresh home with long script timeouts and the
// tour marked seen, a workspace to write files into, the reload into what was written, and the
// measuring helpers put into the page.
import { makeHome, removeHome, startApp } from '../../e2e/lib/driver.mjs';

export const booted = () => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail');

/** Runs `bench(app)` against the program started in a fresh home; quits it and removes the home after. */
export async function withProgram(bench, { scriptMs = 600_000 } = {}) {
  const home = makeHome();
  const app = await startApp({ home });
  try {
    await app.cmd('POST', '/timeouts', { script: scriptMs });
    await app.waitFor(booted);
    await app.execute(() => localStorage.setItem('varzo.tourDone', '1'));
    return await bench(app);
  } finally {
    await app.quit();
    await removeHome(home);
  }
}

/** Creates a workspace, with `settings` put in local storage first; answers its folder. */
export async function createWorkspace(app, settings = {}) {
  const ws = await app.executeAsync(async (settings) => {
    for (const [key, value] of Object.entries(settings)) localStorage.setItem(key, value);
    const res = await fetch('/__ipc/create_workspace', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ name: 'bench', inPicked: false }),
    });
    return (await res.json()).workspacePath;
  }, settings);
  if (ws.error) throw new Error(`no workspace: ${ws.error}`);
  return ws.value;
}

/** Reloads the page into the files written meanwhile, until the tree shows `path`. */
export async function reloadToTreeRow(app, path, timeout = 30000) {
  await app.execute(() => location.reload());
  await app.waitFor(
    (path) => !document.getElementById('varzo-boot') && !!document.querySelector(`.vz-tree-row[data-path="${CSS.escape(path)}"]`),
    { timeout },
    path,
  );
}

/**
 * Puts `window.__bench` into the page: `painted()` resolves once the frame after the current
 * changes is painted; `inPage(ready)` as soon as `ready()` holds after any change to the page;
 * `everyFrame(ready)` at the first frame where it holds; `median(list)`.
 */
export async function addPageHelpers(app) {
  await app.execute(() => {
    const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const inPage = (ready) =>
      new Promise((resolve) => {
        if (ready()) return resolve();
        const seen = new MutationObserver(() => ready() && (seen.disconnect(), resolve()));
        seen.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
      });
    const everyFrame = (ready) =>
      new Promise((resolve) => {
        const check = () => (ready() ? resolve() : requestAnimationFrame(check));
        check();
      });
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    window.__bench = { painted, inPage, everyFrame, median };
  });
}

/** The value a benchmark's script in the page answered; its error thrown. */
export function answered(result) {
  if (result.error !== undefined) throw new Error(result.error);
  return result.value;
}
