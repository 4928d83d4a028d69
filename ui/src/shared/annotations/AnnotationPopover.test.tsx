import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { I18nextProvider } from 'react-i18next';
import { click, render, testTexts } from '../../frame/testing/render';
import { AnnotationPopover, type PopoverAnnotation } from './AnnotationPopover';
import { SelectionToolbar } from './SelectionToolbar';

const base: PopoverAnnotation = { id: 'a1', quote: 'the quoted words', note: 'first', color: 'sand' };

async function popover(over: Partial<Parameters<typeof AnnotationPopover>[0]> = {}) {
  const calls = { save: vi.fn(), color: vi.fn(), del: vi.fn(), close: vi.fn() };
  const props = (a: PopoverAnnotation) => ({
    annotation: a,
    anchor: () => null,
    onSaveNote: calls.save,
    onColor: calls.color,
    onDelete: calls.del,
    onClose: calls.close,
    ...over,
  });
  const r = await render(<AnnotationPopover {...props(base)} />);
  const field = r.container.querySelector('textarea')!;
  const type = async (text: string) =>
    act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
      set.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const rerender = (a: PopoverAnnotation) => act(async () => r.root.render(<I18nextProvider i18n={testTexts()}><AnnotationPopover {...props(a)} /></I18nextProvider>));
  return { ...r, calls, field, type, rerender };
}

describe('AnnotationPopover', () => {
  it('saves a changed note on Save, on blur, on a press outside and when it goes away; never an unchanged one', async () => {
    const p = await popover();
    const save = p.container.querySelector<HTMLButtonElement>('.vz-annot-save')!;
    expect(save.disabled).toBe(true);
    await act(async () => p.field.dispatchEvent(new FocusEvent('blur')));
    expect(p.calls.save).not.toHaveBeenCalled();
    await p.type('second');
    expect(save.disabled).toBe(false);
    await click(save);
    expect(p.calls.save).toHaveBeenLastCalledWith('second');

    await p.rerender({ ...base, note: 'second' });
    await p.type('third');
    await act(async () => p.field.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(p.calls.save).toHaveBeenLastCalledWith('third');

    await p.rerender({ ...base, note: 'third' });
    await p.type('fourth');
    await act(async () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(p.calls.save).toHaveBeenLastCalledWith('fourth');
    expect(p.calls.close).toHaveBeenCalled();

    await p.rerender({ ...base, note: 'fourth' });
    await p.type('fifth');
    p.unmount();
    expect(p.calls.save).toHaveBeenLastCalledWith('fifth');
    expect(p.calls.save).toHaveBeenCalledTimes(4);
  });

  it('does not save after Delete; a colour saves at once; Escape closes', async () => {
    const p = await popover();
    await p.type('typed');
    await click(p.container.querySelector('[aria-label="Sage"]'));
    expect(p.calls.color).toHaveBeenCalledWith('sage');
    expect(p.container.querySelector('[aria-label="Sand"]')!.getAttribute('aria-pressed')).toBe('true');
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(p.calls.close).toHaveBeenCalledTimes(1);
    p.calls.save.mockClear();
    await click([...p.container.querySelectorAll('button')].find((b) => b.textContent === 'Delete this annotation'));
    expect(p.calls.del).toHaveBeenCalled();
    p.unmount();
    expect(p.calls.save).not.toHaveBeenCalled();
  });

  it('takes a note changed elsewhere unless the user has typed', async () => {
    const p = await popover();
    await p.rerender({ ...base, note: 'from another window' });
    expect(p.field.value).toBe('from another window');
    await p.type('mine');
    await p.rerender({ ...base, note: 'again elsewhere' });
    expect(p.field.value).toBe('mine');
    p.unmount();
  });
});

describe('SelectionToolbar', () => {
  const at = { left: 100, top: 200, width: 40, bottom: 220 };
  it('offers Chat only with the Ask action and Highlight and Note only when the selection can be anchored', async () => {
    const onAsk = vi.fn();
    const names = async (props: Partial<Parameters<typeof SelectionToolbar>[0]>) => {
      const r = await render(<SelectionToolbar at={at} canAnnotate onHighlight={() => {}} onNote={() => {}} {...props} />);
      const out = [...r.container.querySelectorAll('button')].map((b) => b.textContent);
      r.unmount();
      return out;
    };
    expect(await names({})).toEqual(['Highlight', 'Note']);
    expect(await names({ onAsk })).toEqual(['Chat', 'Highlight', 'Note']);
    expect(await names({ onAsk, canAnnotate: false })).toEqual(['Chat']);
    expect(await names({ canAnnotate: false })).toEqual([]);
  });

  it('keeps the selection on a press and takes the focus on Tab', async () => {
    const r = await render(<SelectionToolbar at={at} canAnnotate onHighlight={() => {}} onNote={() => {}} />);
    const bar = r.container.querySelector('[role="toolbar"]')!;
    expect(bar.getAttribute('aria-label')).toBe('Annotate the selected text');
    const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    bar.querySelector('button')!.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    const tab = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    await act(async () => document.body.dispatchEvent(tab));
    expect(document.activeElement).toBe(bar.querySelector('button'));
    r.unmount();
  });
});
