import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startApp } from '../lib/driver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Writes cut short by a kill leave hidden temporaries beside their targets; the next start
// removes exactly those, in the wiki folder and the open workspace, and nothing else.
test('a start removes the temporaries of writes that a kill cut short, and nothing else', async (t) => {
  const home = makeHome();
  const vault = join(home.root, 'Vault');
  const wiki = join(vault, 'Wiki');
  const notes = join(vault, 'Sources', 'Notes');
  mkdirSync(join(wiki, 'vol'), { recursive: true });
  mkdirSync(join(notes, 'a', 'b'), { recursive: true });
  const data = join(home.env.XDG_DATA_HOME, 'com.varzo.app');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'desktop.json'),
    JSON.stringify({ wikiRoot: wiki, sourcesRoot: join(vault, 'Sources'), workspace: 'Notes' }));

  const dead = spawnSync('true').pid; // a process id that has ended
  const leftovers = [join(wiki, 'vol', `.p.md.${dead}-0.varzo-tmp`), join(notes, 'a', 'b', `.n.md.${dead}-3.varzo-tmp`)];
  const kept = [
    join(wiki, 'vol', 'p.md'),
    join(wiki, 'vol', `.p.md.${dead}-0.varzo-tmp.bak`),
    join(wiki, 'vol', `p.md.${dead}-0.varzo-tmp`),
    join(notes, 'a', `.n.md.${process.pid}-1.varzo-tmp`), // its process still runs
  ];
  const old = new Date(Date.now() - 60_000);
  for (const file of [...leftovers, ...kept]) {
    writeFileSync(file, 'partial');
    utimesSync(file, old, old);
  }

  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    await removeHome(home);
  });
  for (let i = 0; i < 100 && leftovers.some(existsSync); i++) await sleep(100);
  for (const file of leftovers) assert.equal(existsSync(file), false, file);
  for (const file of kept) assert.equal(existsSync(file), true, file);
});
