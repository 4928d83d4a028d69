// The context menu of the Sources view and its editors: one at a time, drawn in the frame's
// layer, closed by a press outside it, Escape, scrolling or leaving the window.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createStore, useStore } from '../../shared/store';

export type MenuItem =
  | { kind?: 'item'; label: string; onSelect: () => void; disabled?: boolean; checked?: boolean; danger?: boolean }
  | { kind: 'separator' }
  | { kind: 'heading'; label: string }
  | { kind: 'submenu'; label: string; items: MenuItem[] };

type OpenMenu = { x: number; y: number; items: MenuItem[] };

const current = createStore<OpenMenu | null>(null);

export function openContextMenu(x: number, y: number, items: MenuItem[]): void {
  current.set({ x, y, items: items.filter((item, i, all) => !(item.kind === 'separator' && (i === 0 || all[i - 1]?.kind === 'separator'))) });
}

export function closeContextMenu(): void {
  current.set(null);
}

export const contextMenuOpen = () => current.get() !== null;

function MenuList({ items, x, y, onDone }: { items: MenuItem[]; x: number; y: number; onDone: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: x, top: y });
  const [sub, setSub] = useState<number | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPlace({
      left: Math.max(4, Math.min(x, window.innerWidth - r.width - 4)),
      top: Math.max(4, Math.min(y, window.innerHeight - r.height - 4)),
    });
    el.querySelector<HTMLElement>('[role^="menuitem"]:not([aria-disabled="true"])')?.focus();
  }, [x, y]);

  const onKey = (e: React.KeyboardEvent) => {
    const all = [...(ref.current?.querySelectorAll<HTMLElement>(':scope > [role^="menuitem"]:not([aria-disabled="true"])') ?? [])];
    const at = all.indexOf(document.activeElement as HTMLElement);
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      all[(at + step + all.length) % all.length]?.focus();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeContextMenu();
    }
  };

  return (
    <div
      ref={ref}
      className="vz-menu"
      role="menu"
      data-over-settings=""
      style={{ left: place.left, top: place.top }}
      onKeyDown={onKey}
      onContextMenu={(e) => e.preventDefault()}
    >
      {items.map((item, i) => {
        if (item.kind === 'separator') return <div key={i} className="vz-menu-sep" role="separator" />;
        if (item.kind === 'heading') return <div key={i} className="vz-menu-heading">{item.label}</div>;
        if (item.kind === 'submenu') {
          return (
            <div key={i} className="vz-menu-sub" onMouseEnter={() => setSub(i)} onMouseLeave={() => setSub(null)}>
              <button type="button" role="menuitem" aria-haspopup="menu" aria-expanded={sub === i} onClick={() => setSub(i)}
                onKeyDown={(e) => e.key === 'ArrowRight' && setSub(i)}>
                {item.label}
                <span className="vz-menu-chevron" aria-hidden="true">›</span>
              </button>
              {sub === i && <SubList items={item.items} onDone={onDone} />}
            </div>
          );
        }
        return (
          <button
            key={i}
            type="button"
            role={item.checked === undefined ? 'menuitem' : 'menuitemradio'}
            aria-checked={item.checked}
            aria-disabled={item.disabled || undefined}
            className={item.danger ? 'vz-menu-danger' : undefined}
            onClick={() => {
              if (item.disabled) return;
              onDone();
              item.onSelect();
            }}
          >
            <span className="vz-menu-check" aria-hidden="true">{item.checked ? '✓' : ''}</span>
            {item.label}
          </button>
        );
      })}
    </div>
  );
}

function SubList({ items, onDone }: { items: MenuItem[]; onDone: () => void }) {
  const ref = useRef<HTMLSpanElement>(null);
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  useLayoutEffect(() => {
    const r = ref.current?.parentElement?.getBoundingClientRect();
    if (r) setAt({ x: r.right - 2, y: r.top - 4 });
  }, []);
  return <span ref={ref}>{at && <MenuList items={items} x={at.x} y={at.y} onDone={onDone} />}</span>;
}

/** The menu in the frame's layer. */
export function ContextMenuHost() {
  const menu = useStore(current);
  useEffect(() => {
    if (!menu) return;
    const close = (e: Event) => {
      if (e.type === 'mousedown' && e.target instanceof Element && e.target.closest('.vz-menu')) return;
      // Captured blurs of elements inside the page are not the window's.
      if (e.type === 'blur' && e.target !== window) return;
      closeContextMenu();
    };
    const events = ['mousedown', 'blur', 'resize'] as const;
    for (const t of events) window.addEventListener(t, close, true);
    const onScroll = (e: Event) => {
      if (!(e.target instanceof Element && e.target.closest('.vz-menu'))) closeContextMenu();
    };
    window.addEventListener('scroll', onScroll, true);
    return () => {
      for (const t of events) window.removeEventListener(t, close, true);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, [menu]);
  if (!menu) return null;
  return <MenuList items={menu.items} x={menu.x} y={menu.y} onDone={closeContextMenu} />;
}
