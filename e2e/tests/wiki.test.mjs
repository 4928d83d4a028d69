import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, repoRoot, startApp, waitUntil, withApp } from '../lib/driver.mjs';
import { clickSelector, ready } from '../lib/frame.mjs';
import { T0, openPage, seedPages, select } from '../lib/wiki.mjs';

const configDir = (home) => join(home.env.XDG_CONFIG_HOME, 'com.varzo.app');

// Starts the program on a home prepared by `prepare` (files written before the first start).
async function appOn(t, prepare = () => {}) {
  const home = makeHome();
  prepare(home);
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    await removeHome(home);
  });
  return { app, home };
}

test('a varzo.db that is no database shows the failure screen with the error under "Details" and stays as it was', async (t) => {
  const junk = Buffer.from('these bytes are not an SQLite database, and they must survive the start\n'.repeat(64));
  const { app, home } = await appOn(t, (h) => {
    mkdirSync(configDir(h), { recursive: true });
    writeFileSync(join(configDir(h), 'varzo.db'), junk);
  });
  await app.waitFor(() => !!document.querySelector('.vz-load-failed'), { timeout: 30000 });
  const shown = await app.execute(() => ({
    title: document.querySelector('.vz-load-failed h1')?.textContent,
    body: document.querySelector('.vz-load-failed p')?.textContent,
    summary: document.querySelector('.vz-load-failed details summary')?.textContent,
    details: document.querySelector('.vz-load-failed details pre')?.textContent,
    frame: !!document.querySelector('.vz-frame'),
  }));
  assert.equal(shown.title, 'Varzo could not open your wiki');
  assert.match(shown.body, /^Restart Varzo/);
  assert.equal(shown.summary, 'Details');
  assert.match(shown.details, /not a database/);
  assert.equal(shown.frame, false, 'nothing else of the wiki is drawn');
  assert.ok(readFileSync(join(configDir(home), 'varzo.db')).equals(junk), 'the file is unchanged');
});

const ANIMATION = [
  '<div id="count">0</div>',
  '<script>',
  'let n = 0;',
  "requestAnimationFrame(function tick() { n++; document.getElementById('count').textContent = String(n); requestAnimationFrame(tick); });",
  // None of these may reach the program from the frame's opaque origin.
  'const tries = [];',
  "try { parent.__varzo_ipc('plugin:event|emit', JSON.stringify({ event: 'e2e-from-animation', payload: null })); tries.push('ipc-function'); } catch (e) { tries.push('no-ipc-function'); }",
  "try { parent.document.title; tries.push('parent-document'); } catch (e) { tries.push('no-parent-document'); }",
  "fetch('varzo://localhost/__ipc/plugin%3Aevent%7Cemit', { method: 'POST', body: JSON.stringify({ event: 'e2e-from-animation', payload: null }) })",
  "  .then((r) => tries.push('fetch ' + r.status), () => tries.push('fetch refused')).then(() => { document.body.dataset.tries = tries.join(','); });",
  '</script>',
].join('\n');

const SVG = '<svg viewBox="0 0 200 100"><title>Two boxes</title><rect x="10" y="10" width="80" height="80" fill="#5b63f0"/><rect x="110" y="10" width="80" height="80" fill="#1f8a4c"/></svg>';

const BODY = [
  'Mass and energy: $E = mc^2$, and a sum:',
  '',
  '$$',
  '\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}',
  '$$',
  '',
  'It builds on Beta Concept in practice.',
  '',
  '## Code',
  '```python',
  'def square(x):',
  '    return x * x',
  '```',
  '',
  '## Diagram',
  '```mermaid',
  'graph TD',
  '  A[Start] --> B[Finish]',
  '```',
  '',
  '## Figure',
  '```svg',
  SVG,
  '```',
  '',
  '## Interactive',
  '```animation',
  ANIMATION,
  '```',
  '',
  '## Unsafe text',
  '<img src="nope" onerror="window.__pwned = 1">',
  '<script>window.__pwned = 2</script>',
  '[click me](javascript:window.__pwned=3)',
].join('\n');

const PAGES = [
  { id: 'n_0001_e2ea', title: 'Alpha Page', category: 'Physics', summary: 'The first page.', body: BODY, links: ['Beta Concept'] },
  { id: 'n_0002_e2eb', title: 'Beta Concept', category: 'Physics', summary: 'What Beta is.', body: 'Beta is the second page.' },
];

async function withPages(t) {
  const { app, home } = await withApp(t);
  await ready(app);
  await seedPages(app, PAGES);
  await openPage(app, 'n_0001_e2ea');
  return { app, home };
}

