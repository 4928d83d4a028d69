// Builds the benchmark's page script (one file) from bench/history/page.ts with the interface's Vite.
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const ui = fileURLToPath(new URL('../../ui/', import.meta.url));
const { build } = await import(pathToFileURL(createRequire(`${ui}package.json`).resolve('vite')).href);

await build({
  configFile: false,
  root: ui,
  logLevel: 'warn',
  publicDir: false,
  build: {
    outDir: `${here}dist`,
    emptyOutDir: true,
    lib: { entry: `${here}page.ts`, formats: ['iife'], name: 'historyBench', fileName: () => 'bench.js' },
  },
});
