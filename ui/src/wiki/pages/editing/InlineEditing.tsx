// Inline editing in the page's reading form: a double click opens a block (or the blank space
// below one, the title or the summary) in an editor that takes the block's place and looks like
// it; task boxes toggle on a click; Escape cancels, leaving the editor or Enter saves.
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { layOutWholePage } from '../../../shared/markdown/page/PageRenderer';
import { useStore } from '../../../shared/store';
import type { Node } from '../../records';
import type { Wiki } from '../../store';
import { blankSpaceTarget, blockKind, caretFromPoint, EDIT_SOURCE_CLASS, EDITING_CLASS, isOneLine, lastBlock, parseRange, taskBoxRange, type SourceRange } from './blocks';
import { scrollAreaOf } from './position';
import { cancelInline, checkOpenEdit, currentTarget, inlineDraft, openInline, pageSession, replaceRange, saveInline, showNotice, type OpenInline } from './session';

type Editable = { fields: boolean; blocks: boolean };

/** The one-line input or auto-growing text area of an open edit. */
export function SeamlessEditor({ open, onSave, onCancel, className }: { open: OpenInline; onSave: () => void; onCancel: () => void; className?: string }) {
  const draft = useStore(inlineDraft);
  const ref = useRef<HTMLTextAreaElement & HTMLInputElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus({ preventScroll: true });
    if (open.selectAll) el.select();
    else {
      const at = Math.max(0, Math.min(open.caret ?? el.value.length, el.value.length));
      el.setSelectionRange(at, at);
    }
  }, [open]);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || open.oneLine) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
  }, [draft, open.oneLine]);
  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      onCancel();
    } else if (e.key === 'Enter' && (open.oneLine || e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      onSave();
    }
  };
  const props = {
    ref,
    className: ['varzo-seamless-editor', className].filter(Boolean).join(' '),
    value: draft,
    spellCheck: true,
    onChange: (e: { target: { value: string } }) => inlineDraft.set(e.target.value),
    onKeyDown,
    onBlur: () => pageSession.get().inline === open && onSave(),
    style: open.width ? { width: open.width } : undefined,
  };
  return open.oneLine ? <input type="text" {...props} /> : <textarea rows={1} {...props} />;
}

/** Puts an editor host in place of (or after) `el` and answers it with the way back. */
function hostFor(el: HTMLElement, shape: OpenInline['shape']): { host: HTMLElement; restore: () => void } {
  const host = document.createElement('div');
  host.className = 'varzo-editor-host';
  if (shape === 'source' || el.hasAttribute('data-edit-heading')) {
    host.classList.add('varzo-source-host');
    const hidden = el.hidden;
    el.hidden = true;
    el.after(host);
    return { host, restore: () => { host.remove(); el.hidden = hidden; } };
  }
  const kept = [...el.childNodes];
  el.classList.add(EDITING_CLASS);
  el.replaceChildren(host);
  return { host, restore: () => { el.classList.remove(EDITING_CLASS); if (el.firstChild === host) el.replaceChildren(...kept); } };
}

/** Keeps the caret's line under the pointer after a block turned into its editor. */
function keepLineUnderPointer(host: HTMLElement, source: string, caret: number | null, pointerY: number): void {
  const adjust = () => {
    const field = host.querySelector<HTMLElement>('.varzo-seamless-editor');
    if (!field || caret === null) return;
    const lines = source.slice(0, caret).split('\n').length - 1;
    const lineHeight = parseFloat(getComputedStyle(field).lineHeight) || 20;
    const y = field.getBoundingClientRect().top + lines * lineHeight + lineHeight / 2;
    const scroller = scrollAreaOf(field);
    if (Math.abs(y - pointerY) > 2) scroller.scrollTop += y - pointerY;
  };
  adjust();
  requestAnimationFrame(adjust);
}

type LayerProps = { wiki: Wiki; page: Node; root: HTMLElement | null; editable: Editable };

