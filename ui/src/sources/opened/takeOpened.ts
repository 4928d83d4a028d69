// Taking the files handed to the program from outside (main window only): each request opens
// in a Sources tab, switching first to the workspace that holds it; runs are serialized on one
// promise chain so two never overlap, and a reload stops the chain.
import type { OpenRequest } from '../../desktop/files';

export const OPEN_AFTER_SWITCH = 'varzo.desktop.openAfterSwitch';

export type AfterSwitch = { workspace: string; rel: string; rest?: OpenRequest[] };

export type OpenedPorts = {
  take: () => Promise<OpenRequest[]>;
  workspacePath: () => Promise<string | null>;
  flushAll: () => Promise<boolean>;
  openWorkspace: (path: string) => Promise<unknown>;
  reload: () => void;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  // Opening a target in a new tab of the Sources view, with the routing rules below.
  route: () => string;
  pageBusy: () => boolean;
  navigate: (route: string) => Promise<void>;
  bringForward: () => void;
  storeReady: () => boolean;
  openTab: (target: string) => void;
  unmaximizeDock: () => void;
  wait: (ms: number) => Promise<void>;
  now: () => number;
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Waits until `ready` holds, checking every `step` ms for at most `limit` ms.
async function until(ports: OpenedPorts, ready: () => boolean, step: number, limit: number): Promise<boolean> {
  const end = ports.now() + limit;
  for (;;) {
    if (ready()) return true;
    if (ports.now() >= end) return false;
    await ports.wait(step);
  }
}

export function createOpenedFiles(partial: Omit<OpenedPorts, 'wait' | 'now'> & Partial<OpenedPorts>) {
  const ports: OpenedPorts = { wait: sleep, now: () => Date.now(), ...partial };
  let chain: Promise<void> = Promise.resolve();
  let stopped = false;

  const queue = (job: () => Promise<void>) => {
    chain = chain.then(() => (stopped ? undefined : job())).catch((error) => console.warn('[sources]', error));
    return chain;
  };

  async function openInNewTabWhenReady(target: string) {
    await until(ports, ports.storeReady, 50, Number.POSITIVE_INFINITY);
    ports.openTab(target);
  }

  async function openTarget(target: string) {
    if (ports.route() !== '/sources' && ports.pageBusy()) {
      await openInNewTabWhenReady(target);
      return;
    }
    ports.bringForward();
    for (let attempt = 0; attempt < 20 && ports.route() !== '/sources'; attempt++) {
      if (attempt > 0) await ports.wait(250);
      await Promise.race([ports.navigate('/sources'), ports.wait(2000)]);
      await ports.wait(300);
    }
    if (!(await until(ports, ports.storeReady, 50, 6000))) {
      await openInNewTabWhenReady(target);
      return;
    }
    ports.openTab(target);
    ports.unmaximizeDock();
  }

  // Answers false when the window is about to reload (the chain stops).
  async function handle(requests: OpenRequest[]): Promise<boolean> {
    for (const [i, request] of requests.entries()) {
      if (request.workspace !== undefined && request.rel !== undefined) {
        if ((await ports.workspacePath()) === request.workspace) {
          await openTarget(request.rel);
          continue;
        }
        let switched = false;
        if (await ports.flushAll()) {
          try {
            await ports.openWorkspace(request.workspace);
            switched = true;
          } catch {
            switched = false;
          }
        }
        if (switched) {
          const after: AfterSwitch = { workspace: request.workspace, rel: request.rel, rest: requests.slice(i + 1) };
          ports.storage.setItem(OPEN_AFTER_SWITCH, JSON.stringify(after));
          stopped = true;
          ports.reload();
          return false;
        }
      }
      await openTarget(request.key);
    }
    return true;
  }

  function drain() {
    return queue(async () => {
      let requests: OpenRequest[];
      try {
        requests = await ports.take();
      } catch {
        requests = [];
      }
      await handle(requests);
    });
  }

  // At the main window's start: what a switch left behind, then the queue.
  function start() {
    const saved = ports.storage.getItem(OPEN_AFTER_SWITCH);
    ports.storage.removeItem(OPEN_AFTER_SWITCH);
    let after: AfterSwitch | null = null;
    if (saved !== null) {
      try {
        after = JSON.parse(saved) as AfterSwitch;
      } catch {
        after = null;
      }
    }
    if (after && typeof after === 'object') {
      const pending = after;
      queue(async () => {
        if ((await ports.workspacePath()) === pending.workspace) await openTarget(pending.rel);
        if (Array.isArray(pending.rest)) await handle(pending.rest);
      });
    }
    return drain();
  }

  return { start, drain, openTarget };
}

// Tabs whose key begins with "ext:" show files from outside the workspace.
export const isOutsideKey = (key: string) => key.startsWith('ext:');
export const outsidePath = (key: string) => (isOutsideKey(key) ? key.slice(4) : key);
