// @vitest-environment node
// The lint rules that keep ui/src/desktop the only way to the native side, the gate free of the
// rest of the interface, and the registration with the frame in the start-up, run on small
// sources placed at paths inside and outside the gate.
/* eslint-disable no-restricted-syntax -- the sources below are the texts the rule refuses */
import { ESLint } from 'eslint';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';

const ui = fileURLToPath(new URL('..', import.meta.url));
const eslint = new ESLint({ cwd: ui });

async function problems(path: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${ui}/${path}` });
  return result!.messages.map((m) => `${m.ruleId}: ${m.message}`);
}

const refusedOutside = 'only ui/src/desktop reaches the native side';

// The first lint loads the configuration and the TypeScript parser, which takes seconds on a busy
// machine: load them once before the cases, and give every case room on a loaded machine.
beforeAll(async () => {
  await eslint.calculateConfigForFile(`${ui}/src/frame/probe.ts`);
  await eslint.lintText('export {};\n', { filePath: `${ui}/src/frame/probe.ts` });
}, 120_000);

describe('lint boundaries', { timeout: 60_000 }, () => {
  it.each([
    ['invoke from the transport', "import { invoke } from '../desktop/transport';\nvoid invoke('quit_app');\n"],
    ['the transport as a namespace', "import * as t from '../../desktop/transport';\nvoid t.isDesktop();\n"],
    ['the transport loaded later', "void import('../desktop/transport').then((t) => t.invoke('quit_app'));\n"],
    ['a fetch of the IPC address', "void fetch('varzo://localhost/__ipc/quit_app', { method: 'POST' });\n"],
    ['a fetch built from a template', 'const cmd = "quit_app";\nvoid fetch(`varzo://localhost/__ipc/${cmd}`);\n'],
    ['a fetch of a parked answer', 'const n = 3;\nvoid fetch(`varzo://localhost/__answer/${n}`);\n'],
    ['the message channel', "void window.__varzo_ipc?.('quit_app', '{}');\n"],
    ['the native event bridge', 'window.__varzo_listen?.(() => {});\n'],
    ['the bridge by name', "const w = window as unknown as Record<string, unknown>;\nvoid w['__varzo_event'];\n"],
  ])('outside the gate: %s is refused, also in the start-up and in tests', async (_name, code) => {
    for (const path of ['src/frame/probe.ts', 'src/app/probe.ts', 'src/frame/probe.test.ts']) {
      const found = await problems(path, code);
      expect(found.some((p) => p.includes(refusedOutside)), `${path}\n${found.join('\n')}`).toBe(true);
    }
  });

  it('only the start-up and tests register with the frame', async () => {
    const code = "import { provideServices } from '../frame/registry';\nprovideServices({});\n";
    expect(await problems('src/wiki/probe.ts', code)).toEqual([
      expect.stringMatching(/^no-restricted-imports: .*only the start-up in ui\/src\/app registers services/),
    ]);
    expect(await problems('src/app/probe.ts', code)).toEqual([]);
    expect(await problems('src/wiki/probe.test.ts', code)).toEqual([]);
  });

  it('outside the gate: the families and the page-side helpers of the transport are allowed', async () => {
    const code = [
      "import { isDesktop, listen } from '../desktop/transport';",
      "import { windows } from '../desktop/windows';",
      "if (isDesktop()) void windows.labels();",
      "listen('update-state', () => {});",
      '',
    ].join('\n');
    expect(await problems('src/frame/probe.ts', code)).toEqual([]);
  });

  it('inside the gate: an import of the rest of the interface is refused, its own files are not', async () => {
    const refused = await problems('src/desktop/probe.ts', "import { services } from '../frame/registry';\nvoid services;\n");
    expect(refused).toEqual([expect.stringMatching(/^no-restricted-imports: .*the gate imports nothing else of the interface/)]);
    const own = "import { invoke } from './transport';\nexport const quit = () => invoke('quit_app');\n";
    expect(await problems('src/desktop/probe.ts', own)).toEqual([]);
  });
});
