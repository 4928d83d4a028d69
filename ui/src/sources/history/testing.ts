// An in-memory stand-in of the native version-part store for tests, recording its calls.
import type { VersionPartStore } from './fileHistory';

export function memoryPartStore() {
  const stored = new Map<string, Uint8Array>();
  const calls = { missing: [] as string[][], put: [] as string[][], read: [] as string[][], prune: [] as string[][] };
  let failPut = false;
  const api: VersionPartStore = {
    async put(parts) {
      calls.put.push(parts.map((p) => p.name));
      if (failPut) throw new Error('writeFailed');
      for (const p of parts) stored.set(p.name, p.bytes.slice());
    },
    async read(names) {
      calls.read.push(names);
      const chunks = names.map((n) => {
        const b = stored.get(n);
        if (!b) throw new Error('missingPart');
        return b;
      });
      const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
      let at = 0;
      for (const c of chunks) {
        out.set(c, at);
        at += c.length;
      }
      return out.buffer;
    },
    async missing(names) {
      calls.missing.push(names);
      return names.filter((n) => !stored.has(n));
    },
    async prune(keep) {
      calls.prune.push(keep);
      const k = new Set(keep);
      let removed = 0;
      for (const name of [...stored.keys()]) if (!k.has(name) && stored.delete(name)) removed++;
      return removed;
    },
  };
  return { api, stored, calls, failPuts: (fail: boolean) => (failPut = fail) };
}
