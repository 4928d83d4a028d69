// Takes screenshots of the real program's main window (X window with its frame) in every theme and
// language at the default and the minimum size, with the settings overlay open on the General
// section and the outcome of an update check. Run under scripts/with-display: node e2e/screenshots.mjs OUT_DIR
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { withXWindow } from './lib/xwindow.mjs';
import { removeHome, makeHome, startApp } from './lib/driver.mjs';

const out = process.argv[2] ?? 'screenshots';
mkdirSync(out, { recursive: true });

const sizes = [
  [1632, 1020],
  [880, 600],
];
const home = makeHome();
const app = await startApp({ home });
try {
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-frame .vz-rail'));
  await app.execute(() => localStorage.setItem('varzo.tourDone', '1'));
  const win = await withXWindow(app);
  for (const [width, height] of sizes) {
    await win.resizeContent(width, height);
    for (const theme of ['light', 'dark', 'glass']) {
      for (const lang of ['en', 'de', 'zh']) {
        await app.execute(
          (th, l) => {
            localStorage.setItem('qv.theme', th);
            localStorage.setItem('varzo.uiLang', l);
            window.__varzoOldPage = true;
            history.replaceState(null, '', '/settings');
            location.reload();
          },
          theme,
          lang,
        );
        await app.waitFor(() => !window.__varzoOldPage && !document.getElementById('varzo-boot') && !!document.querySelector('.vz-settings-nav button'));
        // A check from a build tree answers "unavailable", whose text shows under the version.
        await app.waitFor(() => {
          const check = [...document.querySelectorAll('.vz-settings-body button')].find((b) => b.textContent.includes('↻'));
          check?.click();
          return !!check;
        });
        await app.waitFor(() => ![...document.querySelectorAll('.vz-settings-body button')].some((b) => b.textContent.includes('↻')));
        // Let fonts and the section index settle, and the web view paint its frames.
        await app.executeAsync(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
        await new Promise((r) => setTimeout(r, 1500));
        const file = join(out, `${theme}-${lang}-${width}x${height}.png`);
        win.capture(file);
        console.log(file);
      }
    }
  }
} finally {
  await app.quit();
  await removeHome(home);
}
