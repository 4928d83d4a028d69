import { describe, expect, it } from 'vitest';
import { EditorSelection, EditorState, type TransactionSpec } from '@codemirror/state';
import { liveMarkdownLanguage } from './grammar';
import { formatCommand, type FormatCommand } from './format';
import { endListOrQuote, indentListItem, renumberAfterEdits } from './lists';

/** A state from text where "|" marks the caret, or "[" and "]" the selection. */
function state(marked: string): EditorState {
  const caret = marked.indexOf('|');
  let doc: string;
  let selection: EditorSelection;
  if (caret >= 0) {
    doc = marked.slice(0, caret) + marked.slice(caret + 1);
    selection = EditorSelection.single(caret);
  } else {
    const a = marked.indexOf('[');
    const b = marked.indexOf(']', a);
    doc = marked.slice(0, a) + marked.slice(a + 1, b) + marked.slice(b + 1);
    selection = EditorSelection.single(a, b - 1);
  }
  return EditorState.create({ doc, selection, extensions: [liveMarkdownLanguage(), renumberAfterEdits] });
}

function show(s: EditorState): string {
  const { from, to } = s.selection.main;
  const d = s.doc.toString();
  return from === to ? d.slice(0, from) + '|' + d.slice(from) : d.slice(0, from) + '[' + d.slice(from, to) + ']' + d.slice(to);
}

function apply(s: EditorState, change: TransactionSpec | null): EditorState {
  expect(change).not.toBeNull();
  return s.update(change!).state;
}

const run = (marked: string, command: FormatCommand) => show(apply(state(marked), formatCommand(state(marked), command)));

describe('inline marks', () => {
  it.each<[string, FormatCommand, string]>([
    ['say hel|lo now', '**', 'say **hel|lo** now'],
    ['say **hel|lo** now', '**', 'say hel|lo now'],
    ['say [hello] now', '*', 'say *[hello]* now'],
    ['say *[hello]* now', '*', 'say [hello] now'],
    ['say **[hello]** now', '*', 'say ***[hello]*** now'],
    ['say ***[hello]*** now', '*', 'say **[hello]** now'],
    ['say [ hello ] now', '~~', 'say  ~~[hello]~~  now'],
    ['say [==hello==] now', '==', 'say [hello] now'],
    ['a `b|` c', '`', 'a b| c'],
    ['x | y', '**', 'x **|** y'],
    ['中文|字', '**', '中文**|**字'],
    ['[x^2]', '$', '$[x^2]$'],
  ])('%j with %s gives %j', (before, command, after) => {
    expect(run(before, command)).toBe(after);
  });

  it('applies per line after list, heading and quote prefixes, removing only when every line is wrapped', () => {
    expect(run('- [one\n## two\n> three]', '**')).toBe('- [**one**\n## **two**\n> **three**]');
    expect(run('- [**one**\n## **two**]', '**')).toBe('- [one\n## two]');
    expect(run('[**one**\ntwo]', '**')).toBe('[**one**\n**two**]');
  });
});

describe('links', () => {
  it.each([
    ['see |', 'see [|](url)'],
    ['see [https://e.com/x]', 'see [|](https://e.com/x)'],
    ['see [the docs]', 'see [the docs]([url])'],
  ])('%j gives %j', (before, after) => expect(run(before, 'link')).toBe(after));
});

describe('block commands', () => {
  it.each<[string, FormatCommand, string]>([
    ['tit|le', 'h2', '## tit|le'],
    ['## tit|le', 'h2', 'tit|le'],
    ['### tit|le', 'h1', '# tit|le'],
    ['# tit|le', 'paragraph', 'tit|le'],
    ['> tit|le', 'h3', '> ### tit|le'],
    ['[a\nb]', 'quote', '> [a\n> b]'],
    ['[> a\n> b]', 'quote', '[a\nb]'],
    ['[a\n1. b]', 'ul', '- [a\n- b]'],
    ['[a\nb\nc]', 'ol', '1. [a\n2. b\n3. c]'],
    ['[- a\n- b]', 'ul', '[a\nb]'],
    ['a|', 'task', '- [ ] a|'],
    ['[a\nb]', 'codeblock', '```\na\nb|\n```'],
    ['```\na|\n```', 'codeblock', 'a|'],
    ['[x^2]', 'mathblock', '$$\nx^2|\n$$'],
    ['$$\nx|\n$$', 'mathblock', 'x|'],
    ['[a\nb]', 'callout', '> [!note]\n> a\n> b|'],
    ['> [!note]\n> a|\n> b', 'callout', 'a|\nb'],
    ['Details|', 'toggle', '> [!toggle]- Details|'],
    ['[a\nb]', 'toggle', '> [!toggle]-\n> a\n> b|'],
    ['text|', 'divider', 'text\n\n---|'],
    ['a\n|\nb', 'divider', 'a\n\n---|\n\nb'],
    ['|', 'table', '| Column | Column |\n|---|---|\n| | |  |'],
  ])('%j with %s gives %j', (before, command, after) => {
    expect(run(before, command)).toBe(after);
  });
});

describe('lists and quotes', () => {
  it.each([
    ['- a\n- |', '- a\n\n|'],
    ['- a\n- [ ] |', '- a\n\n|'],
    ['- |', '|'],
    ['> a\n>|', '> a\n\n|'],
    ['>|', '|'],
  ])('Enter on %j ends the list or quote: %j', (before, after) => {
    expect(show(apply(state(before), endListOrQuote(state(before))))).toBe(after);
  });

  it.each(['- a|', '```\n- |\n```', '> a|'])('Enter on %j is left to the default', (before) => {
    expect(endListOrQuote(state(before))).toBeNull();
  });

  it('indents the third item of a numbered list as a nested item numbered 1 and renumbers the outer list', () => {
    const s = state('1. a\n2. b\n3. c|\n4. d');
    expect(show(apply(s, indentListItem(s, 1)))).toBe('1. a\n2. b\n   1. c|\n3. d');
  });

  it('indents an item with its children to the previous item’s content column, and outdents it back', () => {
    const s = state('- a\n- b|\n  - c\n- d');
    const indented = apply(s, indentListItem(s, 1));
    expect(indented.doc.toString()).toBe('- a\n  - b\n    - c\n- d');
    expect(apply(indented, indentListItem(indented, -1)).doc.toString()).toBe('- a\n- b\n  - c\n- d');
  });

  it('does not indent the first item of a list', () => {
    expect(indentListItem(state('- a|\n- b'), 1)).toBeNull();
  });

  it('renumbers ordered lists after typed edits that add or remove lines', () => {
    let s = state('1. a\n2. b|\n3. c');
    s = s.update({ changes: { from: 9, insert: '\n5. x' }, userEvent: 'input' }).state;
    expect(s.doc.toString()).toBe('1. a\n2. b\n3. x\n4. c');
    s = s.update({ changes: { from: 4, to: 9 }, userEvent: 'delete' }).state;
    expect(s.doc.toString()).toBe('1. a\n2. x\n3. c');
    // Edits within one line leave numbers as typed.
    s = s.update({ changes: { from: 5, to: 6, insert: '7' }, userEvent: 'input' }).state;
    expect(s.doc.toString()).toBe('1. a\n7. x\n3. c');
  });
});
