import { afterEach, describe, expect, it, vi } from 'vitest';

const missing = new Set<string>();
vi.mock('../../desktop/workspace', () => ({
  workspace: { stamp: vi.fn(async (p: string) => (missing.has(p) ? Promise.reject('notFound') : { size: 1, modified: 1 })) },
}));

const { sourcesRuntime, resetSourcesRuntimeForTest } = await import('../runtime');
const { connectFileAnnotations, pruneFileAnnotations, resetFileAnnotationsForTest } = await import('./runtime');

afterEach(() => {
  resetFileAnnotationsForTest();
  resetSourcesRuntimeForTest();
  missing.clear();
});

function rows() {
  return {
    listFileAnnotations: vi.fn(async () => []),
    putFileAnnotation: vi.fn(async () => {}),
    deleteFileAnnotation: vi.fn(async () => {}),
    deleteFileAnnotations: vi.fn(async () => {}),
    moveFileAnnotations: vi.fn(async () => {}),
    annotatedFiles: vi.fn(async () => ['kept.md', 'gone.md']),
  };
}

describe('file highlights of the window', () => {
  it('follow moves and deletes told to the path followers', async () => {
    const db = rows();
    connectFileAnnotations(db);
    const { followers } = sourcesRuntime();
    await followers.moved('/ws', 'old', 'new');
    await followers.removed('/ws', 'new/x.md');
    expect(db.moveFileAnnotations).toHaveBeenCalledWith('/ws', 'old', 'new');
    expect(db.deleteFileAnnotations).toHaveBeenCalledWith('/ws', 'new/x.md');
  });

  it('are pruned of files the workspace no longer has', async () => {
    sourcesRuntime().state.setWorkspace('/ws');
    const db = rows();
    missing.add('gone.md');
    connectFileAnnotations(db);
    pruneFileAnnotations();
    await vi.waitFor(() => expect(db.deleteFileAnnotations).toHaveBeenCalledWith('/ws', 'gone.md'));
    expect(db.deleteFileAnnotations).toHaveBeenCalledTimes(1);
  });
});
