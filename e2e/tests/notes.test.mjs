// Markdown notes in the real program: typing lands on disk with the file's line breaks, outside
// changes merge, save failures keep the text, read mode runs nothing of the note, links create
// notes, pasted images land beside the note, videos play, bookmarks come back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { SHOWCASE } from '../lib/notes-fixtures.mjs';
import { chord, click, ipc, typeKeys, reload, row, screenshot, until, withWorkspace, CTRL, ENTER } from '../lib/sources.mjs';

const END = '\uE010';

const editorText = (app) => app.execute(() => [...document.querySelectorAll('.vz-note-editor .cm-line')].map((l) => l.textContent).join('\n'));

// Opens a workspace file from the tree in the given mode.
async function openNote(app, path, mode = 'edit') {
  await app.execute((m) => localStorage.setItem('varzo.desktop.markdownMode', m), mode);
  await reload(app);
  await click(app, row(path));
  await app.waitFor((m) => !!document.querySelector(`.vz-note-pane[data-mode="${m}"]`), {}, mode);
  if (mode === 'edit') await app.waitFor(() => !!document.querySelector('.vz-note-editor .cm-content'));
  else await app.waitFor(() => !!document.querySelector('.vz-note-read [data-src]'));
}

const typeInEditor = typeKeys;

test('typing in a note lands on disk with its CRLF line breaks, and an outside change is merged', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(join(ws, 'Crlf.md'), 'First line\r\nSecond line\r\n');
  await openNote(app, 'Crlf.md');
  await app.execute(() => {
    document.querySelector('.vz-note-editor .cm-content').focus();
  });
  await chord(app, CTRL, END);
  await typeInEditor(app, 'Third line');
  await until(() => readFileSync(join(ws, 'Crlf.md'), 'utf8') === 'First line\r\nSecond line\r\nThird line', 'the autosave with CRLF');
  await screenshot(app, 'note-edit');
  // Written outside while open: merged into the editor when the window looks again.
  writeFileSync(join(ws, 'Crlf.md'), 'First line\r\nSecond line\r\nThird line\r\nFrom outside\r\n');
  await app.execute(() => window.dispatchEvent(new Event('focus')));
  await app.waitFor(() => [...document.querySelectorAll('.vz-note-editor .cm-line')].map((l) => l.textContent).includes('From outside'));
  await chord(app, CTRL, END);
  await typeInEditor(app, 'Mine');
  await until(() => readFileSync(join(ws, 'Crlf.md'), 'utf8') === 'First line\r\nSecond line\r\nThird line\r\nFrom outside\r\nMine', 'both kept');
});

test('read mode draws callouts, tables, math, code and diagrams', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(join(ws, 'Showcase.md'), SHOWCASE);
  await openNote(app, 'Showcase.md', 'read');
  await app.waitFor(() => !!document.querySelector('.md-diagram-drawn, .md-diagram-failed'), { timeout: 30000 });
  const look = await app.execute(() => ({
    callouts: [...document.querySelectorAll('.md-callout')].map((c) => [c.dataset.callout, c.querySelector('.md-callout-title').textContent]),
    table: document.querySelectorAll('.vz-note-read table tr').length,
    math: document.querySelectorAll('.vz-note-read .katex').length,
    code: !!document.querySelector('.vz-note-read .hljs-keyword'),
    diagram: !!document.querySelector('.md-diagram-drawn img'),
    tasks: [...document.querySelectorAll('.md-task-box')].map((b) => b.checked),
  }));
  assert.deepEqual(look, {
    callouts: [
      ['tip', 'Remember'],
      ['warning', 'Warning'],
    ],
    table: 3,
    math: 2,
    code: true,
    diagram: true,
    tasks: [true, false],
  });
  await screenshot(app, 'note-read');
});

test('a read-only note shows the save-error bar, keeps the text and saves on retry after chmod', async (t) => {
  const { app, ws } = await withWorkspace(t);
  const file = join(ws, 'Locked.md');
  writeFileSync(file, 'Start');
  chmodSync(file, 0o444);
  await openNote(app, 'Locked.md');
  await app.execute(() => document.querySelector('.vz-note-editor .cm-content').focus());
  await chord(app, CTRL, END);
  await typeInEditor(app, ' kept');
  const bar = await app.waitFor(() => document.querySelector('.vz-bar-error')?.textContent);
  assert.match(bar, /Not saved/);
  assert.equal(readFileSync(file, 'utf8'), 'Start');
  assert.equal(await editorText(app), 'Start kept');
  chmodSync(file, 0o644);
  await click(app, '.vz-bar-error .vz-button');
  await until(() => readFileSync(file, 'utf8') === 'Start kept', 'the retried save');
  await app.waitFor(() => !document.querySelector('.vz-bar-error'));
});