/** The double-click, task-box and stale-edit handling of the rendered page, and the open editor. */
export function InlineEditLayer({ wiki, page, root, editable }: LayerProps) {
  const open = useStore(pageSession).inline;
  const latest = useRef({ wiki, page, editable });
  latest.current = { wiki, page, editable };

  // An outside change that makes the open edit stale closes it with what was typed.
  useEffect(() => checkOpenEdit(wiki, page.id), [page, wiki.get().translations, wiki]);

  useEffect(() => {
    if (!root) return;
    const body = () => currentTarget(latest.current.wiki, latest.current.page.id)?.snapshot.body ?? '';

    const openRange = (el: HTMLElement, range: SourceRange, caret: number | null, pointerY: number | null) => {
      const { wiki: w, page: p } = latest.current;
      const source = body().slice(range.start, range.end);
      const shape = blockKind(el);
      const { host, restore } = hostFor(el, shape);
      const entry: OpenInline = {
        edit: { kind: 'body', start: range.start, end: range.end }, origin: source, caret, shape, oneLine: isOneLine(el), host, restore,
        ...(shape === 'cell' ? { width: el.clientWidth } : {}),
      };
      openInline(w, p.id, entry, source);
      if (pointerY !== null) keepLineUnderPointer(host, source, caret, pointerY);
    };

    const openInsert = (after: SourceRange, below: Element) => {
      const { wiki: w, page: p } = latest.current;
      const para = document.createElement('p');
      para.className = `${EDITING_CLASS} varzo-insert`;
      const section = below.closest('section[data-edit-after]');
      if (section && below === section.querySelector('[data-edit-heading]')) {
        (section.querySelector('.vz-section-body') ?? section).prepend(para);
      } else below.after(para);
      openInline(w, p.id, {
        edit: { kind: 'insert', anchorStart: after.start, anchorEnd: after.end },
        origin: body().slice(after.start, after.end), caret: 0, shape: 'seamless', oneLine: false, host: para, restore: () => para.remove(),
      }, '');
    };

    const blank = (target: Element) =>
      target === root || ((target.tagName === 'SECTION' || target.tagName === 'ARTICLE') && !target.closest('[data-edit-barrier]') && !target.querySelector('[data-edit-barrier]'));

    const onDouble = (e: MouseEvent) => {
      const { page: p, editable: ed } = latest.current;
      let target = e.target as Element;
      // Until the page is laid out whole, the pointer can land on a section whose text is not
      // hit yet though it is shown: lay it out and look again at what is under the pointer.
      if (target.closest('.vz-page:not(.vz-page-whole)')) {
        layOutWholePage(target);
        const under = document.elementFromPoint(e.clientX, e.clientY);
        if (under && root.contains(under)) target = under;
      }
      if (target.closest('.varzo-editor-host, .varzo-editing, a, button, input, textarea, mark.varzo-annot, iframe')) return;
      if (p.locked) {
        if (!globalThis.getSelection?.()?.toString()) showNotice({ key: 'node.lockedCannotEdit', values: { title: p.title }, tone: 'attention' });
        return;
      }
      if (target.closest('.vz-page-summary')) {
        if (ed.fields) openSummary(e.clientY);
        return;
      }
      if (!ed.blocks) return;
      const block = target.closest<HTMLElement>('.varzo-editable');
      if (block && root.contains(block)) {
        const range = parseRange(block.dataset.editRange);
        if (!range) return;
        e.preventDefault();
        globalThis.getSelection?.()?.removeAllRanges();
        const source = body().slice(range.start, range.end);
        openRange(block, range, caretFromPoint(block, source, e.clientX, e.clientY), e.clientY);
        return;
      }
      if (!blank(target)) return;
      const found = blankSpaceTarget(root, e.clientY);
      if (!found) return;
      e.preventDefault();
      if (found.kind === 'insert') openInsert(found.after, found.below);
      else {
        const range = parseRange(found.block.dataset.editRange);
        if (range) openRange(found.block, range, 0, null);
      }
    };

    const openSummary = (pointerY: number) => {
      const { wiki: w, page: p } = latest.current;
      const target = currentTarget(w, p.id);
      const el = root.querySelector<HTMLElement>('.vz-page-summary .md-body');
      if (!target || !el) return;
      const { host, restore } = hostFor(el, 'seamless');
      const text = target.snapshot.summary;
      openInline(w, p.id, { edit: { kind: 'summary' }, origin: text, caret: null, shape: 'field', oneLine: false, host, restore }, text);
      keepLineUnderPointer(host, text, text.length, pointerY);
    };

    // Under the body: the blank area down to the next element (at most 48 px) inserts after the last block.
    const onBelow = (e: MouseEvent) => {
      if (e.target !== root.parentElement && e.target !== root.parentElement?.parentElement) return;
      const r = root.getBoundingClientRect();
      if (e.clientY < r.bottom || e.clientY > r.bottom + 48 || latest.current.page.locked || !latest.current.editable.blocks) return;
      const last = lastBlock(root);
      const range = last && parseRange(last.dataset.editRange ?? last.dataset.editAfter);
      if (last && range) openInsert(range, last.hasAttribute('data-edit-after') ? (last.querySelector('[data-edit-heading]') ?? last) : last);
    };

    // The first press of a double click on blank space starts no selection.
    const onDown = (e: MouseEvent) => {
      if (e.detail >= 2 && blank(e.target as Element)) e.preventDefault();
    };

    const onClick = (e: MouseEvent) => {
      const source = (e.target as Element).closest?.(`.${EDIT_SOURCE_CLASS}`)?.parentElement;
      if (source && latest.current.editable.blocks) {
        const range = parseRange(source.dataset.editRange);
        if (range) {
          e.preventDefault();
          openRange(source, range, 0, null);
        }
        return;
      }
      const box = (e.target as Element).closest?.('input.varzo-task-box');
      if (!box) return;
      e.preventDefault();
      if (!latest.current.editable.blocks) return;
      const item = box.closest<HTMLElement>('li[data-src]');
      const { wiki: w, page: p } = latest.current;
      const at = item && taskBoxRange(body(), Number(item.dataset.src));
      if (!at) return showNotice({ key: 'node.staleEdit', tone: 'attention' });
      replaceRange(w, p.id, at.start, at.end, at.text, at.text === '[ ]' ? '[x]' : '[ ]');
    };

    const outer = root.parentElement;
    root.addEventListener('dblclick', onDouble);
    root.addEventListener('mousedown', onDown);
    root.addEventListener('click', onClick, true);
    outer?.parentElement?.addEventListener('dblclick', onBelow);
    return () => {
      root.removeEventListener('dblclick', onDouble);
      root.removeEventListener('mousedown', onDown);
      root.removeEventListener('click', onClick, true);
      outer?.parentElement?.removeEventListener('dblclick', onBelow);
    };
  }, [root]);

  useEffect(() => () => cancelInline(), [page.id]);

  if (!open?.host || open.edit.kind === 'title') return null;
  return createPortal(
    <SeamlessEditor
      open={open}
      className={`varzo-seamless-${open.shape}`}
      onSave={() => saveInline(wiki, page.id)}
      onCancel={cancelInline}
    />,
    open.host,
  );
}

/** The page title, opened in place by a double click (a single click in edit mode); Enter saves. */
export function EditableTitle({ wiki, page, editable, editMode }: { wiki: Wiki; page: Node; editable: boolean; editMode: boolean }) {
  const open = useStore(pageSession).inline;
  const openTitle = () => {
    if (page.locked) return showNotice({ key: 'node.lockedCannotEdit', values: { title: page.title }, tone: 'attention' });
    if (!editable) return;
    const target = currentTarget(wiki, page.id);
    if (!target) return;
    openInline(wiki, page.id, { edit: { kind: 'title' }, origin: target.snapshot.title, caret: null, shape: 'field', oneLine: true, host: null }, target.snapshot.title);
  };
  if (open?.edit.kind === 'title') {
    return (
      <h1 className={`vz-node-title ${EDITING_CLASS}`}>
        <SeamlessEditor open={open} onSave={() => saveInline(wiki, page.id)} onCancel={cancelInline} />
      </h1>
    );
  }
  return (
    <h1
      className={`vz-node-title${editable ? ' varzo-editable' : ''}`}
      onDoubleClick={editMode ? undefined : openTitle}
      onClick={editMode ? openTitle : undefined}
    >
      {page.title}
    </h1>
  );
}
