// @vitest-environment jsdom
import { act, createRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LiveEditorHandle } from '../../shared/liveMarkdown/LiveMarkdownEditor';
import { render } from '../../frame/testing/render';
import { contentShown, OutlinePill } from './OutlinePill';

const TEXT = '# One\n\ntext\n\n# Two\n\n# Three\n';

/** An editor handle with only what the pill measures. */
const handle = () =>
  ({ view: { contentHeight: 900, documentTop: 0, lineBlockAt: (pos: number) => ({ top: pos }), state: { doc: { length: TEXT.length } } } }) as unknown as LiveEditorHandle;

async function pill() {
  const text = vi.fn(() => TEXT);
  const shown = contentShown();
  const editor = createRef<LiveEditorHandle | null>() as { current: LiveEditorHandle | null };
  const scroller = createRef<HTMLDivElement>() as { current: HTMLDivElement | null };
  scroller.current = document.createElement('div');
  const readRoot = createRef<HTMLDivElement>();
  const r = await render(<OutlinePill text={text} mode="edit" shown={shown} scroller={scroller} editor={editor} readRoot={readRoot} />);
  return { r, text, shown, editor };
}

afterEach(() => vi.useRealTimers());

describe('outline pill', () => {
  it('schedules nothing until the content is there, then measures two frames later and every second', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const { r, text, shown, editor } = await pill();
    expect(vi.getTimerCount()).toBe(0);

    editor.current = handle();
    act(() => shown.fire());
    // Not in the frame of the lines themselves: two frames later.
    act(() => vi.advanceTimersByTime(1));
    expect(text).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(100));
    expect(text).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(1000));
    expect(text).toHaveBeenCalledTimes(2);

    r.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('leaves nothing behind when closed before its first measure', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const { r, text, shown, editor } = await pill();
    editor.current = handle();
    act(() => shown.fire());
    act(() => vi.advanceTimersByTime(20));
    r.unmount();
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(text).not.toHaveBeenCalled();
  });
});
