import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp } from '../lib/driver.mjs';

// Calls a command of the real program from its main page; answers {value} or {error}.
// The answer travels as text: WebDriver does not keep the key order of objects.
const call = async (app, cmd, args, raw) => {
  const r = await app.executeAsync(
    async (cmd, args, raw) => {
      const init = { method: 'POST', headers: {} };
      if (raw !== null) {
        init.body = new Uint8Array(raw);
        init.headers['content-type'] = 'application/octet-stream';
      } else {
        init.body = JSON.stringify(args);
        init.headers['content-type'] = 'application/json';
      }
      const res = await fetch('/__ipc/' + encodeURIComponent(cmd), init);
      const text = await res.text();
      if (!res.ok) throw new Error(text);
      return text;
    },
    cmd,
    args,
    raw ?? null,
  );
  return 'value' in r ? { value: JSON.parse(r.value) } : r;
};

test('commands answer JSON, and refusals carry the dispatcher texts', async (t) => {
  const { app } = await withApp(t);

  assert.deepEqual(await call(app, 'desktop_os', {}), { value: 'linux' });
  const caps = await call(app, 'desktop_capabilities', {});
  assert.deepEqual(Object.keys(caps.value), [
    'fileClipboard', 'spellCheck', 'trash', 'webEval', 'openMhtml',
    'webSaveFormat', 'dropInPhysicalPixels', 'dragInPage', 'selfUpdate', 'mediaRelay',
  ]);

  const cases = [
    ['no_such_command', {}, null, 'Command no_such_command not found'],
    ['open_workspace', {}, null,
      'invalid args `path` for command `open_workspace`: command open_workspace missing required key path'],
    ['open_workspace', { path: 7 }, null, /^invalid args `path` for command `open_workspace`: invalid type: integer `7`, expected a string/],
    ['open_workspace', null, [1, 2, 3],
      'invalid args `path` for command `open_workspace`: command open_workspace expected a value for key path but the IPC call used a bytes payload'],
    // Sign-in is not built: its state is registered, so its commands say so rather than miss it.
    ['oauth_cancel', { id: 1 }, null, 'notImplemented'],
  ];
  for (const [cmd, args, raw, expected] of cases) {
    const r = await call(app, cmd, args, raw);
    if (expected instanceof RegExp) assert.match(r.error, expected, cmd);
    else assert.equal(r.error, expected, cmd);
  }
});
