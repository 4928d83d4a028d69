import { describe, expect, it } from 'vitest';
import { webAddressOf, webSearchAddress, webTabTitle } from './webAddress';

describe('web addresses in the new-tab menu', () => {
  it.each([
    ['example.com/docs?x=1', 'https://example.com/docs?x=1'],
    ['  HTTP://Example.COM  ', 'http://example.com/'],
    ['localhost:5173/#/a', 'https://localhost:5173/#/a'],
    ['sub.my-site.org:8080', 'https://sub.my-site.org:8080/'],
    ['https://a.b/c d', null],
    ['plan notes', null],
    ['readme', null],
    ['notes.md', 'https://notes.md/'],
    ['v1.2', null],
    ['example.com:port', null],
    ['ftp://example.com', null],
    ['https://', null],
  ])('%j opens %j', (query, address) => {
    expect(webAddressOf(query)).toBe(address);
  });

  it('searches the trimmed words and titles a tab by its page, its search or its host', () => {
    const search = webSearchAddress('  résumé tips ');
    expect(search).toBe('https://www.google.com/search?q=r%C3%A9sum%C3%A9%20tips');
    expect(webTabTitle(search, '')).toBe('résumé tips');
    expect(webTabTitle('https://www.example.com/a', '')).toBe('example.com');
    expect(webTabTitle('https://www.example.com/a', 'Example')).toBe('Example');
  });
});