test('a note with raw HTML, scripts and javascript: links runs nothing in read mode', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(
    join(ws, 'Hostile.md'),
    [
      '<img src=x onerror="window.__pwned=1">',
      '<script>window.__pwned=2</script>',
      '[click me](javascript:window.__pwned=3)',
      '<svg onload="window.__pwned=4"><rect width="4" height="4"/></svg>',
      '<a href="javascript:window.__pwned=5">raw link</a>',
      '![x](javascript:window.__pwned=6)',
    ].join('\n\n'),
  );
  await openNote(app, 'Hostile.md', 'read');
  const seen = await app.execute(() => {
    const root = document.querySelector('.vz-note-read');
    const live = [...root.querySelectorAll('*')].filter(
      (e) => e.tagName === 'SCRIPT' || [...e.attributes].some((a) => a.name.startsWith('on') || /^\s*javascript:/i.test(a.value)),
    );
    return { live: live.length, text: root.textContent, svgImage: !!root.querySelector('img[src^="data:image/svg+xml"]') };
  });
  assert.equal(seen.live, 0);
  assert.match(seen.text, /<script>window.__pwned=2<\/script>/);
  assert.equal(seen.svgImage, true);
  for (const text of ['click me', 'raw link']) {
    await app.execute((w) => [...document.querySelectorAll('.vz-note-read *')].find((e) => e.textContent === w)?.click(), text);
  }
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await app.execute(() => window.__pwned ?? null), null);
});

test('following [[work/Idea]] creates work/Idea.md and opens it', async (t) => {
  const { app, ws } = await withWorkspace(t);
  mkdirSync(join(ws, 'work'));
  writeFileSync(join(ws, 'Index.md'), 'See [[work/Idea]] next.');
  await openNote(app, 'Index.md', 'read');
  assert.equal(await app.execute(() => document.querySelector('a.md-wikilink').classList.contains('md-wikilink-new')), true);
  await click(app, 'a.md-wikilink');
  await until(() => existsSync(join(ws, 'work', 'Idea.md')), 'the new note');
  await app.waitFor(() => document.querySelector('.vz-note-path')?.textContent === 'work/Idea.md');
});

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

// Puts a PNG on the clipboard through xclip, which keeps serving it in the background.
async function clipboardPng(t, bytes) {
  const owner = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end(bytes);
  t.after(() => owner.kill());
  await until(() => {
    try {
      return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'image/png']).equals(bytes);
    } catch {
      return false;
    }
  }, 'xclip to own the clipboard');
}

test('a PNG pasted from the clipboard lands beside the note with its image line', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(join(ws, 'Paste Here.md'), '');
  await clipboardPng(t, PNG);
  await openNote(app, 'Paste Here.md');
  await app.execute(() => document.querySelector('.vz-note-editor .cm-content').focus());
  await chord(app, CTRL, 'v');
  const assets = join(ws, 'Paste Here.assets');
  const name = await until(() => existsSync(assets) && readdirSync(assets)[0], 'the pasted image');
  assert.match(name, /^Paste-Here-\d{8}-\d{6}\.png$/);
  assert.ok(readFileSync(join(assets, name)).equals(PNG));
  await until(() => readFileSync(join(ws, 'Paste Here.md'), 'utf8') === `![](Paste%20Here.assets/${name})\n`, 'the image line');
});

test('a video linked in a note plays in read mode', async (t) => {
  const { app, ws } = await withWorkspace(t);
  execFileSync('gst-launch-1.0', ['-q', 'videotestsrc', 'num-buffers=60', '!', 'video/x-raw,width=160,height=120,framerate=30/1',
    '!', 'vp8enc', 'deadline=1', '!', 'webmmux', '!', 'filesink', `location=${join(ws, 'clip.webm')}`]);
  writeFileSync(join(ws, 'Video.md'), 'A clip:\n\n![](clip.webm)\n');
  await openNote(app, 'Video.md', 'read');
  const relay = await ipc(app, 'media_relay');
  const played = await app.executeAsync(async () => {
    const video = await new Promise((ok) => {
      const look = () => {
        const v = document.querySelector('.vz-note-read video');
        if (v?.src) ok(v);
        else setTimeout(look, 50);
      };
      look();
    });
    video.muted = true;
    await video.play();
    await new Promise((ok) => video.addEventListener('timeupdate', function seen() {
      if (video.currentTime > 0.2) {
        video.removeEventListener('timeupdate', seen);
        ok();
      }
    }));
    return { src: video.src, time: video.currentTime };
  });
  assert.equal(played.error, undefined, played.error);
  assert.ok(relay && played.value.src.startsWith(relay), `${played.value.src} through ${relay}`);
  assert.match(played.value.src, /clip\.webm$/);
  assert.ok(played.value.time > 0.2);
});

