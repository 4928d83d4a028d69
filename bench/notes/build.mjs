// Builds the benchmark's page script (one file, no chunks) from bench/notes/page.ts with the
// interface's Vite; the engines its documents never call are left out.
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const ui = fileURLToPath(new URL('../../ui/', import.meta.url));
const { build } = await import(pathToFileURL(createRequire(`${ui}package.json`).resolve('vite')).href);
const stub = `${here}stub.ts`;

await build({
  configFile: false,
  root: ui,
  logLevel: 'warn',
  publicDir: false,
  resolve: { alias: [{ find: '@codemirror/language-data', replacement: stub }] },
  plugins: [
    {
      name: 'leave-out-engines',
      enforce: 'pre',
      async resolveId(source, importer, options) {
        if (/engines\/(katex|highlight|mermaid)$/.test(source)) return stub;
        // The page's own packages are the interface's.
        if (importer?.startsWith(here) && !source.startsWith('.')) return this.resolve(source, `${ui}src/main.tsx`, { ...options, skipSelf: true });
        return null;
      },
    },
  ],
  build: {
    outDir: `${here}dist`,
    emptyOutDir: true,
    lib: { entry: `${here}page.ts`, formats: ['iife'], name: 'notesBench', fileName: () => 'bench.js' },
  },
});
