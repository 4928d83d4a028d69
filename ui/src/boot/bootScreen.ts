// The boot screen: keeps the dot breathing in phase with the native boot frame, reports the
// first paint, and fades out once the real interface (not the loading placeholder) is drawn.
import { boot as bootTimes } from '../desktop/facts';
import { isDesktop, nativeWindowLabel } from '../desktop/transport';
import { windowApi } from '../desktop/windows';

export const BREATH_MS = 1800;
export const FADE_REMOVE_MS = 160;

const twoFrames = (run: () => void) => requestAnimationFrame(() => requestAnimationFrame(run));

export function startBreathing(boot: HTMLElement, elapsed: number): void {
  const delay = Number.isFinite(elapsed) && elapsed > 0 ? elapsed % BREATH_MS : 0;
  boot.style.setProperty('--varzo-breath-delay', `${-delay}ms`);
  boot.classList.add('breathing');
}

function reportFirstPaint(): void {
  let sent = false;
  const send = () => {
    if (sent) return;
    sent = true;
    bootTimes.shown().catch(() => {});
  };
  try {
    if (typeof PerformanceObserver !== 'undefined' && PerformanceObserver.supportedEntryTypes?.includes('paint')) {
      const observer = new PerformanceObserver((list) => {
        // WebKit reports only the contentful paint; it stands for the first paint there.
        const painted = list.getEntries().some((e) => e.name === 'first-paint' || e.name === 'first-contentful-paint');
        if (painted) {
          observer.disconnect();
          send();
        }
      });
      observer.observe({ type: 'paint', buffered: true });
      return;
    }
  } catch {
    // fall through to the frame-based guess
  }
  twoFrames(send);
}

/** Fades the boot screen out once #root's first element is not the loading placeholder. */
export function watchRoot(root: HTMLElement, boot: HTMLElement): () => void {
  let done = false;
  const check = () => {
    const first = root.firstElementChild;
    if (done || !first || first.hasAttribute('data-boot-placeholder')) return;
    done = true;
    observer.disconnect();
    twoFrames(() => {
      boot.classList.add('fading');
      setTimeout(() => boot.remove(), FADE_REMOVE_MS);
    });
  };
  const observer = new MutationObserver(check);
  observer.observe(root, { childList: true, subtree: false, attributes: true, attributeFilter: ['data-boot-placeholder'] });
  check();
  return () => observer.disconnect();
}

export function runBootScreen(doc: Document = document): void {
  const boot = doc.getElementById('varzo-boot');
  const root = doc.getElementById('root');
  if (!boot || !root) return;
  try {
    if (localStorage.getItem('qv.theme') === 'dark') boot.classList.add('dark');
  } catch {
    // keep the light colours
  }
  if (isDesktop()) {
    bootTimes.elapsed().then(
      (ms) => startBreathing(boot, Number(ms)),
      () => startBreathing(boot, 0),
    );
    reportFirstPaint();
    const label = nativeWindowLabel() ?? 'main';
    boot.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.stopPropagation();
      windowApi.startDragging(label).catch(() => {});
    });
  } else {
    startBreathing(boot, 0);
  }
  watchRoot(root, boot);
}
