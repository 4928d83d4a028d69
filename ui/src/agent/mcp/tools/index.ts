// The catalogue's tools bound to their routines, as the server serves them.
import { TOOL_CATALOGUE, listedTools } from '../catalogue';
import { rewriteHosted } from '../guide';
import type { ServedTool, ToolResult } from '../server';
import { STILL_OPENING, type ToolEnv, type ToolRoutine } from './env';
import { browseWiki, listPagesToReview, readPage, resolvePages, searchWiki } from './reading';
import { saveNotes, suggestEdits, translatePage } from './writing';
import { listVolumes, manageVolume, openPage, searchShelfTool } from './volumes';

const ROUTINES: Record<string, ToolRoutine> = {
  varzo_browse_wiki: browseWiki,
  varzo_search_wiki: searchWiki,
  varzo_resolve_pages: resolvePages,
  varzo_read_page: readPage,
  varzo_list_pages_to_review: listPagesToReview,
  varzo_save_notes: saveNotes,
  varzo_translate_page: translatePage,
  varzo_suggest_edits: suggestEdits,
  varzo_list_volumes: listVolumes,
  varzo_search_shelf: searchShelfTool,
  varzo_open_page: openPage,
  varzo_manage_volume: manageVolume,
};

/** The answer of a tool whose routine this build does not have. */
export const notAvailable = (name: string): ToolResult => ({
  content: [{ type: 'text', text: `${name} is not available in this version of Varzo on this computer. Nothing was read or changed. Tell the user, and go on without it.` }],
  isError: true,
});

const rewritten = (r: ToolResult): ToolResult => ({
  ...r,
  content: r.content.map((c) => (c.type === 'text' ? { ...c, text: rewriteHosted(c.text) } : c)),
});

// Until the store has loaded, the wiki tools would see an empty wiki: they ask the agent to wait.
const stillOpening: ToolResult = { content: [{ type: 'text', text: STILL_OPENING }], structuredContent: { ready: false }, isError: true };

/** Every catalogue tool, in order, running against `env`. */
export function servedTools(env: ToolEnv): ServedTool[] {
  const listed = listedTools(rewriteHosted);
  return TOOL_CATALOGUE.map((tool, i) => {
    const routine = ROUTINES[tool.name];
    return {
      ...listed[i]!,
      run: async (args, context) => {
        if (!routine) return notAvailable(tool.name);
        if (!env.wiki.get().hydrated) return stillOpening;
        return rewritten(await routine(args, context, env));
      },
    };
  });
}
