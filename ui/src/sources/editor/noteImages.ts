// How a note draws its image references: online videos as an embedded player, workspace audio
// and video as players fed by the media address (resuming where they were left), media outside
// the workspace as a message, and pictures read from the workspace as data addresses.
import i18next from 'i18next';
import type { ImageRef, ImageRenderer } from '../../shared/markdown/MarkdownView';
import { imageMediaType } from '../files/kind';
import { keepMediaPosition, mediaResumeKey } from '../viewers/mediaResume';
import { embedAddress, mediaKindOf, parseVideoAddress, resolveFromNote } from './noteMedia';

export type NoteImageDeps = {
  notePath: string;
  workspace: () => string | null;
  readImage: (path: string) => Promise<ArrayBuffer>;
  /** The embed relay's address (asked once per page), or null without one. */
  videoRelay: () => Promise<string | null>;
  /** The address a media element loads a workspace file from. */
  mediaAddress: (path: string) => Promise<string>;
};

const nameOf = (p: string) => p.slice(p.replace(/\\/g, '/').lastIndexOf('/') + 1);

function message(text: string): HTMLElement {
  const el = document.createElement('div');
  el.className = 'md-media-message';
  el.setAttribute('data-varzo-nosource', '');
  el.textContent = text;
  return el;
}

let relayAnswer: Promise<string | null> | null = null;

/** The video relay's answer, asked once per page. */
export function relayOnce(ask: () => Promise<string | null>): Promise<string | null> {
  relayAnswer ??= ask().catch(() => null);
  return relayAnswer;
}

function videoEmbed(ref: { id: string; start: number }, deps: NoteImageDeps): HTMLElement {
  const box = document.createElement('div');
  box.className = 'md-video-embed';
  box.setAttribute('data-varzo-nosource', '');
  void relayOnce(deps.videoRelay).then((relay) => {
    const frame = document.createElement('iframe');
    frame.src = embedAddress(ref, relay);
    frame.title = 'YouTube';
    frame.allow = 'autoplay; encrypted-media; picture-in-picture; fullscreen';
    frame.allowFullscreen = true;
    frame.referrerPolicy = 'strict-origin-when-cross-origin';
    frame.loading = 'lazy';
    box.append(frame);
  });
  return box;
}

function player(kind: 'video' | 'audio', path: string, deps: NoteImageDeps): HTMLElement {
  const el = document.createElement(kind);
  el.controls = true;
  el.preload = 'metadata';
  el.className = `md-${kind}`;
  el.setAttribute('data-varzo-nosource', '');
  const name = nameOf(path);
  const wrap = document.createElement('div');
  wrap.className = 'md-media';
  wrap.append(el);
  el.addEventListener('error', () => wrap.replaceChildren(message(i18next.t('desktop.sources.media.cannotPlay', { name }))));
  keepMediaPosition(el, mediaResumeKey(deps.workspace(), path));
  void deps.mediaAddress(path).then(
    (src) => (el.src = src),
    () => wrap.replaceChildren(message(i18next.t('desktop.sources.media.cannotPlay', { name }))),
  );
  return wrap;
}

function picture(ref: ImageRef, path: string, deps: NoteImageDeps): HTMLElement {
  const img = document.createElement('img');
  img.alt = ref.alt;
  if (ref.title) img.title = ref.title;
  img.className = 'md-note-image';
  // The note's own address of the picture, for a selection handed to the agent as Markdown.
  img.dataset.varzoSrc = ref.src;
  void deps.readImage(path).then(
    (bytes) => {
      const blob = new Blob([bytes], { type: imageMediaType(path) });
      const reader = new FileReader();
      reader.onload = () => (img.src = String(reader.result));
      reader.readAsDataURL(blob);
    },
    () => {
      img.replaceWith(Object.assign(document.createElement('span'), { className: 'md-image-missing', textContent: ref.alt || nameOf(path) }));
    },
  );
  return img;
}

/** A card for drawings and HTML pages shown as images, until their own previews draw them. */
function fileCard(path: string): HTMLElement {
  const el = document.createElement('div');
  el.className = 'md-file-card';
  el.setAttribute('data-varzo-nosource', '');
  el.textContent = nameOf(path);
  return el;
}

export function noteImageRenderer(deps: NoteImageDeps): ImageRenderer {
  return (ref) => {
    const video = parseVideoAddress(ref.src);
    if (video) return videoEmbed(video, deps);
    const target = resolveFromNote(deps.notePath, ref.src);
    if (target.kind === 'address') {
      if (!/^https?:/i.test(ref.src)) return null;
      const img = document.createElement('img');
      img.src = ref.src;
      img.alt = ref.alt;
      img.referrerPolicy = 'no-referrer';
      return img;
    }
    if (target.kind === 'unresolved') return null;
    const media = mediaKindOf(target.path);
    if (target.kind === 'outside') {
      return media ? message(i18next.t('desktop.sources.media.outside', { name: nameOf(target.path) })) : null;
    }
    if (media) return player(media, target.path, deps);
    if (/\.(excalidraw|html?)$/i.test(target.path)) return fileCard(target.path);
    return picture(ref, target.path, deps);
  };
}
