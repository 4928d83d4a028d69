// File viewers in the real program: an image zooms and an over-limit image says why it is not
// shown; a video plays with its subtitles while the transcript follows; one CSV cell edit
// rewrites only that record on disk; a long CSV draws the rows near the view first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chord, click, keys, reload, row, screenshot, type, until, withWorkspace, CTRL, ENTER } from '../lib/sources.mjs';

async function openFile(app, path, pane) {
  await reload(app);
  await click(app, row(path));
  await app.waitFor((s) => !!document.querySelector(s), {}, pane);
}

test('an image opens whole, zooms with the keys, and a 12 MiB image shows the over-limit text', async (t) => {
  const { app, ws } = await withWorkspace(t);
  execFileSync('gst-launch-1.0', ['-q', 'videotestsrc', 'num-buffers=1', '!', 'video/x-raw,width=2400,height=1600', '!', 'pngenc', '!',
    'filesink', `location=${join(ws, 'wide.png')}`]);
  writeFileSync(join(ws, 'big.png'), Buffer.alloc(12 * 1024 * 1024, 7));
  await openFile(app, 'wide.png', '.vz-image-pane .vz-image');
  const fit = await app.execute(() => {
    const img = document.querySelector('.vz-image');
    const view = document.querySelector('.vz-image-scroll');
    return { scale: Number(img.dataset.scale), width: img.getBoundingClientRect().width, view: view.clientWidth, label: document.querySelector('.vz-zoom-scale').getAttribute('aria-label') };
  });
  assert.ok(fit.scale < 1 && fit.width <= fit.view - 79, `fits the view: ${JSON.stringify(fit)}`);
  assert.equal(fit.label, 'Whole image in view, follows the window');
  await screenshot(app, 'image-fit');
  await app.execute(() => document.querySelector('.vz-image-scroll').focus());
  await chord(app, CTRL, '=');
  await app.waitFor((s) => Number(document.querySelector('.vz-image').dataset.scale) > s, {}, fit.scale);
  const zoomed = await app.execute(() => ({ scale: Number(document.querySelector('.vz-image').dataset.scale), text: document.querySelector('.vz-zoom-scale').textContent }));
  assert.equal(zoomed.text, `${Math.round(zoomed.scale * 100)} %`);
  assert.equal(Math.round(zoomed.scale * 10), zoomed.scale * 10, 'a chosen scale in tenths');
  await chord(app, CTRL, '0');
  await app.waitFor((s) => Number(document.querySelector('.vz-image').dataset.scale) === s, {}, fit.scale);

  await click(app, row('big.png'));
  const text = await app.waitFor(() => document.querySelector('.vz-image-pane [role="alert"] p')?.textContent ?? null);
  assert.equal(text, 'This image is 12 MB. Varzo shows images up to 10 MB.');
  await screenshot(app, 'image-too-large');
});

test('a video plays with its subtitle track and the transcript follows the playback', async (t) => {
  const { app, ws } = await withWorkspace(t);
  execFileSync('gst-launch-1.0', ['-q', 'videotestsrc', 'num-buffers=120', '!', 'video/x-raw,width=320,height=240,framerate=30/1',
    '!', 'vp8enc', 'deadline=1', 'keyframe-max-dist=15', '!', 'webmmux', '!', 'filesink', `location=${join(ws, 'Lecture.webm')}`]);
  writeFileSync(join(ws, 'lecture.srt'), '\uFEFF1\r\n00:00:00,000 --> 00:00:01,500\r\n<i>Opening</i> words\r\n\r\n2\r\n00:00:01,500 --> 00:00:04,000\r\nFish &amp; chips\r\n');
  await openFile(app, 'Lecture.webm', '.vz-media-pane video');
  await app.waitFor(() => document.querySelectorAll('.vz-transcript li').length === 2);
  const rows = await app.execute(() => [...document.querySelectorAll('.vz-transcript li')].map((li) => li.textContent));
  assert.deepEqual(rows, ['0:00Opening words', '0:01Fish & chips']);
  const played = await app.executeAsync(async () => {
    const video = document.querySelector('.vz-media-pane video');
    const track = video.querySelector('track');
    const current = () => document.querySelector('.vz-transcript li[aria-current]')?.textContent ?? null;
    const frames = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
    video.muted = true;
    await video.play();
    // Playing past 1.5 s makes the second line the current one.
    const passed = await new Promise((ok) => {
      const seen = () => video.currentTime > 1.7 && (video.removeEventListener('timeupdate', seen), ok(true));
      video.addEventListener('timeupdate', seen);
      setTimeout(() => ok(false), 10000);
    });
    if (!passed) return { stalled: { t: video.currentTime, paused: video.paused, err: video.error?.code, rs: video.readyState } };
    await frames();
    const second = current();
    // A click on the first line seeks back to its start.
    document.querySelectorAll('.vz-transcript button')[0].click();
    await new Promise((ok) => video.addEventListener('seeked', ok, { once: true }));
    await frames();
    return { label: track?.label, kind: track?.kind, second, first: video.currentTime < 1.5 ? current() : `at ${video.currentTime}` };
  });
  assert.equal(played.error, undefined);
  assert.deepEqual(played.value, { label: 'Subtitles', kind: 'subtitles', second: '0:01Fish & chips', first: '0:00Opening words' });
  await app.execute(() => document.querySelector('.vz-media-pane video').pause());
  await screenshot(app, 'video-transcript');
});

