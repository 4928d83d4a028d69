// Putting images, video, audio and online videos into a note: pasted images are saved beside the
// note, picked or dropped files are copied into its media folder, tree images are linked, and
// every item becomes an image line with a relative link at the point where the request started.
import { EditorSelection, StateEffect, StateField, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import i18next from 'i18next';
import type { MenuItem } from '../../shared/liveMarkdown/LiveMarkdownEditor';
import { encodeVideoLink, imageLine, layoutInsertion, parseVideoAddress, pastedImageName, PASTED_IMAGE_TYPES, relativeLink } from './noteMedia';

export type NoteFilesReport = { copied: string[]; skipped: string[]; tooLarge: string[]; failed: string[] };
export type MediaProblem = 'failed' | 'tooLarge' | 'notImage';

export type MediaDeps = {
  notePath: string;
  /** Saves pasted image bytes under a name beside the note; answers the saved file's workspace path. */
  savePasted: (name: string, note: string, bytes: ArrayBuffer) => Promise<string>;
  pick: (kind: 'image' | 'video' | 'audio', note: string) => Promise<NoteFilesReport | null>;
  drop: (paths: string[], note: string) => Promise<NoteFilesReport>;
  /** The clipboard's image when a paste brings none as a file (read from the system). */
  clipboardImage: () => Promise<Blob | null>;
  refreshTree: () => void;
  /** Shows a problem: a code of the commands or "failed", "tooLarge", "notImage". */
  notify: (problem: string) => void;
  now?: () => Date;
};

const addPoint = StateEffect.define<{ id: number; pos: number }>();
const dropPoint = StateEffect.define<number>();

/** Insertion points of requests still on their way, moved with the text. */
const points = StateField.define<Map<number, number>>({
  create: () => new Map(),
  update(value, tr) {
    let next = value;
    if (tr.docChanged) next = new Map([...value].map(([id, pos]) => [id, tr.changes.mapPos(pos, 1)]));
    for (const e of tr.effects) {
      if (e.is(addPoint)) next = new Map(next).set(e.value.id, e.value.pos);
      else if (e.is(dropPoint)) {
        next = new Map(next);
        next.delete(e.value);
      }
    }
    return next;
  },
});

let ids = 0;

/** The first problem of a report in the order failed, too large, not an image. */
export function reportProblem(r: NoteFilesReport): MediaProblem | null {
  return r.failed.length ? 'failed' : r.tooLarge.length ? 'tooLarge' : r.skipped.length ? 'notImage' : null;
}

export type NoteMedia = {
  extension: Extension;
  /** Whether a point of the window lies in the editor. */
  contains: (view: EditorView, x: number, y: number) => boolean;
  dropFiles: (view: EditorView, paths: string[], point: { x: number; y: number }) => Promise<void>;
  dropWorkspaceImage: (view: EditorView, path: string, point: { x: number; y: number }) => void;
  menuItems: (view: EditorView) => MenuItem[];
};

export function noteMedia(deps: MediaDeps): NoteMedia {
  const t = (k: string, o?: Record<string, unknown>) => i18next.t(`desktop.sources.media.${k}`, o);
  const link = (path: string) => imageLine(relativeLink(deps.notePath, path));

  /** Remembers the point a request starts at; answers the function that inserts its lines there. */
  const begin = (view: EditorView, pos: number) => {
    const id = ++ids;
    view.dispatch({ effects: addPoint.of({ id, pos }) });
    return (lines: string[]) => {
      const at = view.state.field(points).get(id);
      view.dispatch({ effects: dropPoint.of(id) });
      if (at === undefined || !lines.length) return;
      const r = layoutInsertion(view.state.doc.toString(), at, lines);
      view.dispatch({ changes: { from: r.from, insert: r.insert }, selection: EditorSelection.cursor(r.caret), userEvent: 'input', scrollIntoView: true });
    };
  };

  const answer = (finish: (lines: string[]) => void, report: NoteFilesReport | null) => {
    if (!report) return finish([]);
    finish(report.copied.map(link));
    if (report.copied.length) deps.refreshTree();
    const problem = reportProblem(report);
    if (problem) deps.notify(problem);
  };

  const pointAt = (view: EditorView, point: { x: number; y: number }) => {
    const pos = view.posAtCoords(point) ?? view.state.doc.length;
    return view.state.doc.lineAt(pos).to;
  };

  async function pasteImages(view: EditorView, images: Blob[]) {
    const finish = begin(view, view.state.selection.main.head);
    const at = deps.now?.() ?? new Date();
    const note = deps.notePath.slice(deps.notePath.lastIndexOf('/') + 1);
    const saved: string[] = [];
    let problem: string | null = null;
    for (const [i, blob] of images.entries()) {
      try {
        const name = pastedImageName(note, blob.type, at, i);
        saved.push(await deps.savePasted(name, deps.notePath, await blob.arrayBuffer()));
      } catch (e) {
        problem ??= typeof e === 'string' ? e : 'failed';
      }
    }
    finish(saved.map(link));
    if (saved.length) deps.refreshTree();
    if (problem) deps.notify(problem);
  }

  const paste = EditorView.domEventHandlers({
    paste(event, view) {
      const data = event.clipboardData;
      if (!data) return false;
      const images = [...data.files].filter((f) => PASTED_IMAGE_TYPES.includes(f.type));
      if (images.length) {
        event.preventDefault();
        void pasteImages(view, images);
        return true;
      }
      const text = data.getData('text/plain');
      const sel = view.state.selection.main;
      if (text && sel.empty && !view.state.doc.lineAt(sel.head).text.trim() && parseVideoAddress(text)) {
        event.preventDefault();
        const line = imageLine(encodeVideoLink(text.trim()));
        view.dispatch({ changes: { from: sel.head, insert: line }, selection: EditorSelection.cursor(sel.head + line.length), userEvent: 'input.paste' });
        return true;
      }
      if (!text && !data.files.length) {
        // A copied screenshot often comes only as the clipboard's image.
        event.preventDefault();
        void deps.clipboardImage().then(
          (blob) => blob && pasteImages(view, [new Blob([blob], { type: blob.type || 'image/png' })]),
          () => {},
        );
        return true;
      }
      return false;
    },
  });

  function youtubeDialog(view: EditorView) {
    const finish = begin(view, view.state.selection.main.head);
    const back = document.createElement('div');
    back.className = 'vz-dialog-backdrop';
    const box = document.createElement('form');
    box.className = 'vz-dialog md-video-dialog';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    const title = document.createElement('h2');
    title.textContent = t('youtubeTitle');
    box.setAttribute('aria-label', title.textContent);
    const field = document.createElement('input');
    field.type = 'url';
    field.placeholder = 'https://www.youtube.com/watch?v=dQw4w9WgXcQ';
    field.className = 'vz-input';
    const error = document.createElement('div');
    error.className = 'md-video-dialog-error';
    error.setAttribute('role', 'alert');
    const row = document.createElement('div');
    row.className = 'vz-dialog-buttons';
    const cancel = Object.assign(document.createElement('button'), { type: 'button', className: 'vz-button', textContent: t('cancel') });
    const insert = Object.assign(document.createElement('button'), { type: 'submit', className: 'vz-button vz-button-primary', textContent: t('insert') });
    row.append(cancel, insert);
    box.append(title, field, error, row);
    back.append(box);
    document.body.append(back);
    field.focus();
    const close = (lines: string[]) => {
      back.remove();
      finish(lines);
      view.focus();
    };
    cancel.addEventListener('click', () => close([]));
    back.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') close([]);
    });
    box.addEventListener('submit', (e) => {
      e.preventDefault();
      const url = field.value.trim();
      if (!parseVideoAddress(url)) {
        error.textContent = t('notVideo');
        return;
      }
      close([imageLine(encodeVideoLink(url))]);
    });
  }

  return {
    extension: [points, paste],
    contains: (view, x, y) => {
      const r = view.dom.getBoundingClientRect();
      return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    },
    async dropFiles(view, paths, point) {
      const finish = begin(view, pointAt(view, point));
      try {
        answer(finish, await deps.drop(paths, deps.notePath));
      } catch (e) {
        finish([]);
        deps.notify(typeof e === 'string' ? e : 'failed');
      }
    },
    dropWorkspaceImage(view, path, point) {
      begin(view, pointAt(view, point))([link(path)]);
    },
    menuItems: (view) => {
      const pick = (kind: 'image' | 'video' | 'audio') => () => {
        const finish = begin(view, view.state.selection.main.head);
        deps.pick(kind, deps.notePath).then(
          (r) => answer(finish, r),
          (e) => {
            finish([]);
            deps.notify(typeof e === 'string' ? e : 'failed');
          },
        );
      };
      return [
        {
          kind: 'submenu',
          label: i18next.t('desktop.sources.insertMedia'),
          items: [
            { label: t('image'), run: pick('image') },
            { label: t('video'), run: pick('video') },
            { label: t('audio'), run: pick('audio') },
            { label: t('youtube'), run: () => youtubeDialog(view) },
          ],
        },
      ];
    },
  };
}
