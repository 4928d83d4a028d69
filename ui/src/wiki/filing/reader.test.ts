import { describe, expect, it } from 'vitest';
import {
  cleanModelText, normaliseCandidate, normaliseConversation, normaliseQuizzes, numberQuizzes, parseFilingConversation,
  parseFilingNodes, parseFilingReply,
} from './reader';

const node = (title: string, extra = '') => `{"title": "${title}", "category_path": "A", "body_md": "Body of ${title}."${extra}}`;
const reply = (...titles: string[]) => `{"nodes": [${titles.map((t) => node(t)).join(', ')}]}`;
const fenced = (json: string) => '```json\n' + json + '\n```';
const titles = (text: string) => parseFilingNodes(text).map((n) => n.title);

describe('finding and choosing JSON texts', () => {
  it.each([
    ['prose around one block reads only the block', `Here you go:\n${fenced(reply('A', 'B'))}\nHope {this} helps.`, ['A', 'B']],
    ['two blocks: the one with more nodes wins', `${fenced(reply('A', 'B'))} and ${fenced(reply('C', 'D', 'E'))}`, ['C', 'D', 'E']],
    ['two blocks with equal counts: the later wins', `${fenced(reply('A', 'B', 'X'))} then ${fenced(reply('C', 'D', 'E'))}`, ['C', 'D', 'E']],
    ['a larger earlier block is not displaced by a smaller later one', `${fenced(reply('A', 'B', 'C'))} ${fenced(reply('D'))}`, ['A', 'B', 'C']],
    ['no fence: the first object of the text', `Sure. ${reply('A')} {"nodes": [${node('Z')}, ${node('Y')}]}`, ['A']],
    ['a "}" inside a string does not end the object', `{"nodes": [{"title": "Braces }}} here", "body_md": "x"}]}`, ['Braces }}} here']],
    ['the fence marker in any letter case', '```JSON\n' + reply('A') + '\n```', ['A']],
    ['trailing commas after the last node and after the array', `{"nodes": [${node('A')}, ${node('B')},],}`, ['A', 'B']],
    ['no object at all', 'Nothing to file here.', []],
  ])('%s', (_name, text, expected) => {
    expect(titles(text)).toEqual(expected);
  });

  it('closes a text cut off inside the third node after the last complete brace', () => {
    const cut = `{"nodes": [${node('A')}, ${node('B')}, {"title": "C", "body_md": "Half a sent`;
    const out = parseFilingReply(cut);
    expect(out.nodes.map((n) => n.title)).toEqual(['A', 'B']);
    expect(out.doc).toEqual({ nodes: [expect.objectContaining({ title: 'A' }), expect.objectContaining({ title: 'B' })] });
  });

  it('closes an open string, a dangling colon and the open brackets', () => {
    const cut = `{"conversation": {"title": "T", "summary": "S"}, "nodes": [{"title": "A", "tags": ["x", "y`;
    expect(parseFilingReply(cut).nodes).toEqual([]);
    const fencedCut = '```json\n{"nodes": [{"title": "A", "links": {"k": 1}, "body_md": "b"}, {"title": "B", "x": {"k": 2}, "tags":';
    expect(titles(fencedCut)).toEqual(['A', 'B']);
  });

  it('salvages the complete nodes when closing the cut text fails too', () => {
    // A missing comma inside the cut third node: no attempt parses, so only the complete nodes survive.
    const cut = `{"nodes": [${node('A')}, ${node('B')}, {"title": "C" "x": {"k": 1}`;
    const out = parseFilingReply(cut);
    expect(out.nodes.map((n) => n.title)).toEqual(['A', 'B']);
    expect(out.doc).toBeNull();
  });

  it('salvages the good nodes around one broken node', () => {
    const text = `{"nodes": [${node('A')}, {"title": "B" "oops": 1}, ${node('C')}], "conversation": {"title": "T"}}`;
    expect(titles(text)).toEqual(['A', 'C']);
  });

  it('reads the conversation of the winning document', () => {
    const text = fenced(`{"conversation": {"title": "  Chat [ref 1] ", "date": " 2026-05-01 ", "summary": "Two things."}, "nodes": []}`);
    expect(parseFilingConversation(text)).toEqual({ title: 'Chat', date: '2026-05-01', summary: 'Two things.' });
    expect(parseFilingConversation('no json')).toBeNull();
  });
});

