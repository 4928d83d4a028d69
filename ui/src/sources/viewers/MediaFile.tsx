// The audio and video view: the element plays the file's media address (the loopback relay or
// the "workspace-media" scheme), resumes where it was left, and shows the transcript of the
// subtitle file beside it, following the playback.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { files, mediaAddress } from '../../desktop/files';
import { workspace } from '../../desktop/workspace';
import { baseName } from '../files/kind';
import { isOutsideKey, outsidePath } from '../opened/takeOpened';
import type { PaneProps } from '../panes/registry';
import { sourcesRuntime } from '../runtime';
import { ViewerBar } from './ViewerBar';
import { keepMediaPosition, mediaResumeKey } from './mediaResume';
import { currentCue, findSubtitleName, parseSubtitles, toWebVtt, transcriptTime, type Cue } from './subtitles';
import './viewers.css';

type Subtitles = { status: 'loading' } | { status: 'none' } | { status: 'empty'; name: string } | { status: 'cues'; cues: Cue[] };

const QUIET_MS = 4000;
const NARROW_PX = 640;
let relay: Promise<string | null> | null = null;
const relayBase = () => (relay ??= files.mediaRelay().catch(() => null));

async function loadSubtitles(key: string): Promise<Subtitles> {
  if (isOutsideKey(key)) return { status: 'none' };
  const cut = key.lastIndexOf('/');
  const dir = cut < 0 ? '' : key.slice(0, cut);
  try {
    const entries = (await workspace.list(dir)).filter((e) => !e.isDir);
    const name = findSubtitleName(baseName(key), entries.map((e) => e.name));
    const entry = name === null ? undefined : entries.find((e) => e.name === name);
    if (!entry) return { status: 'none' };
    const cues = parseSubtitles(await workspace.readFile(entry.path));
    return cues.length > 0 ? { status: 'cues', cues } : { status: 'empty', name: entry.name };
  } catch {
    return { status: 'none' };
  }
}

export default function MediaFile({ tabKey, kind }: PaneProps) {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const path = outsidePath(tabKey);
  const video = kind === 'video';
  const media = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  const pane = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLOListElement>(null);
  const touched = useRef(0);
  const [src, setSrc] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [subtitles, setSubtitles] = useState<Subtitles>({ status: 'loading' });
  const [current, setCurrent] = useState(-1);
  const [narrow, setNarrow] = useState(false);

  useEffect(() => {
    let live = true;
    setFailed(false);
    setSrc(null);
    void relayBase().then((base) => live && setSrc(mediaAddress(tabKey, base)));
    setSubtitles({ status: 'loading' });
    void loadSubtitles(tabKey).then((s) => live && setSubtitles(s));
    return () => {
      live = false;
    };
  }, [tabKey]);

  useEffect(() => {
    const el = media.current;
    if (!el || src === null) return;
    return keepMediaPosition(el, mediaResumeKey(rt.state.get().workspace, tabKey));
  }, [rt, src, tabKey]);

  const cues = subtitles.status === 'cues' ? subtitles.cues : null;
  const track = useMemo(() => (cues && video ? URL.createObjectURL(new Blob([toWebVtt(cues)], { type: 'text/vtt' })) : null), [cues, video]);
  useEffect(() => () => void (track && URL.revokeObjectURL(track)), [track]);

  useEffect(() => {
    const el = media.current;
    if (!el || !cues) return;
    const onTime = () => setCurrent(currentCue(cues, el.currentTime));
    el.addEventListener('timeupdate', onTime);
    el.addEventListener('seeked', onTime);
    return () => {
      el.removeEventListener('timeupdate', onTime);
      el.removeEventListener('seeked', onTime);
    };
  }, [cues, src]);

  // The current cue goes to the middle of the list, unless the user was busy in it lately.
  useEffect(() => {
    const box = list.current;
    const row = current >= 0 ? box?.children[current] : undefined;
    if (!box || !(row instanceof HTMLElement) || Date.now() - touched.current < QUIET_MS) return;
    box.scrollTop = row.offsetTop - box.offsetTop - (box.clientHeight - row.offsetHeight) / 2;
  }, [current]);

  useLayoutEffect(() => {
    const el = pane.current;
    if (!el) return;
    const measure = () => setNarrow(el.clientWidth < NARROW_PX);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const seek = useCallback((cue: Cue) => {
    const el = media.current;
    if (!el) return;
    el.currentTime = cue.start;
    void el.play().catch(() => {});
  }, []);

  const touch = () => void (touched.current = Date.now());
  const stem = baseName(path).replace(/\.[^.]*$/, '');
  let transcript: React.ReactNode = null;
  if (subtitles.status === 'none' && !(failed && video)) transcript = <p className="vz-transcript-note">{t('desktop.sources.player.noSubtitles', { name: stem })}</p>;
  else if (subtitles.status === 'empty' && !(failed && video)) transcript = <p className="vz-transcript-note">{t('desktop.sources.player.noCues', { name: subtitles.name })}</p>;
  else if (cues)
    transcript = (
      <ol className="vz-transcript" ref={list} aria-label={t('desktop.sources.player.transcript')} onScroll={touch} onPointerDown={touch} onKeyDown={touch} onWheel={touch}>
        {cues.map((cue, i) => (
          <li key={i} aria-current={i === current ? 'true' : undefined}>
            <button type="button" onClick={() => seek(cue)}>
              <span className="vz-transcript-time">{transcriptTime(cue.start)}</span>
              <span>{cue.text}</span>
            </button>
          </li>
        ))}
      </ol>
    );

  const Element = video ? 'video' : 'audio';
  return (
    <div className="vz-text-pane vz-viewer-pane vz-media-pane" ref={pane} data-kind={kind} data-narrow={narrow ? '' : undefined}>
      <ViewerBar tabKey={tabKey} path={path} />
      <div className="vz-media-body">
        <div className="vz-media-player">
          {failed ? (
            <p className="vz-pane-message" role="alert">
              {t('desktop.sources.player.cannotPlay')}
            </p>
          ) : (
            src !== null && (
              <Element ref={media} className="vz-media-element" controls preload="metadata" src={src} onError={() => setFailed(true)}>
                {track && <track kind="subtitles" label={t('desktop.sources.player.track')} src={track} default />}
              </Element>
            )
          )}
        </div>
        {transcript && <div className="vz-media-transcript">{transcript}</div>}
      </div>
    </div>
  );
}
