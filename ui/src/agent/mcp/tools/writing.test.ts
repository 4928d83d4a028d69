// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { expandChapterOps, saveNotes, suggestEdits, translatePage } from './writing';
import { ctx, page, toolEnv } from './fixtures';

const draft = (title: string, over: Record<string, unknown> = {}) => ({
  title, category_path: 'Bio', summary: `About ${title}`, body_md: `Body of ${title}.`,
  quizzes: [{ kind: 'truefalse', prompt: `${title} is real`, answer: true }], ...over,
});
const pendingRows = (env: { rows: { status?: string; payload: unknown }[] }) => env.rows.filter((r) => r.status === 'pending');

describe('varzo_save_notes', () => {
  it('writes one pending ingest row with the receipt; saving the same page again keeps one pending copy', async () => {
    const env = await toolEnv({ nodes: [page('p1', 'Mitosis', { categoryPath: 'Bio' })] });
    const first = await env.call(saveNotes, { nodes: [draft('Mitosis'), draft('Meiosis')], conversation: { title: 'Cells chat', summary: 'We talked' } });
    expect(first.text).toMatch(/^\*\*Saved to your Varzo inbox · 2 pages\*\*/);
    expect(first.text).toContain('New pages (1)\n- Meiosis  ·  Bio');
    expect(first.text).toContain('Update existing (1)\n- Mitosis  ·  Bio');
    expect(first.text).toContain('Show the list above to the user exactly as written');
    expect(first.structuredContent).toMatchObject({ saved: true, remaining: 0, placement: [{ kind: 'update', title: 'Mitosis' }, { kind: 'new', title: 'Meiosis' }] });
    expect(env.rows).toHaveLength(1);
    expect(env.rows[0]).toMatchObject({ source: 'claude', status: 'pending', payload: { type: 'ingest', conversation: { title: 'Cells chat' } } });
    expect(env.rows[0]!.id).toMatch(/^local_agent_[0-9a-z]+$/);

    // the same page again, changed: it leaves the older row, which keeps its other page
    const again = await env.call(saveNotes, { nodes: [draft('Meiosis', { body_md: 'A better body.' })] });
    expect(again.structuredContent).toMatchObject({ saved: true });
    const rows = pendingRows(env);
    expect(rows).toHaveLength(2);
    const titles = rows.map((r) => (r.payload as { nodes: { title: string }[] }).nodes.map((n) => n.title));
    expect(titles).toEqual([['Mitosis'], ['Meiosis']]);
    // the old quiz of the waiting version was carried over
    expect((rows[1]!.payload as { nodes: { quizzes: unknown[] }[] }).nodes[0]!.quizzes).toHaveLength(1);

    // the whole older row taken: it becomes superseded
    await env.call(saveNotes, { nodes: [draft('Mitosis', { body_md: 'Newest.' })] });
    expect(env.rows.map((r) => r.status)).toEqual(['superseded', 'pending', 'pending']);
  });

  it('answers the same content again as already queued, and an empty or bodiless call without writing', async () => {
    const env = await toolEnv();
    await env.call(saveNotes, { nodes: [draft('Osmosis')] });
    const again = await env.call(saveNotes, { nodes: JSON.stringify([draft('Osmosis')]) });
    expect(again.text).toMatch(/^This content is already queued/);
    expect((await env.call(saveNotes, { nodes: [] })).structuredContent).toEqual({ nothing: true });
    expect((await env.call(saveNotes, { nodes: [{ title: 'No body' }] })).structuredContent).toEqual({ saved: false });
    expect(env.rows).toHaveLength(1);
  });

  it('queues the first pages that fit in 256 KB and says how many remain', async () => {
    const env = await toolEnv();
    const big = 'x'.repeat(100_000);
    const r = await env.call(saveNotes, { nodes: [draft('One', { body_md: big }), draft('Two', { body_md: big }), draft('Three', { body_md: big })] });
    expect(r.structuredContent).toMatchObject({ saved: true, remaining: 1 });
    expect(r.text).toContain('1 more page did not fit this batch. Call varzo_save_notes again with the remaining page to save it.');
    expect(new TextEncoder().encode(JSON.stringify(env.rows[0]!.payload)).length).toBeLessThanOrEqual(262_144);
  });

  it('leaves quizzes out under the quizless mark, only for a panel connection naming a window', async () => {
    const env = await toolEnv({}, { quizless: true });
    await env.call(saveNotes, { nodes: [draft('Marked')] }, ctx({ panel: true, window: 'win-2' }));
    await env.call(saveNotes, { nodes: [draft('Unmarked')] }, ctx({ panel: false }));
    const quizzes = env.rows.map((r) => (r.payload as { nodes: { quizzes: unknown[] }[] }).nodes[0]!.quizzes.length);
    expect(quizzes).toEqual([0, 1]);
  });

  it.each([
    ['an inlined bitmap', `![x](data:image/png;base64,${'A'.repeat(80)})`, /^Nothing was saved\. "Fig": The page carries a picture/],
    ['a linked image file', '![x](Notes/photo.JPG)', /The page links the image file Notes\/photo\.JPG\./],
    ['an SVG holding an image', '![x](Notes/pic.svg)', /The SVG Notes\/pic\.svg carries a picture/],
    ['a missing SVG', '![x](Notes/gone.svg)', /The image Notes\/gone\.svg is not in the workspace\./],
    ['a file that is no SVG', '![x](Notes/fake.svg)', /The image Notes\/fake\.svg is not an SVG Varzo can read\./],
    ['a missing drawing', '![x](Notes/gone.excalidraw)', /The drawing Notes\/gone\.excalidraw is not in the workspace\. Name a file/],
    ['a file that is no drawing', '![x](Notes/list.excalidraw)', /The drawing Notes\/list\.excalidraw is not a drawing Varzo can open\./],
    ['an empty drawing', '![[Notes/blank.excalidraw]]', /The drawing Notes\/blank\.excalidraw is empty\./],
    ['a drawing with only deleted shapes', '![x](Notes/erased.excalidraw)', /The drawing Notes\/erased\.excalidraw is empty\./],
    ['a drawing holding a photo', '![x](Notes/photo.excalidraw)', /The drawing Notes\/photo\.excalidraw holds a picture \(a screenshot or a photo\), and the wiki keeps figures as vector source only, never PNG or JPEG\./],
    ['a drawing too large as SVG', '![x](Notes/huge.excalidraw)', /The drawing Notes\/huge\.excalidraw is too large as an SVG for a wiki page \(over 256 KB\); split it into smaller drawings\./],
  ])('refuses %s', async (_name, body, text) => {
    const scene = (elements: unknown[]) => JSON.stringify({ type: 'excalidraw', elements });
    const env = await toolEnv({}, {
      files: {
        'Notes/pic.svg': '<svg><image href="a.png"/></svg>',
        'Notes/fake.svg': '<html></html>',
        'Notes/list.excalidraw': '[1, 2]',
        'Notes/blank.excalidraw': scene([]),
        'Notes/erased.excalidraw': scene([{ type: 'rectangle', isDeleted: true }]),
        'Notes/photo.excalidraw': scene([{ type: 'rectangle' }, { type: 'image', fileId: 'f1' }]),
        'Notes/huge.excalidraw': scene([{ type: 'text', text: 'y'.repeat(262_144) }]),
      },
    });
    const r = await env.call(saveNotes, { nodes: [draft('Fig', { body_md: `Intro\n\n${body}` })] });
    expect(r.isError).toBe(true);
    expect(r.text).toMatch(text);
    expect(env.rows).toHaveLength(0);
  });

  it('inlines a workspace SVG as an svg fence with the alt text as its title, and leaves code and web images alone', async () => {
    const env = await toolEnv({}, { files: { 'Notes/a b.svg': '<?xml version="1.0"?>\n<svg viewBox="0 0 1 1"><rect/></svg>' } });
    const body = 'See:\n\n![Flow & "steps"](Notes/a%20b.svg)\n\n`![x](y.png)` and ![web](https://example.org/x.png)';
    await env.call(saveNotes, { nodes: [draft('Fig', { body_md: body })] });
    const saved = (env.rows[0]!.payload as { nodes: { body_md: string }[] }).nodes[0]!.body_md;
    expect(saved).toBe(
      'See:\n\n```svg\n<svg viewBox="0 0 1 1"><title>Flow &amp; &quot;steps&quot;</title><rect/></svg>\n```\n\n`![x](y.png)` and ![web](https://example.org/x.png)',
    );
  });

  it('draws a workspace drawing named twice as one svg fence each, reading the file once', async () => {
    const env = await toolEnv({}, { files: { 'Notes/flow.excalidraw': JSON.stringify({ elements: [{ type: 'text', text: 'Start' }, { type: 'arrow' }] }) } });
    const reads: string[] = [];
    const read = env.readWorkspaceFile!;
    env.readWorkspaceFile = (path) => (reads.push(path), read(path));
    const body = 'First:\n\n![Flow](Notes/flow.excalidraw)\n\n\n\nAgain: ![[Notes/flow.excalidraw]]';
    const r = await env.call(saveNotes, { nodes: [draft('Fig', { body_md: body })] });
    expect(r.isError).toBeFalsy();
    const saved = (env.rows[0]!.payload as { nodes: { body_md: string }[] }).nodes[0]!.body_md;
    expect(saved).toBe(
      'First:\n\n```svg\n<svg viewBox="0 0 10 10"><title>Flow</title><text>Start</text><text></text></svg>\n```\n\nAgain: \n\n```svg\n<svg viewBox="0 0 10 10"><text>Start</text><text></text></svg>\n```',
    );
    expect(reads).toEqual(['Notes/flow.excalidraw']);
  });
});