describe('normaliseCandidate', () => {
  it('reads the accepted alternatives and defaults', () => {
    expect(normaliseCandidate({ name: ' B-tree ', category: 'Databases / Indexing/ /B-tree', content: 'Text', links: ['x', 3], tags: 'no', disposition: 'UPDATE', target_id: 5, source_ref: 7 }))
      .toEqual({ title: 'B-tree', category_path: 'Databases/Indexing', summary: '', body_md: 'Text', links: ['x'], tags: [], disposition: 'new', target_id: null, quizzes: [] });
    expect(normaliseCandidate({ title: '', name: 'Named' })?.title).toBe('Named');
  });

  it.each([
    [{ body_md: 'no title' }, null],
    [{ title: '   ' }, null],
    ['text', null],
    [[{ title: 'x' }], null],
  ])('drops %j', (value, expected) => {
    expect(normaliseCandidate(value)).toBe(expected);
  });

  it.each([
    ['Databases/Indexing/B-tree', 'B-tree', 'Databases/Indexing'],
    ['Databases/Indexing/b-TREE ', ' B-tree', 'Databases/Indexing'],
    ['B-tree', 'B-tree', 'B-tree'],
    ['//Data//', 'X', 'Data'],
  ])('category path %j with title %j gives %j', (path, title, expected) => {
    expect(normaliseCandidate({ title, category_path: path })?.category_path).toBe(expected);
  });

  it('keeps an update target and the source reference', () => {
    const c = normaliseCandidate({ title: 'T', disposition: 'update', target_id: 'n_0001_abcd', source_ref: 'turn 3' });
    expect(c).toMatchObject({ disposition: 'update', target_id: 'n_0001_abcd', source_ref: 'turn 3' });
  });

  it('cleans the summary (blanks collapsed) and the body (whitespace kept)', () => {
    const c = normaliseCandidate({ title: 'T', summary: 'Fast  lookups [ref 2].', body_md: '  a  b:contentReference[oaicite:0]{index=0}\n\n    code  ' });
    expect(c?.summary).toBe('Fast lookups.');
    expect(c?.body_md).toBe('a  b\n\n    code');
  });
});

describe('cleanModelText', () => {
  it.each([
    ['A summary [ref 2].', 'A summary.'],
    ['Fact :contentReference[oaicite:3]{index=3} here', 'Fact here'],
    ['Fact [oaicite:12] here', 'Fact here'],
    ['Claim 【4:0†source】.', 'Claim.'],
    ['Claim [Sources: 1, 2-4, 5–6].', 'Claim.'],
    ['Claim [Citation needed]!', 'Claim!'],
    ['Satz [Quelle 3].', 'Satz.'],
    ['事实【参考文献：2】。', '事实。'],
    ['Keep [1] and [see also] and [ref x]', 'Keep [1] and [see also] and [ref x]'],
    ['  spaced   words , here ;  ', 'spaced words, here;'],
  ])('%j becomes %j', (input, expected) => {
    expect(cleanModelText(input)).toBe(expected);
  });

  it('keeps inner whitespace when asked', () => {
    expect(cleanModelText('a  b [ref 1] .\n\tc', true)).toBe('a  b .\n\tc');
  });
});

describe('normaliseConversation', () => {
  it.each([
    [null, null],
    [{ date: '2026-01-01' }, null],
    [{ title: ' ', summary: ' ' }, null],
    [{ summary: 'Only a summary' }, { summary: 'Only a summary' }],
    [{ title: 'T', date: ' ' }, { title: 'T', summary: '' }],
  ])('%j gives %j', (value, expected) => {
    expect(normaliseConversation(value)).toEqual(expected);
  });
});

