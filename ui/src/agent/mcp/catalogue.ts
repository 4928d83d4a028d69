// The tools offered to agents on this computer, in "tools/list" order: name, title, what the agent
// is told, the shape of the arguments (turned into the listed JSON Schema) and the hints. The
// shapes only describe; every tool checks the arguments it uses itself.

export type ArgType =
  | { kind: 'text' }
  | { kind: 'number'; integer?: boolean; min?: number; max?: number }
  | { kind: 'bool' }
  | { kind: 'any' }
  | { kind: 'list'; of: ArgType }
  | { kind: 'union'; of: ArgType[] }
  | { kind: 'nullable'; of: ArgType }
  | { kind: 'object'; shape: Shape };

export type Arg = { type: ArgType; description: string; required?: boolean };
export type Shape = Record<string, Arg>;

export type Hints = { readOnlyHint: boolean; destructiveHint: boolean; idempotentHint: boolean; openWorldHint: false };

export type ToolSpec = { name: string; title: string; description: string; shape: Shape; annotations: Hints };

const text: ArgType = { kind: 'text' };
const bool: ArgType = { kind: 'bool' };
const any: ArgType = { kind: 'any' };
const num = (opts: Omit<Extract<ArgType, { kind: 'number' }>, 'kind'> = {}): ArgType => ({ kind: 'number', ...opts });
const list = (of: ArgType): ArgType => ({ kind: 'list', of });
const union = (...of: ArgType[]): ArgType => ({ kind: 'union', of });
const nullable = (of: ArgType): ArgType => ({ kind: 'nullable', of });
const object = (shape: Shape): ArgType => ({ kind: 'object', shape });
const arg = (type: ArgType, description: string, required = false): Arg => (required ? { type, description, required } : { type, description });

type JsonSchema = Record<string, unknown>;

function typeSchema(type: ArgType): JsonSchema {
  switch (type.kind) {
    case 'text':
      return { type: 'string' };
    case 'bool':
      return { type: 'boolean' };
    case 'any':
      return {};
    case 'number':
      return {
        type: type.integer ? 'integer' : 'number',
        ...(type.min !== undefined ? { minimum: type.min } : {}),
        ...(type.max !== undefined ? { maximum: type.max } : {}),
      };
    case 'list':
      return { type: 'array', items: typeSchema(type.of) };
    case 'union':
      return { anyOf: type.of.map(typeSchema) };
    case 'nullable':
      return { anyOf: [typeSchema(type.of), { type: 'null' }] };
    case 'object':
      return schemaOf(type.shape);
  }
}

/** The JSON Schema of an argument shape: an object of its properties, the required ones listed. */
export function schemaOf(shape: Shape): JsonSchema {
  const properties: Record<string, JsonSchema> = {};
  const required: string[] = [];
  for (const [name, a] of Object.entries(shape)) {
    properties[name] = { ...typeSchema(a.type), description: a.description };
    if (a.required) required.push(name);
  }
  return { type: 'object', properties, ...(required.length ? { required } : {}) };
}

const hints = (ro: boolean, d: boolean, i: boolean): Hints => ({ readOnlyHint: ro, destructiveHint: d, idempotentHint: i, openWorldHint: false });

const CATEGORY = 'The chapter path exactly as the wiki names it, e.g. "Biology/Cells".';

