// Builds bench/globe/ref-entry.js into one classic script (run with the interface's Vite).
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
export default {
  logLevel: 'warn',
  root: here,
  build: {
    outDir: process.env.VARZO_BENCH_OUT,
    emptyOutDir: true,
    lib: { entry: `${here}ref-entry.js`, formats: ['iife'], name: 'varzoBenchGlobeRef', fileName: () => 'ref.js' },
  },
};
