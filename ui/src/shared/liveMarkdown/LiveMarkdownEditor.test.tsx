// @vitest-environment jsdom
import { act, useEffect } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../../frame/testing/render';
import { LiveMarkdownEditor } from './LiveMarkdownEditor';

Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;

const merge = (_b: string, mine: string) => ({ text: mine, conflicts: [] });

/** Notes, in its own effect, whether the editor was in the page by then. */
function Probe({ seen }: { seen: boolean[] }) {
  useEffect(() => void seen.push(!!document.querySelector('.cm-line')), [seen]);
  return null;
}

// The editor's code is loaded once for the whole file: the first case sees it load.
describe('LiveMarkdownEditor', () => {
  it('makes nothing for an editor gone before its code has loaded', async () => {
    const ready = vi.fn();
    const r = await render(<LiveMarkdownEditor text="gone" onChange={() => {}} merge={merge} onReady={ready} />);
    r.unmount();
    await import('./editorView');
    // The loader's own promise settles after the module's.
    await act(() => new Promise((ok) => setTimeout(ok, 0)));
    expect(ready).not.toHaveBeenCalled();
    expect(document.querySelector('.cm-editor')).toBeNull();
  });

  it('once its code is loaded, is in the page before the effects of its commit run', async () => {
    const first = await render(<LiveMarkdownEditor text="warm" onChange={() => {}} merge={merge} />);
    await vi.waitFor(() => expect(first.container.querySelector('.cm-line')).not.toBeNull());
    first.unmount();

    const seen: boolean[] = [];
    const ready = vi.fn();
    const r = await render(
      <>
        <LiveMarkdownEditor text={'# Title\n\nbody'} onChange={() => {}} merge={merge} onReady={ready} />
        <Probe seen={seen} />
      </>,
    );
    expect(seen).toEqual([true]);
    expect(ready).toHaveBeenCalledTimes(1);
    expect(r.container.querySelector('.cm-content')?.textContent).toContain('body');
    r.unmount();
    expect(document.querySelector('.cm-editor')).toBeNull();
  });
});
