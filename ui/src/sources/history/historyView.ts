// The history view of a workspace file: its versions as text (office documents converted), the
// current text, and restoring a version inside the path's write queue. A restore writes only once
// the content it replaces is in history.
import { deckToText, wordToMarkdown, workbookToText } from '../office/text';
import { extensionOf } from '../files/kind';
import type { FileVersion } from './fileVersions';
import { DOCUMENT_LIMIT, isOfficeDocument, type FileHistoryService } from './fileHistory';

export type HistoryViewDeps = {
  history: Pick<FileHistoryService, 'listVersions' | 'readVersionBytes' | 'keepTextNow' | 'keepDocumentVersion'>;
  files: {
    readText(path: string): Promise<string>;
    writeText(path: string, content: string): Promise<unknown>;
    readDocument(path: string): Promise<ArrayBuffer>;
    writeDocument(path: string, bytes: Uint8Array): Promise<unknown>;
    stamp(path: string): Promise<{ size: number }>;
  };
  saves: {
    flushAll(): Promise<unknown>;
    enqueueWrite<T>(path: string, job: () => Promise<T>): Promise<T | undefined>;
  };
  refreshTree(): void;
};

export type LoadedHistory = {
  versions: FileVersion[];
  /** each version's text, by id */
  texts: Map<string, string>;
  current: string;
  /** the current office file is over 50 MiB and is not shown */
  tooLarge: boolean;
};

/** The Markdown of a Word document with every image as the given text. */
const IMAGE = /!\[(?:\\.|[^\]\\])*\]\(docx-media:\d+\)/g;

/** An office document as the text its history shows. */
export async function documentText(path: string, bytes: Uint8Array, imageText: string): Promise<string> {
  switch (extensionOf(path)) {
    case 'docx': {
      const { markdown } = await wordToMarkdown(bytes, { image: imageText });
      return markdown.replace(IMAGE, `*${imageText}*`);
    }
    case 'pptx':
      return deckToText(bytes);
    case 'xlsx':
      return workbookToText(bytes);
    default:
      return new TextDecoder().decode(bytes);
  }
}

export async function loadHistory(deps: HistoryViewDeps, workspace: string, path: string, imageText: string): Promise<LoadedHistory> {
  const versions = await deps.history.listVersions(workspace, path);
  const texts = new Map<string, string>();
  if (!isOfficeDocument(path)) {
    for (const v of versions) texts.set(v.id, v.content);
    const current = await deps.files.readText(path).catch(() => '');
    return { versions, texts, current, tooLarge: false };
  }
  const size = await deps.files.stamp(path).then(
    (s) => s.size,
    () => 0,
  );
  for (const v of versions) {
    try {
      texts.set(v.id, await documentText(path, await deps.history.readVersionBytes(v), imageText));
    } catch (error) {
      console.warn('[history] version not read', error);
      texts.set(v.id, '');
    }
  }
  if (size > DOCUMENT_LIMIT) return { versions, texts, current: '', tooLarge: true };
  let current = '';
  try {
    current = await documentText(path, new Uint8Array(await deps.files.readDocument(path)), imageText);
  } catch (error) {
    console.warn('[history] version not read', error);
  }
  return { versions, texts, current, tooLarge: false };
}

/**
 * Restores a version: the current content is kept first; when it cannot be put in history
 * nothing is written. Answers whether the version was written.
 */
export async function restoreVersion(deps: HistoryViewDeps, workspace: string, path: string, version: FileVersion, shownText: string): Promise<boolean> {
  try {
    let written: boolean | undefined;
    if (isOfficeDocument(path)) {
      await deps.saves.flushAll();
      written = await deps.saves.enqueueWrite(path, async () => {
        const bytes = await deps.history.readVersionBytes(version);
        const current = new Uint8Array(await deps.files.readDocument(path));
        if (!(await deps.history.keepDocumentVersion(workspace, path, current, { restore: true }))) throw new Error('the current version is not in history');
        await deps.files.writeDocument(path, bytes);
        return true;
      });
    } else {
      written = await deps.saves.enqueueWrite(path, async () => {
        const current = await deps.files.readText(path).catch(() => shownText);
        if (!(await deps.history.keepTextNow(workspace, path, current))) throw new Error('the current version is not in history');
        await deps.files.writeText(path, version.content);
        return true;
      });
    }
    // a job dropped after a workspace switch wrote nothing
    if (written !== true) return false;
    deps.refreshTree();
    return true;
  } catch (error) {
    console.warn('[history] restore failed', error);
    return false;
  }
}