test('a page draws math, code, a diagram, an SVG figure and interactive content that runs only when asked; its text runs nothing', async (t) => {
  const { app } = await withPages(t);
  await app.waitFor(() => !!document.querySelector('figure.md-diagram-drawn img') && !!document.querySelector('iframe.md-animation-frame'), { timeout: 60000 });
  const shown = await app.execute(() => ({
    title: document.querySelector('.vz-node-title')?.textContent,
    inlineMath: !!document.querySelector('.vz-page .katex'),
    displayMath: !!document.querySelector('.vz-page .katex-display'),
    keyword: document.querySelector('.vz-page pre code .hljs-keyword')?.textContent,
    diagram: document.querySelector('figure.md-diagram-drawn img')?.getAttribute('src')?.slice(0, 26),
    svg: document.querySelector('figure.md-figure img')?.getAttribute('src')?.slice(0, 26),
    svgAlt: document.querySelector('figure.md-figure img')?.getAttribute('alt'),
    sandbox: document.querySelector('iframe.md-animation-frame')?.getAttribute('sandbox'),
    concept: document.querySelector('a.varzo-concept')?.getAttribute('data-concept-id'),
    pwned: window.__pwned ?? null,
    onerror: document.querySelectorAll('.vz-page [onerror]').length,
    scripts: document.querySelectorAll('.vz-page script').length,
    jsLinks: [...document.querySelectorAll('.vz-page a')].filter((a) => /^javascript:/i.test(a.getAttribute('href') ?? '')).length,
  }));
  assert.deepEqual(shown, {
    title: 'Alpha Page', inlineMath: true, displayMath: true, keyword: 'def', diagram: 'data:image/svg+xml;base64,',
    svg: 'data:image/svg+xml;base64,', svgAlt: 'Two boxes', sandbox: 'allow-scripts', concept: 'n_0002_e2eb',
    pwned: null, onerror: 0, scripts: 0, jsLinks: 0,
  });

  // The content is held still until "Run interactive content" (the frame loads once in view).
  await app.execute(() => {
    const next = window.__varzo_event;
    window.__varzo_event = (name, payload) => {
      if (name === 'e2e-from-animation') window.__fromAnimation = true;
      if (next) next(name, payload);
    };
  });
  // Scrolled to until it is in view, as sections above may still take their size.
  await app.waitFor(() => {
    const frame = document.querySelector('iframe.md-animation-frame');
    frame.scrollIntoView({ block: 'center' });
    const r = frame.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= innerHeight;
  });
  await app.waitFor(() => document.querySelector('.md-animation-play')?.hidden === false, { timeout: 20000 });
  const frame = await app.cmd('POST', '/element', { using: 'css selector', value: 'iframe.md-animation-frame' });
  const inFrame = async (fn) => {
    await app.cmd('POST', '/frame', { id: frame });
    try {
      return await app.execute(fn);
    } finally {
      await app.cmd('POST', '/frame/parent', {});
    }
  };
  // The controller ran a few frames to see that it moves, and froze it: nothing moves now, also
  // not a first frame that comes late on a busy machine.
  await app.cmd('POST', '/frame', { id: frame });
  await app.waitFor(() => !!document.body.dataset.tries, { timeout: 10000 });
  await app.cmd('POST', '/frame/parent', {});
  const still = Number(await inFrame(() => document.getElementById('count').textContent));
  assert.ok(still >= 2 && still <= 3, `stepped to see it move: ${still}`);
  await new Promise((r) => setTimeout(r, 600));
  assert.equal(Number(await inFrame(() => document.getElementById('count').textContent)), still, 'nothing moves before the user runs it');
  assert.equal(await app.execute(() => document.querySelector('.md-animation-play').textContent), 'Run interactive content');
  await clickSelector(app, '.md-animation-play');
  await app.cmd('POST', '/frame', { id: frame });
  await app.waitFor((n) => Number(document.getElementById('count').textContent) > n + 5, { timeout: 10000 }, still);
  const tries = await app.execute(() => document.body.dataset.tries);
  await app.cmd('POST', '/frame/parent', {});
  assert.equal(await app.execute(() => document.querySelector('.md-animation-play').textContent), 'Pause');
  // The frame's opaque origin reaches neither the page nor the program.
  assert.match(tries, /no-ipc-function/);
  assert.match(tries, /no-parent-document/);
  assert.doesNotMatch(tries, /fetch 200/);
  assert.equal(await app.execute(() => window.__fromAnimation ?? false), false, 'no event sent from the frame reached the page');

  // A concept link opens its page.
  await clickSelector(app, 'a.varzo-concept');
  await app.waitFor(() => location.pathname === '/node/n_0002_e2eb' && document.querySelector('.vz-node-title')?.textContent === 'Beta Concept');
  const back = await app.execute(() => document.querySelector('.vz-back').textContent);
  assert.equal(back, '← Back');
});

