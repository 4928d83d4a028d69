// Every test file: `vi.waitFor` waits up to 10 s unless a test says otherwise. The suite runs
// beside the native build and the end-to-end tests, where an awaited event can take longer than
// the library's 1 s; a condition that never holds still fails.
import { vi } from 'vitest';

const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === 'number' ? { timeout: options } : { timeout: 10_000, ...options })) as typeof vi.waitFor;
