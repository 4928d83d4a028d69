// Focus handling of the frame's dialogs (settings overlay, tour cards): a dialog takes the focus
// when it opens, a modal one keeps Tab within itself, and on close the focus goes back to where
// it was. With two dialogs open, the one of the higher level (then the later one) holds Tab.
import { useEffect, useRef, type RefObject } from 'react';

type Trap = { dialog: () => HTMLElement | null; level: number; modal: boolean; order: number };

const traps = new Set<Trap>();
let opened = 0;

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

function topTrap(modalOnly: boolean): Trap | undefined {
  let top: Trap | undefined;
  for (const t of traps) {
    if (modalOnly && !t.modal) continue;
    if (!top || t.level > top.level || (t.level === top.level && t.order > top.order)) top = t;
  }
  return top;
}

/** The controls Tab reaches inside `dialog`, in document order. */
export function focusables(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.closest('[hidden], [inert]') && (el.checkVisibility?.({ visibilityProperty: true }) ?? true),
  );
}

function onKey(e: KeyboardEvent): void {
  // WebKitGTK names Shift+Tab (ISO_Left_Tab) "Unidentified"; its code is still "Tab".
  if ((e.key !== 'Tab' && e.code !== 'Tab') || e.ctrlKey || e.altKey || e.metaKey || e.defaultPrevented) return;
  const dialog = topTrap(true)?.dialog();
  if (!dialog) return;
  const items = focusables(dialog);
  const here = document.activeElement;
  const inside = here instanceof Node && dialog.contains(here);
  if (items.length === 0) {
    e.preventDefault();
    dialog.focus({ preventScroll: true });
    return;
  }
  const first = items[0]!;
  const last = items[items.length - 1]!;
  let next: HTMLElement | null = null;
  if (!inside) next = e.shiftKey ? last : first;
  else if (e.shiftKey && (here === first || here === dialog)) next = last;
  else if (!e.shiftKey && here === last) next = first;
  if (next) {
    e.preventDefault();
    next.focus();
  }
}

function focusDialog(el: HTMLElement | null): void {
  if (!el) return;
  if (!el.hasAttribute('tabindex')) el.tabIndex = -1;
  el.focus({ preventScroll: true });
}

/**
 * While `active`, the element of `ref` is an open dialog: it takes the focus (again whenever
 * `focusKey` changes), holds Tab while `modal`, and when it closes the focus returns to the
 * element that had it before, else to `restoreTo()`.
 */
export function useDialogFocus(
  ref: RefObject<HTMLElement | null>,
  { active, modal, level, focusKey, restoreTo }: { active: boolean; modal: boolean; level: number; focusKey?: unknown; restoreTo?: () => HTMLElement | null },
): void {
  const trap = useRef<Trap | null>(null);
  const restore = useRef(restoreTo);
  restore.current = restoreTo;

  useEffect(() => {
    if (!active) return;
    const before = document.activeElement;
    const previous = before instanceof HTMLElement && before !== document.body ? before : null;
    const t: Trap = { dialog: () => ref.current, level, modal, order: ++opened };
    trap.current = t;
    if (traps.size === 0) document.addEventListener('keydown', onKey, true);
    traps.add(t);
    const dialog = ref.current;
    return () => {
      traps.delete(t);
      trap.current = null;
      if (traps.size === 0) document.removeEventListener('keydown', onKey, true);
      // Focus the user has put elsewhere (a rail button that closed the dialog) stays there.
      const now = document.activeElement;
      if (now && now !== document.body && !dialog?.contains(now)) return;
      // Another dialog still open keeps the focus unless it was the one focus came from.
      const other = topTrap(false)?.dialog();
      if (other && !(previous && other.contains(previous))) focusDialog(other);
      else if (previous?.isConnected) previous.focus({ preventScroll: true });
      else restore.current?.()?.focus({ preventScroll: true });
    };
  }, [active, level]);

  useEffect(() => {
    if (trap.current) trap.current.modal = modal;
  }, [modal]);

  useEffect(() => {
    if (!active || !trap.current) return;
    // A dialog below another one does not take the focus from it.
    if (topTrap(false) === trap.current) focusDialog(ref.current);
  }, [active, level, focusKey]);
}
