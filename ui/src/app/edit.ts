// Edit actions from the application menu, replayed as the keys an editor listens to.
export type EditAction = 'undo' | 'redo' | 'selectAll';

export function isEditAction(v: unknown): v is EditAction {
  return v === 'undo' || v === 'redo' || v === 'selectAll';
}

function keyEvent(type: 'keydown' | 'keyup', action: EditAction, apple: boolean): KeyboardEvent {
  const a = action === 'selectAll';
  const e = new KeyboardEvent(type, {
    key: a ? 'a' : 'z',
    code: a ? 'KeyA' : 'KeyZ',
    metaKey: apple,
    ctrlKey: !apple,
    shiftKey: action === 'redo',
    bubbles: true,
    cancelable: true,
    composed: true,
  });
  const code = a ? 65 : 90;
  // The legacy key codes cannot be given in the constructor.
  Object.defineProperty(e, 'keyCode', { get: () => code });
  Object.defineProperty(e, 'which', { get: () => code });
  return e;
}

/** Sends the focused element the action's shortcut; runs the document's own command unless a handler took it. */
export function replayEdit(action: EditAction, apple: boolean, doc: Document = document): void {
  const target = (doc.activeElement as HTMLElement | null) ?? doc.body;
  const down = keyEvent('keydown', action, apple);
  const taken = !target.dispatchEvent(down);
  target.dispatchEvent(keyEvent('keyup', action, apple));
  if (!taken) doc.execCommand?.(action);
}
