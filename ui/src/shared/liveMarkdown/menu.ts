// A small context menu drawn by the editor: rows with optional submenus and a strip of icon
// buttons; arrow keys move, Enter runs, Escape or a press outside closes.

export type MenuItem =
  | { kind?: 'item'; label: string; run: () => void; disabled?: boolean; keys?: string }
  | { kind: 'submenu'; label: string; items: MenuItem[] }
  | { kind: 'strip'; items: { label: string; icon: string; run: () => void }[] }
  | { kind: 'separator' };

let current: { close: () => void } | null = null;

export function closeMenu(): void {
  current?.close();
}

function place(el: HTMLElement, x: number, y: number): void {
  el.style.left = `${x}px`;
  el.style.top = `${y}px`;
  requestAnimationFrame(() => {
    const r = el.getBoundingClientRect();
    if (r.right > window.innerWidth - 4) el.style.left = `${Math.max(4, window.innerWidth - r.width - 4)}px`;
    if (r.bottom > window.innerHeight - 4) el.style.top = `${Math.max(4, window.innerHeight - r.height - 4)}px`;
  });
}

function build(items: MenuItem[], close: () => void, depth: number): HTMLElement {
  const el = document.createElement('div');
  el.className = 'cm-live-menu';
  el.setAttribute('role', 'menu');
  el.dataset.depth = String(depth);
  let sub: HTMLElement | null = null;
  const closeSub = () => {
    sub?.remove();
    sub = null;
  };
  for (const item of items) {
    if (item.kind === 'separator') {
      const sep = document.createElement('div');
      sep.className = 'cm-live-menu-separator';
      el.append(sep);
      continue;
    }
    if (item.kind === 'strip') {
      const strip = document.createElement('div');
      strip.className = 'cm-live-menu-strip';
      for (const b of item.items) {
        const btn = document.createElement('button');
        btn.type = 'button';
        btn.className = 'cm-live-menu-icon';
        btn.title = b.label;
        btn.setAttribute('aria-label', b.label);
        btn.textContent = b.icon;
        btn.addEventListener('mousedown', (e) => e.preventDefault());
        btn.addEventListener('click', () => {
          close();
          b.run();
        });
        strip.append(btn);
      }
      el.append(strip);
      continue;
    }
    const row = document.createElement('button');
    row.type = 'button';
    row.className = 'cm-live-menu-row';
    row.setAttribute('role', 'menuitem');
    row.textContent = item.label;
    row.addEventListener('mousedown', (e) => e.preventDefault());
    if (item.kind === 'submenu') {
      row.classList.add('cm-live-menu-parent');
      row.setAttribute('aria-haspopup', 'menu');
      const open = () => {
        closeSub();
        sub = build(item.items, close, depth + 1);
        document.body.append(sub);
        const r = row.getBoundingClientRect();
        place(sub, r.right, r.top);
      };
      row.addEventListener('mouseenter', open);
      row.addEventListener('click', open);
    } else {
      if (item.keys) {
        const keys = document.createElement('span');
        keys.className = 'cm-live-menu-keys';
        keys.textContent = item.keys;
        row.append(keys);
      }
      row.disabled = !!item.disabled;
      row.addEventListener('mouseenter', closeSub);
      row.addEventListener('click', () => {
        close();
        item.run();
      });
    }
    el.append(row);
  }
  const observer = new MutationObserver(() => {
    if (!el.isConnected) {
      closeSub();
      observer.disconnect();
    }
  });
  observer.observe(document.body, { childList: true });
  return el;
}

/** Shows a menu at a point of the window. */
export function showMenu(x: number, y: number, items: MenuItem[], onClose?: () => void): HTMLElement {
  closeMenu();
  const root = build(items, () => close(), 0);
  const close = () => {
    for (const m of document.querySelectorAll('.cm-live-menu')) m.remove();
    document.removeEventListener('mousedown', outside, true);
    document.removeEventListener('keydown', keys, true);
    current = null;
    onClose?.();
  };
  const outside = (e: MouseEvent) => {
    if (!(e.target as Element).closest?.('.cm-live-menu')) close();
  };
  const keys = (e: KeyboardEvent) => {
    const menus = [...document.querySelectorAll<HTMLElement>('.cm-live-menu')];
    const menu = menus[menus.length - 1]!;
    const rows = [...menu.querySelectorAll<HTMLButtonElement>('.cm-live-menu-row:not(:disabled)')];
    const at = rows.indexOf(document.activeElement as HTMLButtonElement);
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      if (menus.length > 1) menu.remove();
      else close();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      e.stopPropagation();
      const next = rows[(at + (e.key === 'ArrowDown' ? 1 : rows.length - 1) + (at < 0 && e.key === 'ArrowUp' ? 1 : 0)) % rows.length];
      next?.focus();
    } else if (e.key === 'ArrowRight' && rows[at]?.classList.contains('cm-live-menu-parent')) {
      e.preventDefault();
      rows[at]!.click();
      document.querySelectorAll<HTMLElement>('.cm-live-menu')[menus.length]?.querySelector<HTMLButtonElement>('.cm-live-menu-row')?.focus();
    } else if (e.key === 'ArrowLeft' && menus.length > 1) {
      e.preventDefault();
      menu.remove();
    }
  };
  document.addEventListener('mousedown', outside, true);
  document.addEventListener('keydown', keys, true);
  document.body.append(root);
  place(root, x, y);
  current = { close };
  return root;
}
