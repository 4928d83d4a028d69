// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { listedTools, schemaOf, TOOL_CATALOGUE } from './catalogue';

// name, title, read-only, destructive, idempotent
const EXPECTED: [string, string, boolean, boolean, boolean][] = [
  ['varzo_browse_wiki', 'Browse the Varzo wiki', true, false, true],
  ['varzo_search_wiki', 'Search the Varzo wiki', true, false, true],
  ['varzo_resolve_pages', 'Check drafts against the Varzo wiki', true, false, true],
  ['varzo_read_page', 'Read an Varzo page', true, false, true],
  ['varzo_list_pages_to_review', 'List pages awaiting review', true, false, true],
  ['varzo_save_notes', 'Save notes to Varzo', false, false, true],
  ['varzo_translate_page', 'Translate a page', false, false, true],
  ['varzo_suggest_edits', 'Suggest edits to the Varzo wiki', false, true, true],
  ['varzo_list_volumes', 'List the volumes', true, false, true],
  ['varzo_search_shelf', 'Search the shelved volumes', true, false, true],
  ['varzo_open_page', 'Open a page in Varzo', false, false, true],
  ['varzo_manage_volume', 'Switch, shelve or rename a volume', false, false, false],
  ['varzo_search_files', "Search the user's files", true, false, true],
  ['varzo_read_file', "Read one of the user's files", true, false, true],
  ['varzo_open_file', "Open one of the user's files in Varzo", false, false, true],
  ['varzo_propose_note_edit', "Propose a change to one of the user's notes", false, false, false],
  ['varzo_note_edit_status', 'What the user decided about a proposed note change', true, false, true],
  ['varzo_draw', "Draw in one of the user's drawings", false, false, false],
  ['varzo_office_find', 'Find text in a Word, Excel or PowerPoint file open in Varzo', true, false, true],
  ['varzo_office_propose', 'Propose changes to a Word, Excel or PowerPoint file', false, false, false],
  ['varzo_office_review', 'What the user decided about proposed Office changes', true, false, true],
];

describe('tool catalogue', () => {
  it('lists the 21 tools in order with their titles and hints', () => {
    expect(
      listedTools().map((t) => [t.name, t.title, t.annotations.readOnlyHint, t.annotations.destructiveHint, t.annotations.idempotentHint]),
    ).toEqual(EXPECTED);
    expect(listedTools().every((t) => t.annotations.openWorldHint === false && t.description.length > 0)).toBe(true);
  });

  it('marks only query, drafts, ops, the drawing path and each cell as required', () => {
    const required = listedTools()
      .filter((t) => t.inputSchema.required)
      .map((t) => [t.name, t.inputSchema.required]);
    expect(required).toEqual([
      ['varzo_search_wiki', ['query']],
      ['varzo_resolve_pages', ['drafts']],
      ['varzo_suggest_edits', ['ops']],
      ['varzo_draw', ['path']],
    ]);
    const cells = listedTools().find((t) => t.name === 'varzo_office_propose')!.inputSchema.properties as Record<string, { items: { required: string[] } }>;
    expect(cells.cells!.items.required).toEqual(['cell', 'input']);
  });

  it('generates JSON Schema for every argument type', () => {
    expect(
      schemaOf({
        a: { type: { kind: 'number', integer: true, min: 1, max: 500 }, description: 'limit' },
        b: { type: { kind: 'nullable', of: { kind: 'union', of: [{ kind: 'list', of: { kind: 'any' } }, { kind: 'text' }] } }, description: 'b', required: true },
        c: { type: { kind: 'object', shape: { d: { type: { kind: 'bool' }, description: 'd' } } }, description: 'c' },
        e: { type: { kind: 'number' }, description: 'e' },
      }),
    ).toEqual({
      type: 'object',
      properties: {
        a: { type: 'integer', minimum: 1, maximum: 500, description: 'limit' },
        b: { anyOf: [{ anyOf: [{ type: 'array', items: {} }, { type: 'string' }] }, { type: 'null' }], description: 'b' },
        c: { type: 'object', properties: { d: { type: 'boolean', description: 'd' } }, description: 'c' },
        e: { type: 'number', description: 'e' },
      },
      required: ['b'],
    });
    const find = listedTools().find((t) => t.name === 'varzo_office_find')!;
    expect((find.inputSchema.properties as Record<string, unknown>).limit).toMatchObject({ type: 'integer', minimum: 1, maximum: 500 });
  });

  it('every argument carries a description', () => {
    const undescribed: string[] = [];
    const walk = (schema: Record<string, unknown>, at: string) => {
      for (const [name, prop] of Object.entries((schema.properties ?? {}) as Record<string, Record<string, unknown>>)) {
        if (typeof prop.description !== 'string' || !prop.description) undescribed.push(`${at}.${name}`);
      }
    };
    for (const tool of listedTools()) walk(tool.inputSchema, tool.name);
    expect(undescribed).toEqual([]);
    expect(TOOL_CATALOGUE).toHaveLength(21);
  });

  it('the listed schemas match the golden file', async () => {
    await expect(JSON.stringify(listedTools().map((t) => ({ name: t.name, inputSchema: t.inputSchema })), null, 2) + '\n').toMatchFileSnapshot('./catalogue.golden.json');
  });
});
