// Keeping a 50 MiB, 2,000-entry office document as a version in the real program's page, against
// hashing the same entries with crypto.subtle alone plus the same upload of every part, in the
// same page. Each round takes a fresh document, so both sides upload all of its parts.
// Prints one JSON line {keepMs, bareMs, ratio}. Usage: VARZO_BINARY=<varzo> node bench/history/history_bench.mjs (under a display)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeHome, startApp } from '../../e2e/lib/driver.mjs';

const ROUNDS = 5;
const here = fileURLToPath(new URL('.', import.meta.url));
const home = makeHome();
const app = await startApp({ home });
try {
  await app.cmd('POST', '/timeouts', { script: 900_000 });
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail'));
  await app.cmd('POST', '/execute/sync', { script: readFileSync(join(here, 'dist', 'bench.js'), 'utf8'), args: [] });
  const result = await app.executeAsync(async (rounds) => {
    const b = window.__historyBench;
    // 50 MiB in all, headers included: the largest document the history keeps
    const SIZE = 50 * 1024 * 1024 - 2000 * 120;
    const keep = [];
    const bare = [];
    // one warm-up of each side
    await b.keep('/bench', b.document(2000, SIZE));
    await b.bare(b.document(2000, SIZE));
    for (let r = 0; r < rounds; r++) {
      const first = r % 2 === 0;
      if (first) keep.push(await b.keep('/bench', b.document(2000, SIZE)));
      bare.push(await b.bare(b.document(2000, SIZE)));
      if (!first) keep.push(await b.keep('/bench', b.document(2000, SIZE)));
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    return { keepMs: median(keep), bareMs: median(bare) };
  }, ROUNDS);
  if (result.error !== undefined) throw new Error(String(result.error));
  const { keepMs, bareMs } = result.value;
  console.log(JSON.stringify({ keepMs, bareMs, ratio: keepMs / bareMs }));
} finally {
  await app.quit();
  home.remove();
}
