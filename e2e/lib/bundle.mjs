// Interface modules bundled from their source for a page of the real program, so a test or a
// benchmark runs the interface's own code beside the page (rolldown, as the interface's build).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot } from './driver.mjs';

// `exports`: lines of an entry module, e.g. "export * from 'ui/src/desktop/sql.ts'" with paths
// from the repository root. Answers the script that defines window[name] as that module.
export async function bundleForPage(name, exports) {
  const { rolldown } = await import(join(repoRoot, 'ui/node_modules/rolldown/dist/index.mjs'));
  const dir = mkdtempSync(join(tmpdir(), 'varzo-bundle-'));
  try {
    const entry = join(dir, 'entry.ts');
    writeFileSync(entry, exports.map((line) => line.replace(/'(ui\/[^']+)'/, (_, path) => `'${join(repoRoot, path)}'`)).join('\n'));
    const bundle = await rolldown({ input: entry, logLevel: 'silent' });
    const { output } = await bundle.generate({ format: 'iife', name: '__bundle' });
    return `${output[0].code};window[${JSON.stringify(name)}]=__bundle;`;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Runs `script` (from bundleForPage) in the app's page.
export async function loadIntoPage(app, script) {
  await app.cmd('POST', '/execute/sync', { script: `${script}return 1;`, args: [] });
}
