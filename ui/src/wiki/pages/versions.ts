// Kept page versions: the edit capture before typing, the record rule before other
// replacements, given snapshots, and restoring a version. Versions stay on this computer.
import type { Node, NodeVersion } from '../records';
import { isBodyUnloaded } from '../repository/repository';
import type { WikiCore } from '../store/wikiStore';

/** A burst of edits closer than this to the newest kept version keeps nothing more. */
export const CAPTURE_GAP_MS = 120_000;

const CHATBOT_LABELS: Record<string, string> = { chatgpt: 'ChatGPT', claude: 'Claude', gemini: 'Gemini', assistant: 'Assistant' };

/** The fixed label of a chatbot source, or null for any other source. */
export function chatbotLabel(source: string | undefined): string | null {
  return source !== undefined && Object.hasOwn(CHATBOT_LABELS, source) ? CHATBOT_LABELS[source]! : null;
}

export type PageSnapshotText = { title: string; summary: string; bodyMd: string };

export function versionActions(core: WikiCore) {
  const repo = () => core.currentRepository();
  let captureSuspended = 0;
  // Captures of one page run one after the other, so a burst of saves reads the version the
  // first of them wrote.
  const captureQueue = new Map<string, Promise<void>>();

  const livePage = (id: string): Node | undefined => {
    const n = core.getNode(id);
    return n && !n.deletedAt ? n : undefined;
  };

  async function writeVersion(nodeId: string, text: PageSnapshotText, extra: { source?: string; intent?: string } = {}) {
    const at = core.now();
    const v: NodeVersion = {
      id: `${nodeId}_v${at}`, nodeId, title: text.title, summary: text.summary, bodyMd: text.bodyMd,
      createdAt: new Date(at).toISOString(),
      ...(extra.source ? { source: extra.source } : {}), ...(extra.intent ? { intent: extra.intent } : {}),
    };
    try {
      await repo().addNodeVersion(v);
      core.set((s) => ({ versionCaptureTick: s.versionCaptureTick + 1 }));
    } catch (e) {
      core.reportPersistFailure('addNodeVersion', e);
    }
  }

  /** Keeps `page` as it is before a user edit, unless a version was kept less than 120 s ago. */
  function captureEdit(page: Node): Promise<void> {
    if (captureSuspended > 0 || !livePage(page.id) || isBodyUnloaded(page)) return Promise.resolve();
    const text = { title: page.title, summary: page.summary ?? '', bodyMd: page.bodyMd };
    const run = async () => {
      let newest: NodeVersion | undefined;
      try {
        [newest] = await repo().listNodeVersions(page.id);
      } catch (e) {
        core.reportPersistFailure('addNodeVersion', e);
        return;
      }
      if (newest && core.now() - Date.parse(newest.createdAt) < CAPTURE_GAP_MS) return;
      await writeVersion(page.id, text);
    };
    const next = (captureQueue.get(page.id) ?? Promise.resolve()).then(run);
    captureQueue.set(page.id, next);
    void next.finally(() => {
      if (captureQueue.get(page.id) === next) captureQueue.delete(page.id);
    });
    return next;
  }

  /** Keeps the current page unconditionally before a replacement that does not come from typing. */
  async function recordNodeVersion(id: string, extra: { source?: string; intent?: string } = {}): Promise<void> {
    try {
      await core.ensureBodies([id]);
    } catch (e) {
      core.reportPersistFailure('addNodeVersion', e);
      return;
    }
    const page = livePage(id);
    if (!page || isBodyUnloaded(page)) return;
    await writeVersion(id, { title: page.title, summary: page.summary ?? '', bodyMd: page.bodyMd }, extra);
  }

  /** Keeps a snapshot that is not the page's current text (a conflicting side, a locked draft). */
  async function keepPageVersion(id: string, text: PageSnapshotText): Promise<void> {
    if (!livePage(id)) return;
    await writeVersion(id, text);
  }

  function loadNodeVersions(id: string): Promise<NodeVersion[]> {
    return repo().listNodeVersions(id);
  }

  /**
   * Restores a listed version: the current page is kept first, then the version's title and text
   * are written as a user edit (locked pages too) without another edit capture.
   */
  async function restoreNodeVersion(
    id: string, versionId: string,
    apply: { renameNode(id: string, title: string): void; updateBody(id: string, body: string, summary?: string): void },
  ): Promise<void> {
    await core.ensureBodies([id]);
    const version = (await loadNodeVersions(id)).find((v) => v.id === versionId);
    if (!version || !livePage(id)) return;
    await recordNodeVersion(id, {});
    const page = livePage(id);
    if (!page) return;
    captureSuspended++;
    try {
      if (version.title.trim() !== page.title.trim()) apply.renameNode(id, version.title);
      apply.updateBody(id, version.bodyMd, version.summary);
    } finally {
      captureSuspended--;
    }
  }

  /** Resolves once the edit captures started so far have finished. */
  async function capturesSettled(): Promise<void> {
    await Promise.all([...captureQueue.values()]);
  }

  return { captureEdit, capturesSettled, recordNodeVersion, keepPageVersion, loadNodeVersions, restoreNodeVersion };
}
