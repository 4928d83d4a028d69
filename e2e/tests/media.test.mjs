import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, startApp } from '../lib/driver.mjs';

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

test('a workspace audio file plays and seeks through the media relay', async (t) => {
  const home = makeHome();
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    home.remove();
  });

  const created = await ipc(app, 'create_workspace', { name: 'Media', inPicked: false });
  assert.ok('value' in created, created.error);
  const status = JSON.parse(created.value);
  const root = status.workspace?.path ?? status.workspacePath ?? status.path;
  assert.equal(typeof root, 'string', created.value);
  writeFileSync(join(root, 'tone.wav'), wav(4));

  const base = await ipc(app, 'media_relay', {});
  assert.ok('value' in base, base.error);
  const relay = JSON.parse(base.value);
  assert.match(relay, /^http:\/\/127\.0\.0\.1:\d+\/media\/[^/]+\/$/);

  const played = await app.executeAsync(async (src) => {
    const audio = new Audio();
    audio.muted = true;
    const event = (name) => new Promise((ok, fail) => {
      audio.addEventListener(name, () => ok(), { once: true });
      audio.addEventListener('error', () => fail(new Error('media error ' + audio.error?.code)), { once: true });
    });
    audio.src = src;
    await event('loadedmetadata');
    const duration = audio.duration;
    audio.currentTime = 2.5;
    await event('seeked');
    return { duration, at: audio.currentTime };
  }, relay + encodeURIComponent('tone.wav'));
  assert.ok('value' in played, played.error);
  assert.ok(Math.abs(played.value.duration - 4) < 0.1, JSON.stringify(played.value));
  assert.ok(Math.abs(played.value.at - 2.5) < 0.2, JSON.stringify(played.value));

  // Asked from outside the program: a wrong token or another origin is refused.
  const wrongToken = relay.replace(/\/media\/[^/]+\//, '/media/not-the-token/') + 'tone.wav';
  assert.equal((await fetch(wrongToken)).status, 403);
  const withOrigin = await fetch(relay + 'tone.wav', { headers: { origin: 'https://example.com' } });
  assert.equal(withOrigin.status, 403);
});
