// The window as the desktop sees it: the interface's top bar is its only title bar, with the window
// buttons; the typography of the three languages; focus in the settings overlay and the tour.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { waitUntil, withApp } from '../lib/driver.mjs';
import { KEY, clickSelector, press, ready } from '../lib/frame.mjs';
import { startWindowManager, withXWindow } from '../lib/xwindow.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const mapped = (id) => /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }));

// Centre of a window button in the page, and its colours.
const button = (app, name) =>
  app.execute((n) => {
    const b = document.querySelector(`[data-window-button="${n}"]`);
    const r = b.getBoundingClientRect();
    const style = getComputedStyle(b);
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, label: b.getAttribute('aria-label'), color: style.color, background: style.backgroundColor };
  }, name);

async function chooseTheme(app, label) {
  await clickSelector(app, '[data-settings-button]');
  await app.waitFor(() => !!document.querySelector('.vz-settings-dialog .vz-segmented'));
  await app.execute((l) => [...document.querySelectorAll('.vz-settings-dialog .vz-segmented button')].find((b) => b.textContent === l).click(), label);
  await press(app, KEY.escape);
  await app.waitFor(() => !document.querySelector('.vz-settings-dialog'));
}

async function chooseLanguage(app, lang) {
  await clickSelector(app, '[data-settings-button]');
  // The choice is made again until the document takes the language's code: the settings page
  // is loaded on first use, and a choice made on a select that is then drawn anew is lost.
  await app.waitFor(
    (l) => {
      if (document.documentElement.lang.split('-')[0] === l) return true;
      const select = document.querySelector('.vz-settings-dialog select');
      if (select) {
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, l);
        select.dispatchEvent(new Event('change', { bubbles: true }));
      }
      return false;
    },
    { timeout: 30000 },
    lang,
  );
  await press(app, KEY.escape);
  await app.waitFor(() => !document.querySelector('.vz-settings-dialog'));
}