test('one CSV cell edit rewrites only that record, keeping the mark, CRLF and the missing final line end', async (t) => {
  const { app, ws } = await withWorkspace(t);
  const file = join(ws, 'people.csv');
  writeFileSync(file, '\uFEFFid;name;note\r\n1;"Ann; A.";  spaced  \r\n2;Bob;"say ""hi"""');
  await openFile(app, 'people.csv', '.vz-csv-grid td');
  const cells = await app.execute(() => [...document.querySelectorAll('.vz-csv-grid tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));
  assert.deepEqual(cells, [
    ['id', 'name', 'note'],
    ['1', 'Ann; A.', '  spaced  '],
    ['2', 'Bob', 'say "hi"'],
  ]);
  await screenshot(app, 'csv-grid');
  await app.execute(() => document.querySelector('.vz-csv-grid td[aria-label="Cell B3"]').focus());
  await keys(app, ENTER);
  await app.waitFor(() => !!document.querySelector('.vz-csv-input'));
  await app.execute(() => {
    const input = document.querySelector('.vz-csv-input');
    input.select();
  });
  await type(app, '.vz-csv-input', 'Bo; "B"');
  await keys(app, ENTER);
  const want = Buffer.from('\uFEFFid;name;note\r\n1;"Ann; A.";  spaced  \r\n2;"Bo; ""B""";"say ""hi"""', 'utf8');
  await until(() => readFileSync(file).equals(want), 'the edited record on disk');
  // Undo writes the original bytes back.
  await app.execute(() => document.querySelector('.vz-csv-grid td[aria-label="Cell A1"]').focus());
  await chord(app, CTRL, 'z');
  await until(() => readFileSync(file).equals(Buffer.from('\uFEFFid;name;note\r\n1;"Ann; A.";  spaced  \r\n2;Bob;"say ""hi"""', 'utf8')), 'the undone file');
});

test('a long CSV draws the rows of the view first and the rest of the step as the view scrolls near them', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(join(ws, 'long.csv'), ['id,name', ...Array.from({ length: 2999 }, (_, i) => `${i + 1},row ${i + 1}`)].join('\n'));
  await openFile(app, 'long.csv', '.vz-csv-grid tbody tr[data-row]');
  const drawn = () => app.execute(() => document.querySelectorAll('.vz-csv-grid tbody tr[data-row]').length);
  // Once settled: what the view shows plus at most one step ahead, with room kept for the rest.
  await app.waitFor(() => {
    const n = document.querySelectorAll('.vz-csv-grid tbody tr[data-row]').length;
    return n > 0 && window.__lastDrawn === n ? true : ((window.__lastDrawn = n), false);
  }, { interval: 300 });
  const first = await drawn();
  assert.ok(first < 1000, `only the rows near the view are drawn: ${first}`);
  const room = await app.execute(() => document.querySelector('.vz-csv-rest')?.getBoundingClientRect().height ?? 0);
  assert.ok(Math.abs(room - (1000 - first) * 26) < 2, `room for the rest of the step: ${room}`);
  // Scrolled to the end of the step: the rest is drawn, and the note offers the next step.
  await app.waitFor(() => {
    const view = document.querySelector('.vz-csv-scroll');
    view.scrollTop = view.scrollHeight;
    return document.querySelectorAll('.vz-csv-grid tbody tr[data-row]').length === 1000 && !document.querySelector('.vz-csv-rest');
  }, { timeout: 20000 });
  assert.match(await app.execute(() => document.querySelector('.vz-csv-note').textContent), /1000 of 3000/);
});
