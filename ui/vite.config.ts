import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Build identifier of the interface: commit and build time, e.g. "e6ed4bb164ed-mxj69rze".
function buildId(): string {
  let commit = '000000000000';
  try {
    commit = execFileSync('git', ['rev-parse', '--short=12', 'HEAD'], { encoding: 'utf8' }).trim();
  } catch {
    // not a checkout: keep the zero commit
  }
  return `${commit}-${Date.now().toString(36)}`;
}

const BUILD_ID = buildId();
// Lowest sync protocol a client must speak.
const MIN_SYNC_PROTOCOL = 1;

function versionFile(): Plugin {
  return {
    name: 'varzo-version-file',
    apply: 'build',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: 'version.json',
        source: JSON.stringify({ id: BUILD_ID, minSyncProtocol: MIN_SYNC_PROTOCOL }),
      });
    },
  };
}

// The PDF library's character maps, standard fonts, colour profiles and image decoders, served
// from the app's own assets under "/pdfjs/".
function pdfjsAssets(): Plugin {
  const root = join(import.meta.dirname, 'node_modules/pdfjs-dist');
  return {
    name: 'varzo-pdfjs-assets',
    apply: 'build',
    generateBundle() {
      for (const dir of ['cmaps', 'standard_fonts', 'iccs', 'wasm'])
        for (const name of readdirSync(join(root, dir)))
          this.emitFile({ type: 'asset', fileName: `pdfjs/${dir}/${name}`, source: readFileSync(join(root, dir, name)) });
    },
  };
}

// The whiteboard's fonts, served from the app's own assets under "/excalidraw/".
function excalidrawAssets(): Plugin {
  const root = join(import.meta.dirname, 'node_modules/@excalidraw/excalidraw/dist/prod/fonts');
  return {
    name: 'varzo-excalidraw-assets',
    apply: 'build',
    generateBundle() {
      for (const family of readdirSync(root))
        for (const name of readdirSync(join(root, family)))
          this.emitFile({ type: 'asset', fileName: `excalidraw/fonts/${family}/${name}`, source: readFileSync(join(root, family, name)) });
    },
  };
}

export default defineConfig({
  plugins: [react(), versionFile(), pdfjsAssets(), excalidrawAssets()],
  base: '/',
  define: { __VARZO_BUILD_ID__: JSON.stringify(BUILD_ID) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The asset table compresses every file itself.
    reportCompressedSize: false,
    chunkSizeWarningLimit: 4096,
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
    // The suite runs beside the native build and the end-to-end tests: a test that waits on an
    // event gets time on a busy machine; none of them measures speed.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    setupFiles: ['src/shared/testing/vitestSetup.ts'],
  },
});
