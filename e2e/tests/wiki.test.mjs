import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startApp } from '../lib/driver.mjs';

const configDir = (home) => join(home.env.XDG_CONFIG_HOME, 'com.varzo.app');

// Starts the program on a home prepared by `prepare` (files written before the first start).
async function appOn(t, prepare = () => {}) {
  const home = makeHome();
  prepare(home);
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    await removeHome(home);
  });
  return { app, home };
}

test('a varzo.db that is no database shows the failure screen with the error under "Details" and stays as it was', async (t) => {
  const junk = Buffer.from('these bytes are not an SQLite database, and they must survive the start\n'.repeat(64));
  const { app, home } = await appOn(t, (h) => {
    mkdirSync(configDir(h), { recursive: true });
    writeFileSync(join(configDir(h), 'varzo.db'), junk);
  });
  await app.waitFor(() => !!document.querySelector('.vz-load-failed'), { timeout: 30000 });
  const shown = await app.execute(() => ({
    title: document.querySelector('.vz-load-failed h1')?.textContent,
    body: document.querySelector('.vz-load-failed p')?.textContent,
    summary: document.querySelector('.vz-load-failed details summary')?.textContent,
    details: document.querySelector('.vz-load-failed details pre')?.textContent,
    frame: !!document.querySelector('.vz-frame'),
  }));
  assert.equal(shown.title, 'Varzo could not open your wiki');
  assert.match(shown.body, /^Restart Varzo/);
  assert.equal(shown.summary, 'Details');
  assert.match(shown.details, /not a database/);
  assert.equal(shown.frame, false, 'nothing else of the wiki is drawn');
  assert.ok(readFileSync(join(configDir(home), 'varzo.db')).equals(junk), 'the file is unchanged');
});
