import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { withApp } from '../lib/driver.mjs';

// A mono 16-bit PCM WAV of `seconds` of a quiet tone.
function wav(seconds, rate = 8000) {
  const samples = seconds * rate;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(800 * Math.sin((i * 2 * Math.PI * 440) / rate)), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

const ipc = (app, cmd, args) =>
  app.executeAsync(async (cmd, args) => {
    const res = await fetch('/__ipc/' + encodeURIComponent(cmd), {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
    const text = await res.text();
    if (!res.ok) throw new Error(text);
    return text;
  }, cmd, args);

// A new workspace, opened; answers its folder and the relay's media base address.
async function openWorkspace(app, name) {
  const created = await ipc(app, 'create_workspace', { name, inPicked: false });
  assert.ok('value' in created, created.error);
  const status = JSON.parse(created.value);
  const root = status.workspace?.path ?? status.workspacePath ?? status.path;
  assert.equal(typeof root, 'string', created.value);
  const base = await ipc(app, 'media_relay', {});
  assert.ok('value' in base, base.error);
  return { root, relay: JSON.parse(base.value) };
}

// Plays `src` in a new media element of the page: seeks to `to` (or to `beforeEnd` seconds
// before the end), then, with `toEnd`, plays to the end. Answers {value} or {error}.
const play = (app, tag, src, { to, beforeEnd, toEnd = false }) => app.executeAsync(async (tag, src, to, beforeEnd, toEnd) => {
  const media = document.createElement(tag);
  media.muted = true;
  document.body.appendChild(media);
  const event = (name) => new Promise((ok, fail) => {
    media.addEventListener(name, () => ok(), { once: true });
    media.addEventListener('error', () => fail(new Error('media error ' + media.error?.code)), { once: true });
  });
  media.src = src;
  await event('loadedmetadata');
  // The duration of an MP3 is reckoned once some of it has been read, without an event.
  while (!(media.duration > 0)) await new Promise((ok) => setTimeout(ok, 20));
  const duration = media.duration;
  media.currentTime = to ?? duration - beforeEnd;
  await event('seeked');
  const at = media.currentTime;
  const size = tag === 'video' ? [media.videoWidth, media.videoHeight] : null;
  let end = null;
  if (toEnd) {
    await media.play();
    await event('ended');
    end = media.currentTime;
  }
  media.remove();
  return { duration, at, size, end };
}, tag, src, to ?? null, beforeEnd ?? null, toEnd);

test('workspace audio and video play and seek through the media relay', async (t) => {
  const { app } = await withApp(t);
  const { root, relay } = await openWorkspace(app, 'Media');
  writeFileSync(join(root, 'tone.wav'), wav(4));
  // Three seconds of test picture, VP8 in WebM.
  execFileSync('gst-launch-1.0', ['-q', 'videotestsrc', 'num-buffers=90', '!', 'video/x-raw,width=160,height=120,framerate=30/1',
    '!', 'vp8enc', 'deadline=1', '!', 'webmmux', '!', 'filesink', `location=${join(root, 'clip one.webm')}`]);
  assert.match(relay, /^http:\/\/127\.0\.0\.1:\d+\/media\/[^/]+\/$/);

  const audio = await play(app, 'audio', relay + encodeURIComponent('tone.wav'), { to: 2.5 });
  assert.ok('value' in audio, audio.error);
  assert.ok(Math.abs(audio.value.duration - 4) < 0.1, JSON.stringify(audio.value));
  assert.ok(Math.abs(audio.value.at - 2.5) < 0.2, JSON.stringify(audio.value));

  const video = await play(app, 'video', relay + encodeURIComponent('clip one.webm'), { to: 2 });
  assert.ok('value' in video, video.error);
  assert.ok(Math.abs(video.value.duration - 3) < 0.2, JSON.stringify(video.value));
  assert.ok(Math.abs(video.value.at - 2) < 0.3, JSON.stringify(video.value));
  assert.deepEqual(video.value.size, [160, 120]);

  // Asked from outside the program: a wrong token or another origin is refused.
  const wrongToken = relay.replace(/\/media\/[^/]+\//, '/media/not-the-token/') + 'tone.wav';
  assert.equal((await fetch(wrongToken)).status, 403);
  const withOrigin = await fetch(relay + 'tone.wav', { headers: { origin: 'https://example.com' } });
  assert.equal(withOrigin.status, 403);
});

// WebKit's first request of a media element carries no Range, and it takes the length of
// that answer as the length of the resource: an MP3's duration is reckoned from it. The relay
// answers that request with the whole file, streamed, so a clip far longer than one 4 MiB
// answer reports its whole duration, seeks to its last second and plays to its end.
test('a clip of more than 30 MiB plays through the relay to its full duration and seeks to its last second', async (t) => {
  const { app } = await withApp(t);
  const { root, relay } = await openWorkspace(app, 'Long');
  // 800 s of noise as a constant 320 kbit/s MP3: 32 MB, without a header that states its length.
  const clip = join(root, 'long.mp3');
  execFileSync('gst-launch-1.0', ['-q', 'audiotestsrc', 'wave=white-noise', 'samplesperbuffer=1000', 'num-buffers=25600',
    '!', 'audio/x-raw,rate=32000,channels=1', '!', 'lamemp3enc', 'target=bitrate', 'bitrate=320', 'cbr=true',
    'encoding-engine-quality=fast', '!', 'filesink', `location=${clip}`]);
  assert.ok(statSync(clip).size > 30 * 1024 * 1024, `${statSync(clip).size} bytes`);

  const played = await play(app, 'audio', relay + encodeURIComponent('long.mp3'), { beforeEnd: 0.8, toEnd: true });
  assert.ok('value' in played, played.error);
  assert.ok(Math.abs(played.value.duration - 800) < 1, JSON.stringify(played.value));
  assert.ok(Math.abs(played.value.at - 799.2) < 0.5, JSON.stringify(played.value));
  assert.ok(played.value.end > 799.5, JSON.stringify(played.value));
});
