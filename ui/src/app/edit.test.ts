import { describe, expect, it, vi } from 'vitest';
import { replayEdit } from './edit';

describe('edit replay', () => {
  it.each([
    ['undo', 'z', 'KeyZ', false, 90],
    ['redo', 'z', 'KeyZ', true, 90],
    ['selectAll', 'a', 'KeyA', false, 65],
  ] as const)('%s sends Ctrl+%s to the focused element', (action, key, code, shift, keyCode) => {
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    const seen: KeyboardEvent[] = [];
    input.addEventListener('keydown', (e) => seen.push(e));
    input.addEventListener('keyup', (e) => seen.push(e));
    const exec = vi.fn(() => true);
    document.execCommand = exec;
    replayEdit(action, false);
    expect(seen.map((e) => [e.type, e.key, e.code, e.ctrlKey, e.metaKey, e.shiftKey, e.keyCode, e.bubbles, e.composed])).toEqual([
      ['keydown', key, code, true, false, shift, keyCode, true, true],
      ['keyup', key, code, true, false, shift, keyCode, true, true],
    ]);
    expect(exec).toHaveBeenCalledWith(action);
    input.remove();
  });

  it('leaves the document command out when an editor took the key', () => {
    const exec = vi.fn(() => true);
    document.execCommand = exec;
    const take = (e: KeyboardEvent) => e.type === 'keydown' && e.preventDefault();
    document.body.addEventListener('keydown', take);
    (document.activeElement as HTMLElement | null)?.blur();
    replayEdit('redo', true);
    expect(exec).not.toHaveBeenCalled();
    document.body.removeEventListener('keydown', take);
  });
});