describe('varzo_translate_page', () => {
  const seed = { nodes: [page('a', 'Cells', { categoryPath: 'Bio' }), page('b', 'Cells', { categoryPath: 'Chem/Batteries' }), page('c', 'Atoms', { categoryPath: 'Chem' })] };

  it.each([
    ['a title in two chapters', { page: 'Cells', lang: 'de', body_md: 'Zellen' }, /exists in 2 chapters: "Bio" and "Chem\/Batteries"\. I will not guess/],
    ['an unknown title', { page: 'Atom', lang: 'de', body_md: 'x' }, /^No page in the user's Varzo wiki is titled "Atom"\. Did you mean: "Atoms" \[chapter: Chem\]\?/],
    ['an unknown language', { page: 'Atoms', lang: 'Klingonish', body_md: 'x' }, /English language name/],
    ['a missing body', { page: 'Atoms', lang: 'German', body_md: '  ' }, /^Could not queue this translation: translation requires body_md/],
  ])('refuses %s', async (_n, args, text) => {
    const env = await toolEnv(seed);
    const r = await env.call(translatePage, args);
    expect(r.isError).toBe(true);
    expect(r.text).toMatch(text);
    expect(env.rows).toHaveLength(0);
  });

  it('queues a translation of the page in the named chapter once', async () => {
    const env = await toolEnv(seed);
    const args = { page: 'cells', category_path: 'Bio', lang: 'German', body_md: 'Zellen\r\nsind klein', summary: 'Über Zellen' };
    const r = await env.call(translatePage, args);
    expect(r.text).toMatch(/^Queued the German translation of "Cells" for review in Varzo\./);
    expect(env.rows[0]!.payload).toEqual({ type: 'translation', title: 'Cells', lang: 'de', body_md: 'Zellen\nsind klein', category_path: 'Bio', summary: 'Über Zellen' });
    expect((await env.call(translatePage, args)).text).toContain('already waiting');
    expect(env.rows).toHaveLength(1);
  });
});

describe('varzo_suggest_edits', () => {
  it('queues a changeset with its receipt, naming the one page to accept it on', async () => {
    const env = await toolEnv({ nodes: [page('p1', 'Mitosis', { categoryPath: 'Bio' })] });
    const r = await env.call(suggestEdits, { intent: 'verify', ops: [{ op: 'update', title: 'Mitosis', body_md: 'Checked.' }, { kind: 'nonsense' }] });
    expect(r.text).toMatch(/^\*\*Queued for your review in Varzo · 1 change\*\*\n\nUpdated \(1\)\n- Mitosis/);
    expect(r.text).toContain('Open the page "Mitosis" in the Varzo app on this computer and accept it there.');
    expect(env.rows[0]!.payload).toMatchObject({ type: 'changeset', intent: 'verify', ops: [{ kind: 'update_page', target: { title: 'Mitosis' }, body_md: 'Checked.' }] });
  });

  it('changes a waiting draft instead of queuing a changeset for it', async () => {
    const env = await toolEnv();
    await env.call(saveNotes, { nodes: [draft('Meiosis')] });
    const r = await env.call(suggestEdits, { ops: [{ kind: 'update_page', target: { title: 'Meiosis' }, summary: 'Better summary' }] });
    expect(r.isError).toBeFalsy();
    expect(env.rows).toHaveLength(1);
    expect((env.rows[0]!.payload as { nodes: { summary: string }[] }).nodes[0]!.summary).toBe('Better summary');
  });

  it('refuses a changeset over 256 KB and an empty one', async () => {
    const env = await toolEnv({ nodes: [page('p1', 'Mitosis', { categoryPath: 'Bio' })] });
    const r = await env.call(suggestEdits, { ops: [{ kind: 'update_page', target: { id: 'p1' }, body_md: 'x'.repeat(270_000) }] });
    expect(r).toMatchObject({ isError: true });
    expect(r.text).toBe('Could not prepare changes: changeset exceeds 256KB');
    expect((await env.call(suggestEdits, { ops: [] })).structuredContent).toEqual({ nothing: true });
    expect(env.rows).toHaveLength(0);
  });

  it('drops quiz operations under the quizless mark', async () => {
    const env = await toolEnv({ nodes: [page('p1', 'Mitosis', { categoryPath: 'Bio' })] }, { quizless: true });
    const r = await env.call(suggestEdits, { ops: [{ kind: 'edit_quizzes', target: { id: 'p1' }, add: [{ prompt: 'q' }] }] }, ctx({ panel: true, window: 'main' }));
    expect(r.structuredContent).toEqual({ nothing: true });
  });
});

describe('chapter operations of varzo_suggest_edits', () => {
  const pages = [
    page('a', 'Cells', { categoryPath: 'Bio' }),
    page('b', 'Mitosis', { categoryPath: 'Bio/Division' }),
    page('c', 'Atoms', { categoryPath: 'Chem' }),
    page('d', 'Already', { categoryPath: 'Life' }),
  ];

  it('moves every page of a chapter and its sub-chapters, keeping the sub-path within the depth limit', () => {
    const r = expandChapterOps([{ kind: 'rename', target: { category_path: 'bio' }, new_category_path: 'Life/Science' }], pages);
    expect(r.ops).toEqual([
      { kind: 'move', target: { id: 'a', title: 'Cells', category_path: 'Bio' }, to_category_path: 'Life/Science' },
      { kind: 'move', target: { id: 'b', title: 'Mitosis', category_path: 'Bio/Division' }, to_category_path: 'Life/Science' },
    ]);
    expect(r.notes).toEqual(['1 page of "bio" was filed at a shortened path: chapters go 2 levels deep at most.']);
  });

  it.each([
    [{ kind: 'delete', target: { category_path: 'Chem' } }, /deleting the whole chapter "Chem" is not done here/],
    [{ kind: 'move', target: { category_path: 'Chem' } }, /names no destination/],
    [{ kind: 'move', target: { category_path: 'Physics' }, to_category_path: 'X' }, /there is no chapter "Physics"/],
    [{ kind: 'move', target: { category_path: 'Life' }, to_category_path: 'life' }, /already at "life": nothing moves/],
  ])('gives a note instead for %j', (op, note) => {
    const r = expandChapterOps([op], pages);
    expect(r.ops).toEqual([]);
    expect(r.notes.join(' ')).toMatch(note);
  });

  it('keeps page operations as they are and queues the expanded moves', async () => {
    const env = await toolEnv({ nodes: pages });
    const r = await env.call(suggestEdits, { ops: [{ kind: 'move', target: { category_path: 'Chem' }, to_category_path: 'Science' }] });
    expect(r.text).toContain('Moved (1)\n- Atoms  ·  Science');
    expect(env.rows[0]!.payload).toMatchObject({ ops: [{ kind: 'move', target: { id: 'c' }, to_category_path: 'Science' }] });
  });
});
