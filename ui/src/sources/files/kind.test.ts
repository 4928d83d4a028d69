import { describe, expect, it } from 'vitest';
import { fileKind, fileTitle, displayName, imageMediaType, isSavedWebPage, textKindOf, type FileKind } from './kind';
import { CODE_EXTENSION_COUNT, MORE_LANGUAGE_COUNT, languageOfExtension } from './languages';
import { dateName, joinPath, nameForms, sameName } from './names';

describe('fileKind', () => {
  it.each<[string, FileKind]>([
    ['a/b.HTML', 'web'],
    ['page.mhtml', 'web'],
    ['page.MHT', 'web'],
    ['x.htm', 'web'],
    ['notes/Plan.md', 'note'],
    ['Plan.Markdown', 'note'],
    ['sketch.excalidraw', 'drawing'],
    ['subs.srt', 'text'],
    ['a.TXT', 'text'],
    ['x.xml', 'code'],
    ['x.mkd', 'code'],
    ['script.sh', 'code'],
    ['x.svg', 'image'],
    ['photo.JPEG', 'image'],
    ['clip.mov', 'video'],
    ['song.opus', 'audio'],
    ['x.odt', 'word'],
    ['x.docx', 'word'],
    ['book.xlsx', 'sheet'],
    ['deck.pptx', 'slides'],
    ['data.csv', 'csv'],
    ['paper.PDF', 'pdf'],
    ['Makefile', 'other'],
    ['archive.tar.gz', 'other'],
    ['dir.v2/README', 'other'],
    ['trailing.', 'other'],
  ])('%s is %s', (path, kind) => {
    expect(fileKind(path)).toBe(kind);
  });

  it('reads the text kind and the language from the last extension', () => {
    expect(textKindOf('x.mkd')).toEqual({ kind: 'code', language: 'markdown' });
    expect(textKindOf('lib.HPP')).toEqual({ kind: 'code', language: 'cpp' });
    expect(textKindOf('a.md.txt')).toEqual({ kind: 'plain' });
    expect(textKindOf('notes.md')).toEqual({ kind: 'markdown' });
    expect(textKindOf('x.pdf')).toBeNull();
    expect(languageOfExtension('python-repl')).toBeUndefined();
    expect(languageOfExtension('pycon')).toBe('python-repl');
  });

  it('has 254 code extensions and 153 languages beyond the built-in eight', () => {
    expect(CODE_EXTENSION_COUNT).toBe(254);
    expect(MORE_LANGUAGE_COUNT).toBe(153);
  });

  it('types images by extension, anything else as bytes', () => {
    expect(imageMediaType('a/b.JPG')).toBe('image/jpeg');
    expect(imageMediaType('x.svg')).toBe('image/svg+xml');
    expect(imageMediaType('x.tiff')).toBe('application/octet-stream');
  });

  it('tells saved web pages by extension and, for the html format, by place', () => {
    expect(isSavedWebPage('deep/a.mhtml', 'mhtml')).toBe(true);
    expect(isSavedWebPage('Websites/a.html', 'mhtml')).toBe(false);
    expect(isSavedWebPage('Websites/a.html', 'html')).toBe(true);
    expect(isSavedWebPage('Websites/sub/a.html', 'html')).toBe(false);
    expect(isSavedWebPage('a.html', 'html')).toBe(false);
  });

  it('shows names without the drawing and note extensions', () => {
    expect(displayName('d/Plan.excalidraw')).toBe('Plan');
    expect(displayName('d/Plan.md')).toBe('Plan.md');
    expect(fileTitle('d/Plan.MD')).toBe('Plan');
    expect(fileTitle('Plan.excalidraw')).toBe('Plan');
    expect(fileTitle('x.md.txt')).toBe('x.md.txt');
  });
});

describe('names', () => {
  it('gives the composed form, then the decomposed one when it differs', () => {
    expect(nameForms('Résumé.md')).toEqual(['R\u00e9sum\u00e9.md', 'Re\u0301sume\u0301.md']);
    expect(nameForms('Re\u0301sume\u0301.md')).toEqual(['R\u00e9sum\u00e9.md', 'Re\u0301sume\u0301.md']);
    expect(nameForms('plain.md')).toEqual(['plain.md']);
  });

  it('compares names composed, case kept', () => {
    expect(sameName('Re\u0301sume\u0301', 'R\u00e9sum\u00e9')).toBe(true);
    expect(sameName('Plan', 'plan')).toBe(false);
  });

  it.each([
    ['/home/u/Sources', ['Plan'], '/home/u/Sources/Plan'],
    ['/home/u/Sources//', ['a', 'b'], '/home/u/Sources/a/b'],
    ['C:\\Users\\u\\', ['Plan'], 'C:\\Users\\u\\Plan'],
  ])('joins %s with %j', (base, names, joined) => {
    expect(joinPath(base, ...names)).toBe(joined);
  });

  it('writes the date with four, two and two digits', () => {
    expect(dateName(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
  });
});
