// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { servedTools } from '.';
import { TOOL_CATALOGUE } from '../catalogue';
import { ctx, page, toolEnv } from './fixtures';
import { STILL_OPENING } from './env';

describe('the served tools', () => {
  it('serves the catalogue in order; a tool without its routine says so, and wiki tools wait for the store', async () => {
    const env = await toolEnv({ nodes: [page('a', 'Cells')] });
    const tools = servedTools(env);
    expect(tools.map((t) => t.name)).toEqual(TOOL_CATALOGUE.map((t) => t.name));
    const draw = await tools.find((t) => t.name === 'varzo_draw')!.run({}, ctx());
    expect(draw).toMatchObject({ isError: true, content: [{ text: expect.stringMatching(/^varzo_draw is not available in this version of Varzo/) }] });
    const browse = tools.find((t) => t.name === 'varzo_browse_wiki')!;
    expect((await browse.run({}, ctx())).content[0]).toMatchObject({ text: expect.stringContaining('"Cells"') });
    env.wiki.set({ hydrated: false });
    expect(await browse.run({}, ctx())).toEqual({ content: [{ type: 'text', text: STILL_OPENING }], structuredContent: { ready: false }, isError: true });
  });
});