test('the top bar is the window\'s only title bar: it moves and maximises the window, and its buttons follow the theme', async (t) => {
  const wm = await startWindowManager();
  t.after(() => wm.stop());
  const { app } = await withApp(t);
  await ready(app);
  const win = await withXWindow(app);

  // One bar: the page fills the X window but for an even frame, and begins with the top bar.
  const page = await app.execute(() => ({ width: innerWidth, height: innerHeight, bar: document.querySelector('.vz-topbar').getBoundingClientRect().toJSON() }));
  let g = win.geometry();
  const frame = (g.width - page.width) / 2;
  assert.equal(g.height - page.height, g.width - page.width, 'no title strip above the page');
  assert.ok(frame >= 0 && frame <= 8, `frame of ${frame} px`);
  assert.deepEqual([page.bar.top, page.bar.left, page.bar.width, page.bar.height], [0, 0, page.width, 40]);
  await app.execute(() => {
    window.__pointer = null;
    addEventListener('mousemove', (e) => (window.__pointer = { y: e.clientY, bar: !!e.target.closest('.vz-topbar') }));
  });
  execFileSync('xdotool', ['mousemove', String(g.x + g.width / 2), String(g.y + frame + 3)]);
  assert.deepEqual(await app.waitFor(() => window.__pointer), { y: 3, bar: true });

  // Dragging the bar moves the window.
  await win.drag(await win.screenPoint(page.width / 2, 20), { x: 120, y: 60 });
  await waitUntil('the window has moved', () => {
    const now = win.geometry();
    return Math.abs(now.x - g.x - 120) <= 2 && Math.abs(now.y - g.y - 60) <= 2;
  });
  g = win.geometry();

  // A double click on the bar maximises the window, a second one gives it its size back.
  win.doubleClick(await win.screenPoint(page.width / 2, 20));
  await waitUntil('maximised', () => win.state().maximized);
  await app.waitFor((w) => innerWidth > w, {}, page.width);
  // Past the desktop's double-click time, so the next two clicks are a gesture of their own.
  await sleep(800);
  win.doubleClick(await win.screenPoint(page.width / 2, 20));
  await waitUntil('restored', () => !win.state().maximized);
  await app.waitFor((w, h) => innerWidth === w && innerHeight === h, {}, page.width, page.height);

  // The three buttons at the bar's right end, in the desktop's order.
  const order = await app.execute(() => [...document.querySelectorAll('.vz-topbar [data-window-button]')].map((b) => [b.dataset.windowButton, b.getBoundingClientRect().right]));
  assert.deepEqual(order.map(([n]) => n), ['minimize', 'maximize', 'close']);
  assert.ok(order[2][1] > page.width - 20, 'close sits at the right end');

  const click = async (name) => {
    const b = await button(app, name);
    const at = await win.screenPoint(b.x, b.y);
    execFileSync('xdotool', ['mousemove', String(at.x), String(at.y), 'click', '1']);
  };
  await click('maximize');
  await waitUntil('maximised by its button', () => win.state().maximized);
  await app.waitFor(() => document.querySelector('[data-window-button="maximize"]').getAttribute('aria-label') === 'Restore');
  await click('maximize');
  await waitUntil('restored by its button', () => !win.state().maximized);
  await app.waitFor(() => document.querySelector('[data-window-button="maximize"]').getAttribute('aria-label') === 'Maximize');
  await click('minimize');
  await waitUntil('minimised', () => win.state().iconic);
  await app.execute(() => fetch('varzo://localhost/__ipc/focus_app_window', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{"label":"main"}' }));
  await waitUntil('shown again', () => !win.state().iconic && mapped(win.id));

  // The theme recolours the buttons, and the frame around the page follows.
  const light = await button(app, 'close');
  const lightFrame = win.pixel(2, Math.round(g.height / 2));
  await chooseTheme(app, 'Dark');
  const dark = await button(app, 'close');
  assert.deepEqual([light.color, light.background], ['rgb(26, 30, 39)', 'rgb(238, 241, 245)']);
  assert.deepEqual([dark.color, dark.background], ['rgb(226, 227, 228)', 'rgb(44, 45, 48)']);
  if (frame > 2) {
    const darkFrame = await waitUntil('the frame is dark', () => {
      const p = win.pixel(2, Math.round(g.height / 2));
      return Math.max(...p) < 80 && p;
    });
    assert.ok(Math.min(...lightFrame) > 200, `light frame ${lightFrame}`);
    assert.deepEqual(darkFrame, [0x24, 0x25, 0x27]);
  }

  // Close hides the main window (the program goes on in the tray).
  await click('close');
  await waitUntil('hidden', () => !mapped(win.id));
});

test('quotes use a Latin face in English and German, and the document language follows the switch', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  const measure = () =>
    app.execute(() => {
      const width = (text) => {
        const s = document.createElement('span');
        s.textContent = text;
        document.querySelector('.vz-main').append(s);
        const w = s.getBoundingClientRect().width;
        s.remove();
        return w;
      };
      return { lang: document.documentElement.lang, curly: width('\u2019'), straight: width("'"), open: width('\u201e'), font: getComputedStyle(document.body).fontFamily };
    });
  const latin = (m) => {
    assert.ok(Math.abs(m.curly - m.straight) <= 1.5, `’ is ${m.curly} px against ${m.straight} px for '`);
    assert.ok(m.curly < 8 && m.open < 8, `full-width quotes: ${JSON.stringify(m)}`);
  };
  const en = await measure();
  assert.equal(en.lang, 'en');
  latin(en);
  await chooseLanguage(app, 'de');
  const de = await measure();
  assert.equal(de.lang, 'de');
  latin(de);
  await chooseLanguage(app, 'zh');
  const zh = await measure();
  assert.equal(zh.lang, 'zh-CN');
  assert.match(zh.font, /^"Noto Sans CJK SC"/);
  await chooseLanguage(app, 'en');
  assert.equal(await app.execute(() => document.documentElement.lang), 'en');
});

test('the tour card and the settings overlay take the focus, keep Tab inside, and give it back', async (t) => {
  const { app } = await withApp(t);
  const active = () => app.execute(() => document.activeElement?.className ?? null);
  const focusables = (root) =>
    app.execute(
      (r) =>
        [...document.querySelector(r).querySelectorAll('button:not([disabled]), select, input, a[href], [tabindex]:not([tabindex="-1"])')].map((el, i) => {
          el.dataset.focusIndex = String(i);
          return i;
        }).length,
      root,
    );
  const focusedIndex = () => app.execute(() => document.activeElement?.dataset.focusIndex ?? null);

  // The first card of the tour has the focus when it opens; Tab wraps inside it.
  await app.waitFor(() => !!document.querySelector('.vz-tour-card') && !document.getElementById('varzo-boot'));
  await app.waitFor(() => document.activeElement === document.querySelector('.vz-tour-card'));
  const inCard = await focusables('.vz-tour-card');
  assert.equal(inCard, 2);
  await app.execute(() => document.querySelector('.vz-tour-card [data-focus-index="1"]').focus());
  await press(app, KEY.tab);
  assert.equal(await focusedIndex(), '0');
  await press(app, KEY.tab, [KEY.shift]);
  assert.equal(await focusedIndex(), '1');

  // The settings overlay: opened from the gear, Tab from its last control returns to its first.
  await ready(app);
  await clickSelector(app, '[data-settings-button]');
  await app.waitFor(() => !!document.querySelector('.vz-settings-nav button'));
  // (the dialog takes the focus once it is drawn)
  await app.waitFor(() => document.activeElement?.className === 'vz-settings-dialog', { timeout: 10000 }).catch(() => {});
  assert.equal(await active(), 'vz-settings-dialog');
  const count = await focusables('.vz-settings-dialog');
  assert.ok(count > 3);
  await app.execute((last) => document.querySelector(`.vz-settings-dialog [data-focus-index="${last}"]`).focus(), count - 1);
  await press(app, KEY.tab);
  assert.equal(await focusedIndex(), '0');
  await press(app, KEY.tab, [KEY.shift]);
  assert.equal(await focusedIndex(), String(count - 1));
  await press(app, KEY.escape);
  await app.waitFor(() => !document.querySelector('.vz-settings-dialog'));
  await app.waitFor(() => document.activeElement === document.querySelector('[data-settings-button]'), { timeout: 10000 }).catch(() => {});
  assert.equal(await app.execute(() => document.activeElement === document.querySelector('[data-settings-button]')), true);
});
