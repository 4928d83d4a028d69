// The side navigation's index of the settings page's sections, following the scroll.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';

export type SectionEntry = { title: string; element: HTMLElement };

export const CURRENT_LINE = 24;
export const JUMP_OFFSET = 8;

function readSections(body: HTMLElement): SectionEntry[] {
  const out: SectionEntry[] = [];
  for (const section of body.querySelectorAll<HTMLElement>('section')) {
    const heading = section.querySelector('h1, h2, h3, h4, h5, h6');
    if (heading) out.push({ title: heading.textContent ?? '', element: section });
  }
  return out;
}

/** The current section: the last whose title is at or above 24 px below the body's top; the last at the end. */
export function currentSection(body: HTMLElement, items: SectionEntry[]): number {
  if (items.length === 0) return 0;
  if (body.scrollTop + body.clientHeight >= body.scrollHeight - 2 && body.scrollTop > 0) return items.length - 1;
  const line = body.getBoundingClientRect().top + CURRENT_LINE;
  let current = 0;
  items.forEach((s, i) => {
    const heading = s.element.querySelector('h1, h2, h3, h4, h5, h6') ?? s.element;
    if (heading.getBoundingClientRect().top <= line) current = i;
  });
  return current;
}

export function useSectionIndex(bodyRef: RefObject<HTMLElement | null>, enabled: boolean) {
  const [items, setItems] = useState<SectionEntry[]>([]);
  const [current, setCurrent] = useState(0);
  const paused = useRef(false);

  useEffect(() => {
    const body = bodyRef.current;
    if (!enabled || !body) return;
    const rebuild = () =>
      setItems((prev) => {
        const next = readSections(body);
        const same = next.length === prev.length && next.every((s, i) => s.title === prev[i]?.title && s.element === prev[i]?.element);
        return same ? prev : next;
      });
    rebuild();
    const observer = new MutationObserver(rebuild);
    observer.observe(body, { childList: true, subtree: true, characterData: true });
    return () => observer.disconnect();
  }, [bodyRef, enabled]);

  useEffect(() => {
    const body = bodyRef.current;
    if (!enabled || !body) return;
    const track = () => {
      if (!paused.current) setCurrent(currentSection(body, items));
    };
    track();
    body.addEventListener('scroll', track, { passive: true });
    return () => body.removeEventListener('scroll', track);
  }, [bodyRef, enabled, items]);

  const go = useCallback(
    (i: number) => {
      const body = bodyRef.current;
      const s = items[i];
      if (!body || !s) return;
      const top = s.element.getBoundingClientRect().top - body.getBoundingClientRect().top + body.scrollTop - JUMP_OFFSET;
      paused.current = true;
      setCurrent(i);
      body.scrollTo({ top, behavior: 'smooth' });
    },
    [bodyRef, items],
  );

  const resume = () => {
    paused.current = false;
  };
  return { items, current, go, bodyHandlers: { onWheel: resume, onPointerDown: resume, onKeyDown: resume } };
}
