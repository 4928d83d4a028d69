import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { ADAPTED_VERSION, boardLang, elementLinkId, isLinkButton, readContextMenu } from './engine';

describe('the whiteboard adapter', () => {
  it('is used with the version its context menu and link editor were read from', () => {
    // Both are the component's own DOM and behaviour, not public API: check them again on an upgrade.
    const installed = JSON.parse(readFileSync('node_modules/@excalidraw/excalidraw/package.json', 'utf8')) as { version: string };
    const pinned = (JSON.parse(readFileSync('package.json', 'utf8')) as { dependencies: Record<string, string> }).dependencies['@excalidraw/excalidraw'];
    expect(installed.version).toBe(ADAPTED_VERSION);
    expect(pinned).toBe(ADAPTED_VERSION);
  });

  it('reads the open context menu of the component', () => {
    document.body.innerHTML = `<div id="r"><ul class="context-menu">
      <li data-testid="copy"><button class="context-menu-item"><div class="context-menu-item__label">Copy</div><kbd class="context-menu-item__shortcut">Ctrl+C</kbd></button></li>
      <hr class="context-menu-item-separator">
      <li data-testid="gridMode"><button class="context-menu-item checkmark"><div class="context-menu-item__label">Toggle grid</div><kbd class="context-menu-item__shortcut"></kbd></button></li>
    </ul></div>`;
    let clicked = '';
    document.querySelectorAll('li').forEach((li) => li.addEventListener('click', () => (clicked = li.dataset.testid!)));
    const items = readContextMenu(document.getElementById('r')!);
    expect(items.map(({ id, label, shortcut, checked }) => ({ id, label, shortcut, checked }))).toEqual([
      { id: 'copy', label: 'Copy', shortcut: 'Ctrl+C', checked: false },
      { id: 'gridMode', label: 'Toggle grid', shortcut: undefined, checked: true },
    ]);
    items[1]!.run();
    expect(clicked).toBe('gridMode');
  });

  it.each([
    ['en', 'en'],
    ['de', 'de-DE'],
    ['zh', 'zh-CN'],
    ['fr', 'en'],
  ])('gives the interface language %s to the component as %s', (lang, code) => {
    expect(boardLang(lang)).toBe(code);
  });

  it('finds the element of an element link', () => {
    expect(elementLinkId('https://excalidraw.com/?element=abc123')).toBe('abc123');
    expect(elementLinkId('https://example.com/page')).toBeNull();
  });
});

describe('the component link button', () => {
  it.each([
    ['<button title="Link - Ctrl+K"><svg></svg></button>', true],
    ['<button title="Lien - ⌘K"></button>', true],
    ['<button title="Copy - Ctrl+C"></button>', false],
    ['<div title="Link - Ctrl+K"></div>', false],
  ])('is told from %s', (html, is) => {
    document.body.innerHTML = html;
    expect(isLinkButton(document.body.querySelector('svg') ?? document.body.firstElementChild)).toBe(is);
  });
});
