// Boot screen: covers the window until the interface has drawn into #root.

const boot = document.getElementById('varzo-boot');

function fadeOut(el: HTMLElement): void {
  el.classList.add('fading');
  window.setTimeout(() => el.remove(), 160);
}

if (boot) {
  try {
    if (localStorage.getItem('qv.theme') === 'dark') boot.classList.add('dark');
  } catch {
    // storage unavailable: keep the light colours
  }
  const root = document.getElementById('root');
  if (root) {
    const ready = (): boolean => {
      const first = root.firstElementChild;
      return first !== null && !first.hasAttribute('data-boot-placeholder');
    };
    const leave = (): void => {
      requestAnimationFrame(() => requestAnimationFrame(() => fadeOut(boot)));
    };
    if (ready()) leave();
    else {
      const watcher = new MutationObserver(() => {
        if (!ready()) return;
        watcher.disconnect();
        leave();
      });
      watcher.observe(root, { childList: true });
    }
  }
}
