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

// Sends a body as it is (text, or raw bytes with `x-` headers); answers {value} or {error}.
const send = (app, cmd, body, headers) =>
  app.executeAsync(
    async (cmd, body, headers) => {
      const res = await fetch('/__ipc/' + encodeURIComponent(cmd), { method: 'POST', headers, body });
      const text = await res.text();
      if (!res.ok) throw new Error(text);
      return text;
    },
    cmd,
    body,
    headers,
  );

test('deeply nested JSON from the page is refused with the usual texts, and the program stays up', async (t) => {
  const { app } = await withApp(t);
  const nest = (n, open, close) => open.repeat(n) + close.repeat(n);
  const tooDeep = 'recursion limit exceeded: more than 512 nested arrays and objects';
  const json = { 'content-type': 'application/json' };
  for (const levels of [1_000, 100_000]) {
    const arrays = nest(levels, '[', ']');
    const objects = nest(levels, '{"a":', '}');
    const cases = [
      // Decoded on the UI thread.
      ['read_workspace_file', `{"opts":${arrays},"path":"x"}`, json, `invalid args \`path\` for command \`read_workspace_file\`: ${tooDeep}`],
      // Decoded on runtime workers, whose stacks are smaller.
      ['list_workspace', `{"opts":${objects},"dir":""}`, json, `invalid args \`dir\` for command \`list_workspace\`: ${tooDeep}`],
      ['agent_start', `{"opts":${arrays}}`, json, `invalid args \`opts\` for command \`agent_start\`: ${tooDeep}`],
      // A plug-in's raw call with its options in a header.
      ['plugin:fs|write_file', 'abc', { 'content-type': 'application/octet-stream', 'x-path': encodeURIComponent('/tmp/x'), 'x-options': objects },
        `invalid arguments: options are not JSON: ${tooDeep}`],
    ];
    for (const [cmd, body, headers, expected] of cases) {
      const r = await send(app, cmd, body, headers);
      assert.equal(r.error, expected, `${cmd}, ${levels} levels`);
    }
    assert.deepEqual(await call(app, 'desktop_os', {}), { value: 'linux' });
  }
  // A number out of range and a huge value get the usual form, cut.
  const overflow = await send(app, 'list_tree_folder', '{"dir":"","byTime":1e999}', json);
  assert.equal(overflow.error,
    "invalid args `dir` for command `list_tree_folder`: [json.exception.out_of_range.406] number overflow parsing '1e999'");
  const huge = await send(app, 'list_tree_folder', JSON.stringify({ dir: '', byTime: 'x'.repeat(16 << 20) }), json);
  assert.equal(huge.error,
    `invalid args \`byTime\` for command \`list_tree_folder\`: invalid type: string "${'x'.repeat(200)}…", expected a boolean`);
});