describe('normaliseQuizzes', () => {
  const abcd = { kind: 'mcq', prompt: 'Pick', options: ['A', 'B', 'C', 'D'] };
  it.each([
    ['letter b', { answer: 'b' }, 'B'],
    ['4 of four options is the last', { answer: '4' }, 'D'],
    ['1 is zero-based', { answer: '1' }, 'B'],
    ['integer 0', { answer: 0 }, 'A'],
    ['quoted text with a full stop', { answer: ' "c." ' }, 'C'],
    ['E matches nothing', { answer: 'E' }, null],
    ['7 matches nothing', { answer: 7 }, null],
  ])('an mcq answered %s', (_name, extra, expected) => {
    const out = normaliseQuizzes([{ ...abcd, ...extra }]);
    expect(out.length === 0 ? null : out[0]!.answer).toBe(expected);
  });

  it('takes an answer from an option marked correct', () => {
    const out = normaliseQuizzes({ questions: [{ question: 'Q', choices: [{ text: 'x' }, { label: 'y', isCorrect: true }, { value: 'z' }] }] });
    expect(out).toEqual([{ kind: 'mcq', prompt: 'Q', answer: 'y', options: ['x', 'y', 'z'] }]);
  });

  it('drops duplicate and empty options, then needs three', () => {
    expect(normaliseQuizzes([{ kind: 'mcq', prompt: 'P', options: ['a', 'a', ' ', 'b'], answer: 'a' }])).toEqual([]);
    expect(normaliseQuizzes([{ kind: 'multiple choice', prompt: 'P', options: ['a', 'b'], answer: 'a' }])).toEqual([]);
    expect(normaliseQuizzes([{ type: 'single-choice', stem: 'P', options: [' a', 'a', 'b', 'c'], correct: 'c' }]))
      .toEqual([{ kind: 'mcq', prompt: 'P', answer: 'c', options: ['a', 'b', 'c'] }]);
  });

  it.each([
    ['options True/False without a kind', { prompt: 'Sky is blue', options: ['True', 'False'], answer: 'True' }, { kind: 'truefalse', answer: 'true' }],
    ['a boolean answer', { q: 'Water is wet', answer: false }, { kind: 'truefalse', answer: 'false' }],
    ['an unknown kind falls back to the answer', { kind: 'T/F', prompt: 'P', answer: 'TRUE' }, { kind: 'truefalse', answer: 'true' }],
    ['kind tf', { kind: 't_f', prompt: 'P', answer: 'true', options: ['a', 'b', 'c'] }, { kind: 'truefalse', answer: 'true' }],
    ['kind yes-no with a text answer', { kind: 'yes-no', prompt: 'P', answer: ' False ' }, { kind: 'truefalse', answer: 'false' }],
    ['kind boolean without a truth value', { kind: 'boolean', prompt: 'P', answer: 'yes' }, null],
    ['cloze by underscores', { prompt: 'A __ tree', options: ['B', 'C', 'D'], answer: 'B' }, { kind: 'cloze', answer: 'B' }],
    ['cloze by [ Blank ]', { prompt: 'A [ Blank ] tree', options: ['B', 'C', 'D'], answer: 'c' }, { kind: 'cloze', answer: 'C' }],
    ['no kind, one option', { prompt: 'P', options: ['x'], answer: 'x' }, null],
    ['no prompt', { options: ['a', 'b', 'c'], answer: 'a' }, null],
  ])('%s', (_name, entry, expected) => {
    const out = normaliseQuizzes([entry]);
    if (expected === null) expect(out).toEqual([]);
    else expect(out[0]).toMatchObject(expected);
  });

  it('keeps the explanation and leaves options off true/false quizzes', () => {
    expect(normaliseQuizzes([{ prompt: 'P', answer: true, why: 'Because', options: ['True', 'False'] }]))
      .toEqual([{ kind: 'truefalse', prompt: 'P', answer: 'true', explanation: 'Because' }]);
  });

  it('reads anything else as no quizzes', () => {
    expect(normaliseQuizzes('quiz')).toEqual([]);
    expect(normaliseQuizzes({ quizzes: 'x' })).toEqual([]);
    expect(normaliseQuizzes([1, null, 'q'])).toEqual([]);
  });
});

describe('numberQuizzes', () => {
  it('numbers from the start and names the page', () => {
    const drafts = normaliseQuizzes([{ prompt: 'a', answer: true }, { prompt: 'b', answer: false }]);
    expect(numberQuizzes(drafts, 'n_0007_abcd', 3).map((q) => [q.id, q.nodeId])).toEqual([
      ['n_0007_abcd_q3', 'n_0007_abcd'],
      ['n_0007_abcd_q4', 'n_0007_abcd'],
    ]);
    expect(numberQuizzes(drafts, 'p')[0]!.id).toBe('p_q0');
  });
});