test('Ctrl+D makes a bookmark that survives a reload and scrolls back to its place', async (t) => {
  const { app, ws } = await withWorkspace(t);
  const lines = Array.from({ length: 200 }, (_, i) => `Paragraph number ${i + 1} of the long note.`);
  writeFileSync(join(ws, 'Long.md'), lines.join('\n\n'));
  await openNote(app, 'Long.md', 'read');
  // Scroll the 120th paragraph to the top and bookmark it.
  await app.execute(() => {
    const p = [...document.querySelectorAll('.vz-note-read p')].find((e) => e.textContent.startsWith('Paragraph number 120 '));
    const scroller = document.querySelector('.vz-note-scroll');
    scroller.scrollTop += p.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  });
  await app.execute(() => document.querySelector('.vz-note-scroll').focus({ preventScroll: true }));
  await chord(app, CTRL, 'd');
  const name = await app.waitFor(() => document.querySelector('.vz-bookmark-popover input')?.value);
  assert.equal(name, 'Paragraph number 120 of the long note');
  await screenshot(app, 'bookmark-popover');
  await click(app, '.vz-bookmark-popover .vz-button-primary');
  await reload(app);
  await app.waitFor(() => !!document.querySelector('.vz-bookmarks-head'));
  await click(app, '.vz-bookmarks-head');
  await app.waitFor(() => !!document.querySelector('.vz-bookmark-row'));
  assert.equal(await app.execute(() => document.querySelector('.vz-bookmark-row .vz-bookmark-label').textContent), name);
  // Back to the top, then follow the bookmark.
  await app.waitFor(() => !!document.querySelector('.vz-note-read [data-src]'));
  await app.execute(() => (document.querySelector('.vz-note-scroll').scrollTop = 0));
  await click(app, '.vz-bookmark-row');
  await app.waitFor(() => {
    const scroller = document.querySelector('.vz-note-scroll');
    const top = scroller.getBoundingClientRect().top;
    const first = [...document.querySelectorAll('.vz-note-read p')].find((p) => p.getBoundingClientRect().bottom > top + 30);
    return first?.textContent.startsWith('Paragraph number 120 ');
  });
});

test('edit mode: live preview, slash menu, table widget, find bar and link picker', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(join(ws, 'Showcase.md'), SHOWCASE);
  await openNote(app, 'Showcase.md');
  await app.execute(() => document.querySelector('.vz-note-editor .cm-content').focus());
  await chord(app, CTRL, END);
  // The blocks away from the caret are drawn rendered: the table, the formula, code and diagram.
  await app.waitFor(() => document.querySelectorAll('.vz-note-editor .cm-live-block').length >= 4);
  await screenshot(app, 'note-live');
  // A rendered diagram is drawn again in the colours of the other theme.
  const light = await app.waitFor(() => document.querySelector('.vz-note-editor .cm-live-block-other img')?.src);
  await app.execute(() => document.documentElement.classList.add('dark'));
  await app.waitFor((was) => [document.querySelector('.vz-note-editor .cm-live-block-other img')?.src].some((src) => src && src !== was), {}, light);
  await app.execute(() => document.documentElement.classList.remove('dark'));

  await typeInEditor(app, '\uE007/');
  await app.waitFor(() => !!document.querySelector('.cm-slash-card'));
  await screenshot(app, 'slash-menu');
  await typeInEditor(app, 'table');
  await chord(app, ENTER);
  // The table opens its first cell; typing fills it and Tab moves on.
  await app.waitFor(() => document.activeElement?.classList.contains('cm-live-table-editing'));
  await typeInEditor(app, 'Name');
  await chord(app, '\uE004');
  await app.waitFor(() => document.activeElement?.matches('.cm-live-table-editing[data-col="1"]'));
  await typeInEditor(app, 'Value');
  await screenshot(app, 'table-widget');
  await chord(app, '\uE00C');
  await until(() => readFileSync(join(ws, 'Showcase.md'), 'utf8').includes('| Name | Value |'), 'the table cells');

  await app.execute(() => document.querySelector('.vz-note-editor .cm-content').focus());
  await chord(app, CTRL, 'f');
  await app.waitFor(() => !!document.querySelector('.cm-live-find input'));
  await typeInEditor(app, 'task');
  await app.waitFor(() => /\d+\/\d+|No matches/.test(document.querySelector('.cm-live-find-count')?.textContent ?? ''));
  await screenshot(app, 'find-bar');
  await chord(app, '\uE00C');

  await app.execute(() => {
    const el = document.querySelector('.vz-note-editor .cm-content');
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: r.left + 20, clientY: r.top + 20 }));
  });
  await app.waitFor(() => !!document.querySelector('.cm-live-menu'));
  await app.execute(() => [...document.querySelectorAll('.cm-live-menu-row')].find((b) => b.textContent === 'Link to a note or file…').click());
  await app.waitFor(() => !!document.querySelector('.vz-link-picker'));
  await typeInEditor(app, 'Show');
  await app.waitFor(() => !!document.querySelector('.vz-link-row'));
  await screenshot(app, 'link-picker');
});
