#!/usr/bin/env node
// Runs end-to-end test files side by side, each under its own X server, D-Bus session and home
// (scripts/with-display), so windows, focus and settings of one file never reach another.
// Each file's output is printed whole when it ends; the exit status fails if any file failed.
//   node lib/run-files.mjs [--jobs N] FILE...
import { spawn } from 'node:child_process';
import { statSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const withDisplay = join(dirname(fileURLToPath(import.meta.url)), '../../scripts/with-display');
const args = process.argv.slice(2);
let jobs = Number(process.env.VARZO_E2E_JOBS) || Math.max(1, Math.min(3, Math.floor(availableParallelism() / 3)));
const at = args.indexOf('--jobs');
if (at >= 0) jobs = Math.max(1, Number(args.splice(at, 2)[1]) || 1);
// The biggest files (most tests) start first, so no long one is left to run alone at the end.
const files = args.sort((a, b) => statSync(b).size - statSync(a).size);
if (!files.length) {
  console.error('usage: run-files.mjs [--jobs N] FILE...');
  process.exit(2);
}

function run(file) {
  const started = Date.now();
  return new Promise((resolve) => {
    const child = spawn(withDisplay, [process.execPath, '--test', '--test-timeout=240000', file], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, VARZO_KEEP_HOME: '' },
    });
    const out = [];
    child.stdout.on('data', (b) => out.push(b));
    child.stderr.on('data', (b) => out.push(b));
    child.on('close', (code, signal) => {
      const seconds = ((Date.now() - started) / 1000).toFixed(0);
      const ok = code === 0;
      process.stdout.write(`\n=== ${relative(process.cwd(), file)}: ${ok ? 'passed' : `FAILED (${signal ?? code})`} in ${seconds} s\n`);
      process.stdout.write(Buffer.concat(out));
      resolve(ok);
    });
  });
}

const queue = [...files];
const failed = [];
await Promise.all(
  Array.from({ length: Math.min(jobs, files.length) }, async () => {
    for (let file = queue.shift(); file; file = queue.shift()) if (!(await run(file))) failed.push(file);
  }),
);
console.log(`\n=== ${files.length - failed.length} of ${files.length} files passed${failed.length ? `; failed: ${failed.join(', ')}` : ''}`);
process.exit(failed.length ? 1 : 0);
