// Page-wide handlers the desktop start-up puts in place: context menu, input-method keys,
// clipboard reading and window drag regions.
import { clipboard } from '../desktop/files';
import { windowApi } from '../desktop/windows';

const IME_KEYS = new Set(['Enter', 'Escape', 'Tab', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown', ' ']);

/** While a composition is in progress, the keys it needs never reach the page's handlers. */
export function installImeGuard(win: Window = window): () => void {
  const guard = (e: KeyboardEvent) => {
    if ((e.isComposing || e.keyCode === 229) && IME_KEYS.has(e.key)) e.stopImmediatePropagation();
  };
  win.addEventListener('keydown', guard, true);
  return () => win.removeEventListener('keydown', guard, true);
}

function isEditable(el: EventTarget | null): boolean {
  if (!(el instanceof Element)) return false;
  if (el.closest('input, textarea, select')) return true;
  const host = el instanceof HTMLElement ? el : el.parentElement;
  return !!host?.isContentEditable;
}

function closeMenu(doc: Document): void {
  doc.querySelector('.vz-context-menu')?.remove();
}

function showCopyMenu(doc: Document, x: number, y: number, label: string, text: string): void {
  closeMenu(doc);
  const menu = doc.createElement('div');
  menu.className = 'vz-context-menu';
  menu.setAttribute('role', 'menu');
  menu.setAttribute('data-over-settings', '');
  menu.style.left = `${x}px`;
  menu.style.top = `${y}px`;
  const item = doc.createElement('button');
  item.type = 'button';
  item.setAttribute('role', 'menuitem');
  item.textContent = label;
  item.addEventListener('click', () => {
    closeMenu(doc);
    navigator.clipboard?.writeText(text).catch(() => doc.execCommand?.('copy'));
  });
  menu.append(item);
  doc.body.append(menu);
  const dismiss = (e: Event) => {
    if (e.type === 'keydown') {
      if ((e as KeyboardEvent).key !== 'Escape') return;
      // Escape closes the menu only, not a layer below it.
      e.preventDefault();
    } else if (e.target instanceof Node && menu.contains(e.target)) return;
    closeMenu(doc);
    for (const t of ['mousedown', 'keydown', 'blur', 'scroll']) doc.defaultView?.removeEventListener(t, dismiss, true);
  };
  for (const t of ['mousedown', 'keydown', 'blur', 'scroll']) doc.defaultView?.addEventListener(t, dismiss, true);
}

/** The web view's menu in editable fields; elsewhere "Copy" for a selection, or no menu at all. */
export function installContextMenu(copyLabel: () => string, win: Window = window): () => void {
  const doc = win.document;
  let swallowClick = false;
  const onMenu = (e: MouseEvent) => {
    // A Control-click that opened the menu must not also count as a click.
    if (e.button === 0 && e.ctrlKey) swallowClick = true;
    if (isEditable(e.target)) return;
    e.preventDefault();
    const text = win.getSelection()?.toString() ?? '';
    if (text !== '') showCopyMenu(doc, e.clientX, e.clientY, copyLabel(), text);
  };
  const onClick = (e: MouseEvent) => {
    if (!swallowClick) return;
    swallowClick = false;
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  const onDown = (e: MouseEvent) => {
    if (!(e.button === 0 && e.ctrlKey)) swallowClick = false;
  };
  win.addEventListener('contextmenu', onMenu);
  win.addEventListener('click', onClick, true);
  win.addEventListener('mousedown', onDown, true);
  return () => {
    win.removeEventListener('contextmenu', onMenu);
    win.removeEventListener('click', onClick, true);
    win.removeEventListener('mousedown', onDown, true);
  };
}

/** Routes the page's clipboard reading through the native pasteboard first. */
export function installClipboardReading(nav: Navigator = navigator): void {
  const cb = nav.clipboard as Clipboard | undefined;
  if (!cb) return;
  const ownText = cb.readText?.bind(cb);
  const ownRead = cb.read?.bind(cb);
  const nativeText = () => clipboard.readText().catch(() => null);
  const readText = async () => {
    const text = await nativeText();
    if (text !== null) return text;
    if (!ownText) throw new Error('clipboard unavailable');
    return ownText();
  };
  const read = async () => {
    const [text, png] = await Promise.all([nativeText(), clipboard.readPng().catch(() => null)]);
    const hasPng = png instanceof ArrayBuffer && png.byteLength > 0;
    if (text === null && !hasPng) {
      if (!ownRead) throw new Error('clipboard unavailable');
      return ownRead();
    }
    const parts: Record<string, Blob> = {};
    if (hasPng) parts['image/png'] = new Blob([png], { type: 'image/png' });
    if (text !== null) parts['text/plain'] = new Blob([text], { type: 'text/plain' });
    return [new ClipboardItem(parts)];
  };
  Object.defineProperty(cb, 'readText', { value: readText, configurable: true });
  Object.defineProperty(cb, 'read', { value: read, configurable: true });
}

const INTERACTIVE = 'button, a, input, textarea, select, [role="button"], [contenteditable="true"]';

// How far the pointer moves with the button held before a press on a drag region becomes a move
// of the window (GTK's default drag threshold). A press that stays put is a click, so a double
// click reaches the page instead of the window manager's move.
const DRAG_THRESHOLD = 8;

/**
 * A primary press on an element marked `data-drag-region` (not on a control inside it) moves the
 * window once the pointer leaves the threshold; a double press there maximises the window or gives
 * it back its size, as a title bar does.
 */
export function installDragRegions(label: string, win: Window = window): () => void {
  let pressed: { x: number; y: number } | null = null;
  const onDown = (e: MouseEvent) => {
    pressed = null;
    if (e.button !== 0 || e.detail > 2 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-drag-region]');
    if (!region) return;
    const control = e.target.closest(INTERACTIVE);
    if (control && region.contains(control)) return;
    e.preventDefault();
    if (e.detail === 2) windowApi.toggleMaximize(label).catch(() => {});
    else pressed = { x: e.clientX, y: e.clientY };
  };
  const onMove = (e: MouseEvent) => {
    if (!pressed) return;
    if ((e.buttons & 1) === 0) {
      pressed = null;
      return;
    }
    if (Math.hypot(e.clientX - pressed.x, e.clientY - pressed.y) < DRAG_THRESHOLD) return;
    pressed = null;
    windowApi.startDragging(label).catch(() => {});
  };
  const onUp = () => {
    pressed = null;
  };
  win.addEventListener('mousedown', onDown);
  win.addEventListener('mousemove', onMove);
  win.addEventListener('mouseup', onUp);
  return () => {
    win.removeEventListener('mousedown', onDown);
    win.removeEventListener('mousemove', onMove);
    win.removeEventListener('mouseup', onUp);
  };
}
