// The community shelf on the real program with account.json naming the loopback stand-in of the
// account service. The program has no way to sign in yet, so this is the signed-out side: the
// bookshelf offers no publishing and nothing is asked of the community's tables or files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, removeHome, startApp } from '../lib/driver.mjs';
import { ready } from '../lib/frame.mjs';
import { openAt, seedPages } from '../lib/wiki.mjs';
import { startStandin, writeAccountSettings } from '../lib/account.mjs';

test('signed out against the account service: no publish control on the bookshelf, no community request', async (t) => {
  const { info, admin } = await startStandin(t);
  const home = makeHome();
  writeAccountSettings(home, info, { makerSiteUrl: info.accountSiteUrl });
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    await removeHome(home);
  });
  await ready(app);
  await seedPages(app, [{ id: 'n_0001_comm', title: 'Cell', category: 'Biology', body: '# Cell\n\nText.' }]);
  await openAt(app, '/toc', () => !!document.querySelector('.toc-shelf .toc-volume-active') && !!document.querySelector('[data-page="n_0001_comm"]'));
  // The control has asked the service whether a user is signed in, and stays away.
  await app.waitFor(() => !!document.querySelector('.toc-volume-active [data-publish-control][data-signed-out]'), { timeout: 15000 });
  assert.equal(await app.execute(() => document.querySelectorAll('[data-publish-open], [data-publish-menu]').length), 0);
  const requests = await admin('GET', '/requests');
  assert.deepEqual(requests.filter((r) => /volumes|record_volume_import/.test(r.path)), []);
  assert.deepEqual(requests.filter((r) => r.status === 501), []);
});
