// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { askThrough } from './ask';

describe('asking about a page passage', () => {
  const request = { pageId: 'n_0001_aaaa', title: 'Heap', text: 'A **heap** is a tree.', images: [] as string[] };

  it('quotes the passage as from its page, attaches its images and shows the panel', async () => {
    const tray = { add: vi.fn(), attach: vi.fn(async () => {}), reveal: vi.fn() };
    askThrough(tray)({ ...request, images: ['https://example.org/h.png'] });
    expect(tray.add).toHaveBeenCalledWith({ source: 'page', pageId: 'n_0001_aaaa', title: 'Heap', text: 'A **heap** is a tree.' });
    await vi.waitFor(() => expect(tray.attach).toHaveBeenCalledWith(['https://example.org/h.png']));
    expect(tray.reveal).toHaveBeenCalled();
  });

  it('attaches nothing without images, and logs a failed attachment without failing the quote', async () => {
    const tray = { add: vi.fn(), attach: vi.fn(async () => { throw new Error('gone'); }), reveal: vi.fn() };
    const log = { error: vi.fn() };
    askThrough(tray, log)(request);
    expect(tray.attach).not.toHaveBeenCalled();
    askThrough(tray, log)({ ...request, images: ['a.png'] });
    await vi.waitFor(() => expect(log.error).toHaveBeenCalledWith('[ask] images not attached', expect.any(Error)));
    expect(tray.add).toHaveBeenCalledTimes(2);
  });
});
