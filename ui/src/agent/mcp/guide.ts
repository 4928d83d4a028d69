// The guide the server gives agents at "initialize", and the rewriting of texts shared with the
// hosted account service so that they point at the app on this computer.

/** The hosted application's web address; texts naming it are rewritten. */
export const HOSTED_APP = 'https://app.varzo.app';

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const SITES = /\bon the web(?: app)?, (?:in )?the mobile app(?:,)? (?:or|and) (?:on )?the guides site[^.]*\./g;
const hostPatterns = new Map<string, [RegExp, RegExp]>();

/** Replaces the hosted addresses of a text with the app on this computer. */
export function rewriteHosted(text: string, app: string = HOSTED_APP): string {
  let patterns = hostPatterns.get(app);
  if (!patterns) {
    const host = escape(app.replace(/\/+$/, ''));
    patterns = [new RegExp(`${host}/(?:ingest|inbox)\\b[^\\s)]*`, 'g'), new RegExp(` in the Varzo app at (?:the )?${host}/?(?: app)?`, 'g')];
    hostPatterns.set(app, patterns);
  }
  return text
    .replace(patterns[0], 'the Ingest view of the Varzo app on this computer')
    .replace(SITES, 'in the Varzo app on this computer.')
    .replace(patterns[1], ' in the Varzo app on this computer');
}

const OPENING =
  "This is the user's personal wiki, kept by Varzo on this computer. To save a conversation, call varzo_resolve_pages once with the titles you drafted, then varzo_save_notes with complete pages (title, category_path, body_md and one to three quizzes). Resolving finds existing pages and the real chapters, so that pages are updated instead of duplicated. Edits to existing pages go through varzo_suggest_edits as one ops array. Nothing enters the wiki until the user accepts it in the review inbox.";

const SECTIONS = [
  "## Where the user sees their wiki\nThe user accepts, reads, quizzes and tracks their wiki in the Varzo app on this computer.",
  "## What is worth keeping (decide this BEFORE you draft anything)\nKeep what the user will want to know again: durable concepts, methods, decisions and facts with their reasons. Leave out small talk, one-off logistics, and what is only true for this conversation. When nothing is worth keeping, say so and save nothing.",
  "## Saving a conversation\nSave whenever the user asks to save, file, keep or remember something, in any language. Draft every durable page fully first. Then make ONE varzo_resolve_pages call carrying every page (title, summary, and `aka`: the concept's name in the wiki's language when the conversation is in another language). Reuse a returned page's title and category_path exactly to update it; file the rest under a returned chapter or a new one. Do not resolve twice, and do not browse for this. Then call varzo_save_notes with the pages and the conversation block.\nA page is a short, bare, canonical title, a chapter, a required body and one to three quizzes. The save returns a receipt of NEW and UPDATE pages: show it to the user exactly (you may translate the fixed labels) before your turn ends. Saving replaces an existing page's body, so read the page first and send the old and the new content together.",
  "## Editing and organizing an existing wiki (varzo_suggest_edits)\nRead what you need, then send all changes in ONE varzo_suggest_edits call and end your turn. Defaults for vague requests: verify (check claims, correct them inline with footnote citations and a \"## References\" section, set verified); add sources; improve readability (sections, tables, Mermaid diagrams, hand-written SVG figures, self-contained animation widgets); deduplicate (merge only real duplicates, list borderline ones); merge or move a chapter; add two or three atomic quizzes; reinforce what the user is forgetting (read varzo_list_pages_to_review first). A request phrased as a condition is a question first, and a well-kept wiki gets no changes. There is no web-browsing tool: cite well-known references and mark what cannot be confirmed.",
  "## Rules\nRely on what is already in the conversation instead of re-reading. For a large wiki use search or drill-down browsing. Repeat the whole flow for each new save. A save counts only when the tool returns a receipt; when a tool cannot be invoked, never claim a save: retry once, then advise a more capable model or a new chat. Every page needs a body and one to three quizzes. To answer from the wiki, search and read, and answer only from what was read, or say that the wiki does not cover it. Write every page in the conversation's language.",
];

const DESKTOP =
  "## Volumes and the app window (this computer only)\nThe tools read and write the current volume only; older volumes are on a read-only shelf. Search the shelf (varzo_search_shelf) before declaring a concept absent, and tell the user that a shelved page cannot be changed in place. List the volumes (varzo_list_volumes) when the user means a set of pages by its time or name. Open pages with varzo_open_page: the page opened last is the one the user looks at. Switch or shelve a volume (varzo_manage_volume) only on the user's request or consent: Varzo then asks the user to confirm in its own window.\n\n## The user's files (this computer only)\nThe wiki comes first, even when the user says \"my notes\". The workspace holds raw material: use the file tools only when the user points at a file or at that material, or when the wiki has nothing. A name with a file extension is a file. A note the user asks for is Markdown you write yourself to \"Notes/\" and a short title with \".md\" in the workspace, under a name not yet taken, never through the save tool. A bare \"save this\" or \"keep this\" still means the wiki.";

/** Builds the guide: rewritten, without rules the save tool already carries, sections tidied, the desktop part inserted. */
export function buildGuide(saveDescription: string, rules: readonly string[] = [], parts = { opening: OPENING, sections: SECTIONS, desktop: DESKTOP }): string {
  let text = rewriteHosted([parts.opening, ...parts.sections].join('\n\n'));
  for (const rule of rules) if (rule && saveDescription.includes(rule)) text = text.split(`\n\n${rule}`).join('').split(rule).join('');
  const sections: string[] = [];
  let current: string[] = [];
  for (const line of text.split('\n')) {
    if (line.startsWith('## ') && current.length) {
      sections.push(current.join('\n'));
      current = [];
    }
    current.push(line);
  }
  sections.push(current.join('\n'));
  const tidy = sections.map((s) => s.replace(/\n{3,}/g, '\n\n').trim()).filter((s) => s !== '' && !/^## [^\n]*$/.test(s));
  const where = tidy.findIndex((s) => s.startsWith('## Where the user sees their wiki'));
  tidy.splice(where >= 0 ? where + 1 : 1, 0, rewriteHosted(parts.desktop));
  return tidy.join('\n\n');
}