test('a view counts after 6 s and not after 4 s, leaving updated_at alone; Lock and Delete reach row and file', async (t) => {
  const { app } = await withPages(t);
  const row = async (id) => (await select(app, 'SELECT view_count, last_viewed_at, updated_at, locked, provenance, deleted_at FROM nodes WHERE id = $1', [id]))[0];
  const leave = async () => {
    await clickSelector(app, '.vz-back');
    await app.waitFor(() => location.pathname === '/toc');
  };
  await new Promise((r) => setTimeout(r, 4000));
  await leave();
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await row('n_0001_e2ea')).view_count, 0);

  await openPage(app, 'n_0002_e2eb');
  await new Promise((r) => setTimeout(r, 6000));
  await leave();
  await waitUntil('the view written', async () => (await row('n_0002_e2eb')).view_count === 1);
  const viewed = await row('n_0002_e2eb');
  assert.ok(viewed.last_viewed_at > T0);
  assert.equal(viewed.updated_at, T0);

  await openPage(app, 'n_0002_e2eb');
  const wikiRoot = (await app.executeAsync(async () => (await (await fetch('/__ipc/vault_status', { method: 'POST', body: '{}' })).json()).wikiRoot)).value;
  const file = join(wikiRoot, 't_0001', 'n_0002_e2eb.md');
  await clickSelector(app, '.vz-node-commands button:not(.vz-danger)');
  await waitUntil('the lock written', async () => (await row('n_0002_e2eb')).locked === 1);
  assert.equal((await row('n_0002_e2eb')).provenance, 'user_locked');
  await waitUntil('the lock in the page file', () => /\nlocked: true\n/.test(readFileSync(file, 'utf8')) && /\nprovenance: user_locked\n/.test(readFileSync(file, 'utf8')));
  assert.equal(await app.execute(() => document.querySelector('.vz-locked')?.textContent), '🔒 Locked');

  await clickSelector(app, '.vz-node-commands .vz-danger');
  await app.waitFor(() => location.pathname === '/toc');
  await waitUntil('the page in the trash', async () => !!(await row('n_0002_e2eb')).deleted_at);
});

test('a long page lays out only what is near the view, and its contents links still land on their sections', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  // Sections of very different lengths, so that guessed sizes are off.
  const sections = Array.from({ length: 24 }, (_, i) => `## Part ${i + 1}\n\n` + Array.from({ length: 1 + ((i * 7) % 9) }, () => 'Words of the study repeat here. '.repeat(6 + ((i * 5) % 13))).join('\n\n'));
  await seedPages(app, [{ id: 'n_0001_long', title: 'Long Page', category: 'Long', summary: 'Long.', body: 'Lead.\n\n' + sections.join('\n\n') }]);
  await openPage(app, 'n_0001_long');
  await app.waitFor(() => document.querySelectorAll('.vz-page > .vz-section p').length > 24);
  const skipped = await app.execute(() => getComputedStyle(document.querySelector('.vz-page > .vz-section')).contentVisibility);
  assert.equal(skipped, 'auto');
  for (const target of ['part-23', 'part-6']) {
    await clickSelector(app, `.vz-page-contents a[href="#${target}"]`);
    // Settled: the section's place stays the same for ten frames in a row.
    const top = await app.executeAsync((id) => new Promise((resolve) => {
      let last = null;
      let same = 0;
      const check = () => {
        const r = document.getElementById(id).getBoundingClientRect().top;
        same = last !== null && Math.abs(r - last) < 0.5 ? same + 1 : 0;
        last = r;
        let scroller = document.getElementById(id).parentElement;
        while (scroller.scrollHeight <= scroller.clientHeight || !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
        if (same >= 10) resolve(r - scroller.getBoundingClientRect().top);
        else requestAnimationFrame(check);
      };
      check();
    }), target);
    assert.ok(Math.abs(top.value) < 4, `${target} lands at the top of the view (${JSON.stringify(top)})`);
    assert.equal(await app.execute(() => location.hash), `#${target}`);
  }
});

test('an unknown id says "Node not found." with the way back to the wiki', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  await openPage(app, 'n_9999_none');
  const shown = await app.execute(() => ({ text: document.querySelector('.vz-node-missing p')?.textContent, link: document.querySelector('.vz-node-missing a')?.textContent }));
  assert.deepEqual(shown, { text: 'Node not found.', link: '← Wiki' });
});

test('screenshots of a page in light and dark', async (t) => {
  const { app } = await withPages(t);
  const out = join(repoRoot, 'e2e', '.artifacts');
  mkdirSync(out, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await app.execute((th) => localStorage.setItem('qv.theme', th), theme);
    await openPage(app, 'n_0001_e2ea');
    await app.waitFor(() => !!document.querySelector('figure.md-diagram-drawn img') && !!document.querySelector('.vz-page .katex'), { timeout: 60000 });
    await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await app.screenshot(join(out, `node-page-${theme}.png`));
    const isDark = await app.execute(() => document.documentElement.classList.contains('dark'));
    assert.equal(isDark, theme === 'dark');
  }
});