export const TOOL_CATALOGUE: readonly ToolSpec[] = [
  {
    name: 'varzo_browse_wiki',
    title: 'Browse the Varzo wiki',
    description:
      "The wiki's table of contents, for planning and browsing. Without arguments: the categories with page titles and one-line summaries (a tiered overview when the wiki is large). With `category_path`: that category in full. Reuse the names exactly as given. Repeated calls give the same data.",
    shape: { category_path: arg(text, `Drill into this category. ${CATEGORY}`) },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_search_wiki',
    title: 'Search the Varzo wiki',
    description:
      "Find existing pages by concept or keywords in their title, summary and category. Gives titles, categories and one-line summaries, not bodies; read a page with varzo_read_page.",
    shape: { query: arg(text, 'The concept or keywords to look for.', true), category_path: arg(text, `Search only this category. ${CATEGORY}`) },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_resolve_pages',
    title: 'Check drafts against the Varzo wiki',
    description:
      'Use once before saving, with every page you drafted. Gives for each draft the existing pages it may duplicate, plus the list of chapters. Read-only, and only for the check before a save.',
    shape: { drafts: arg(list(any), 'Every drafted page as {title, summary, aka}; aka is the concept\'s name in the wiki\'s language when the conversation is in another one.', true) },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_read_page',
    title: 'Read an Varzo page',
    description:
      "One page's full body, before integrating an update into it or to answer from it; or a whole chapter when only `category_path` is given. Gives the body, summary, tags and the page's quizzes with their ids.",
    shape: {
      title: arg(text, "The page's exact title."),
      category_path: arg(text, `The page's chapter, or the chapter to read whole. ${CATEGORY}`),
      brief: arg(any, 'Chapter reads only: titles and summaries instead of full bodies.'),
    },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_list_pages_to_review',
    title: 'List pages awaiting review',
    description: 'What the user should review now, in three buckets: to_read, to_test and fading, with the mean state and the counts.',
    shape: { category_path: arg(text, `Only this category. ${CATEGORY}`) },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_save_notes',
    title: 'Save notes to Varzo',
    description:
      "Save this conversation's durable knowledge as pages into the user's review inbox, in one call; the call ends the request. Decide first what is worth keeping. Editing existing pages is varzo_suggest_edits's job.",
    shape: {
      nodes: arg(
        union(list(any), text),
        'The complete pages, each {title, category_path, summary, body_md, tags, quizzes}; quizzes are one to three of {kind ("mcq", "cloze" or "truefalse"), prompt, options, answer, explanation}.',
      ),
      conversation: arg(
        nullable(union(object({ title: arg(text, 'A title for the conversation.'), date: arg(nullable(text), 'Its date.'), summary: arg(text, 'What it was about.') }), text)),
        'The conversation the pages come from.',
      ),
    },
    annotations: hints(false, false, true),
  },
  {
    name: 'varzo_translate_page',
    title: 'Translate a page',
    description:
      'An existing page in another language: translate its body and summary, never its title or quizzes. The translation goes to the review inbox. `page` is the exact title.',
    shape: {
      page: arg(text, "The page's exact title."),
      category_path: arg(text, `The page's chapter. ${CATEGORY}`),
      lang: arg(text, 'The language translated into.'),
      body_md: arg(text, 'The translated body in Markdown.'),
      summary: arg(text, 'The translated summary.'),
    },
    annotations: hints(false, false, true),
  },
  {
    name: 'varzo_suggest_edits',
    title: 'Suggest edits to the Varzo wiki',
    description:
      'Every edit to existing pages as one changeset in one call: organise, verify, cite, merge, dedupe, move, rename, delete, restructure, refine or add quizzes. The changeset is queued for the user\'s review. Operation kinds: move, merge, delete, rename, update_page, edit_quizzes and add_page.',
    shape: {
      intent: arg(text, 'What the changeset does, in one sentence.'),
      ops: arg(list(any), 'The change operations, each with its `op` kind.', true),
      report: arg(text, 'What you found and changed, for the user.'),
    },
    annotations: hints(false, true, true),
  },
  {
    name: 'varzo_list_volumes',
    title: 'List the volumes',
    description:
      'Every volume: the current one (read and written by the other tools) and the shelved, read-only ones, each with its page count and biggest chapters; also the page the user has open.',
    shape: { volume: arg(text, 'One volume, by id or name: all its chapters.') },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_search_shelf',
    title: 'Search the shelved volumes',
    description:
      'Search the shelved volumes only. Call it before declaring a concept absent. Shelved pages cannot be changed until their volume is brought back.',
    shape: {
      query: arg(text, 'The concept or keywords.'),
      aka: arg(list(text), 'Other names of the concept.'),
      include_body: arg(any, 'Include the bodies of the pages found.'),
    },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_open_page',
    title: 'Open a page in Varzo',
    description:
      'Show the user a page (by id, else by title: the current volume first, then the shelf, read-only without switching) or the table of contents. With several candidates nothing opens. Never leaves a page where the user is editing or in a quiz.',
    shape: {
      id: arg(text, "The page's id."),
      title: arg(text, "The page's title."),
      aka: arg(list(text), 'Other names of the page.'),
      category_path: arg(text, `The page's chapter. ${CATEGORY}`),
      table_of_contents: arg(any, 'Open the table of contents instead.'),
    },
    annotations: hints(false, false, true),
  },
  {
    name: 'varzo_manage_volume',
    title: 'Switch, shelve or rename a volume',
    description:
      '"activate" brings a shelved volume back as the current one (the current one is shelved); "shelve_current" shelves the current volume and starts an empty one; "rename" renames a volume. The user confirms the first two in the Varzo window, and the result says whether they did. Volumes cannot be deleted here.',
    shape: {
      action: arg(text, '"activate", "shelve_current" or "rename".'),
      volume: arg(text, 'The volume, by id or name.'),
      name: arg(text, 'The new name (rename, or the volume started by shelve_current).'),
    },
    annotations: hints(false, false, false),
  },
  {
    name: 'varzo_search_files',
    title: "Search the user's files",
    description:
      "Search the user's own files in the open workspace by the words in their names, headings and text. Use it only when the user points at files or the wiki has nothing. Wiki pages matching the terms come first. Send several terms.",
    shape: { terms: arg(list(text), 'Several words to look for.'), query: arg(text, 'A phrase to look for.') },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_read_file',
    title: "Read one of the user's files",
    description:
      'Read a workspace file by path: text, Markdown and code as text; CSV as the header and first rows; PDF page by page (one page as an image on request); drawings as shapes with ids; media as the transcript from a subtitle file of the same name; Word as Markdown; decks slide by slide; workbooks row by row with cell addresses; long files in parts. Never change office files in place: the user\'s next save overwrites them. Images cannot be read. A folder path lists its files.',
    shape: {
      path: arg(text, "The file's path, from varzo_search_files."),
      offset: arg(num(), 'Where to go on in a long text.'),
      page: arg(num(), 'The PDF page or the slide.'),
      sheet: arg(num(), 'The workbook sheet.'),
      row: arg(num(), 'The first workbook row.'),
      image: arg(bool, 'The PDF page as an image.'),
    },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_open_file',
    title: "Open one of the user's files in Varzo",
    description: 'Show a workspace file to the user in a tab of the Sources view.',
    shape: { path: arg(text, "The file's path, from varzo_search_files.") },
    annotations: hints(false, false, true),
  },
  {
    name: 'varzo_propose_note_edit',
    title: "Propose a change to one of the user's notes",
    description:
      'The only way to change an existing Markdown note: propose its whole new text or up to 50 find-and-replace changes, with a summary. Nothing is written until the user accepts. A new proposal for the same note replaces the waiting one.',
    shape: {
      path: arg(text, "The note's path."),
      summary: arg(text, 'What the change does, in one sentence.'),
      text: arg(text, 'The whole new text.'),
      changes: arg(
        union(list(object({ find: arg(text, 'The text to find.'), replace: arg(text, 'Its replacement.'), insert_after: arg(text, 'Text to insert after it.') })), text),
        'Up to 50 changes.',
      ),
    },
    annotations: hints(false, false, false),
  },
  {
    name: 'varzo_note_edit_status',
    title: 'What the user decided about a proposed note change',
    description: "Whether the user accepted, turned down or has not yet answered a note proposal, by its id or by the note's latest proposal.",
    shape: { id: arg(text, "The proposal's id."), path: arg(text, "The note's path.") },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_draw',
    title: "Draw in one of the user's drawings",
    description:
      'Draw into a drawing file, new or existing: shapes (boxes, ellipses, diamonds, text, arrows) or a Mermaid diagram, laid out automatically. `update` relabels or recolours shapes, `delete` removes them. What is already drawn stays; new content goes below it.',
    shape: {
      path: arg(text, 'The drawing; ".excalidraw" is appended when missing.', true),
      mermaid: arg(text, 'A Mermaid diagram.'),
      shapes: arg(
        list(
          object({
            id: arg(text, 'Your own name for the shape, for arrows.'),
            type: arg(text, '"rectangle", "ellipse", "diamond", "text" or "arrow".'),
            label: arg(text, 'The text inside the shape, on the arrow, or the text itself.'),
            x: arg(num(), 'Left edge in pixels.'),
            y: arg(num(), 'Top edge in pixels.'),
            from: arg(text, "An arrow's start: the id or label of a shape."),
            to: arg(text, "An arrow's end: the id or label of a shape."),
            color: arg(text, 'The colour.'),
          }),
        ),
        'Shapes and arrows to add.',
      ),
      update: arg(list(object({ id: arg(text, 'The id, or a label no other shape has.'), label: arg(text, 'The new label.'), color: arg(text, 'The new colour.') })), 'Shapes to relabel or recolour.'),
      delete: arg(list(text), 'Ids or labels of shapes to delete.'),
    },
    annotations: hints(false, false, false),
  },
  {
    name: 'varzo_office_find',
    title: 'Find text in a Word, Excel or PowerPoint file open in Varzo',
    description:
      'Find text in an office document as its editor has it now, unsaved edits included. Opens the file when it is not open. At most 500 matches, 100 by default.',
    shape: {
      path: arg(text, "The document's path."),
      text: arg(text, 'The text to find.'),
      limit: arg(num({ integer: true, min: 1, max: 500 }), 'The most matches to give.'),
    },
    annotations: hints(true, false, true),
  },
  {
    name: 'varzo_office_propose',
    title: 'Propose changes to a Word, Excel or PowerPoint file',
    description:
      'The only way to change office documents: Excel cells (at most 32 per call), Word find-and-replace or insert-after inside one paragraph as tracked changes (at most 32), PowerPoint text replacements or new slides (at most 16), or one whole changed copy of a deck from the drafts folder. Give a one-sentence note. Returns the proposal\'s id.',
    shape: {
      path: arg(text, "The document's path."),
      note: arg(text, 'One short sentence on what the change does and why.'),
      cells: arg(list(object({ cell: arg(text, 'The cell address, e.g. "B4".', true), input: arg(text, 'What to type into it.', true) })), 'Excel cells to set.'),
      changes: arg(list(any), 'Word or PowerPoint change objects.'),
    },
    annotations: hints(false, false, false),
  },
  {
    name: 'varzo_office_review',
    title: 'What the user decided about proposed Office changes',
    description: "The user's decisions on this window's office proposals: pending, stale, accepted, rejected, partial, unshown or lost.",
    shape: { path: arg(text, "The document's path."), id: arg(text, "The proposal's id.") },
    annotations: hints(true, false, true),
  },
];

/** The catalogue as "tools/list" gives it. */
export function listedTools(rewrite: (text: string) => string = (t) => t) {
  return TOOL_CATALOGUE.map((tool) => ({
    name: tool.name,
    title: tool.title,
    description: rewrite(tool.description),
    inputSchema: schemaOf(tool.shape),
    annotations: { ...tool.annotations },
  }));
}
