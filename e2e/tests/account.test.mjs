import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startApp, waitUntil } from '../lib/driver.mjs';

// The file plug-in's number of the application's configuration folder.
const APP_CONFIG = 13;

test('of the configuration folder the page reads account.json and reaches nothing else', async (t) => {
  const home = makeHome();
  const config = join(home.env.XDG_CONFIG_HOME, 'com.varzo.app');
  mkdirSync(config, { recursive: true });
  const settings = { serviceUrl: 'http://127.0.0.1:9', publicKey: 'pk', accountSiteUrl: 'http://127.0.0.1:9' };
  writeFileSync(join(config, 'account.json'), JSON.stringify(settings));
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    await removeHome(home);
  });
  await waitUntil('the wiki database', () => existsSync(join(config, 'varzo.db')), 30000);

  const read = await app.invoke('plugin:fs|read_text_file', { path: 'account.json', options: { baseDir: APP_CONFIG } });
  assert.deepEqual(JSON.parse(read.value), settings);
  const forbidden = [
    ['plugin:fs|read_file', { path: join(config, 'varzo.db') }],
    ['plugin:fs|read_file', { path: 'varzo.db', options: { baseDir: APP_CONFIG } }],
    ['plugin:fs|write_text_file', { path: join(config, 'varzo.db-wal'), data: '' }],
    ['plugin:fs|read_dir', { path: config }],
    ['plugin:fs|remove', { path: config, options: { recursive: true } }],
  ];
  for (const [cmd, args] of forbidden) {
    const r = await app.invoke(cmd, args);
    assert.match(r.error ?? '', /^forbidden path: /, `${cmd} ${JSON.stringify(args)}`);
  }
  assert.ok(existsSync(join(config, 'varzo.db')));
});
