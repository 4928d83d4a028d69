import { describe, expect, it } from 'vitest';
import { arrangeMenu, type ReadItem } from './menu';

// The item ids the whiteboard's menu holds with shapes selected, in its own order.
const RECORDED = [
  'cut', 'copy', 'paste', 'copyAsPng', 'copyAsSvg', 'copyText', 'copyStyles', 'pasteStyles', 'addToLibrary', 'sendBackward', 'bringForward',
  'sendToBack', 'bringToFront', 'flipHorizontal', 'flipVertical', 'toggleLinearEditor', 'hyperlink', 'copyElementLink', 'duplicateSelection',
  'toggleElementLock', 'deleteSelectedElements', 'gridMode', 'zenMode', 'viewMode', 'stats', 'somethingNew', 'group',
];
const items = (ids: string[]): ReadItem[] => ids.map((id) => ({ id, label: id, run: () => {} }));

const shape = (m: ReturnType<typeof arrangeMenu>) =>
  m.map((e) => (e.kind === 'separator' ? '---' : e.kind === 'group' ? `${e.group}[${e.items.map((i) => i.id).join(',')}]` : `${e.item.id}${e.danger ? '!' : ''}`));

describe('the drawing context menu', () => {
  it('groups and orders the recorded items, without "addToLibrary", deleting last', () => {
    expect(shape(arrangeMenu(items(RECORDED)))).toEqual([
      'cut',
      'copy',
      'paste',
      'duplicateSelection',
      'toggleLinearEditor',
      'arrange[sendBackward,bringForward,sendToBack,bringToFront,flipHorizontal,flipVertical]',
      'group',
      'style[copyStyles,pasteStyles]',
      'copyAs[copyAsPng,copyAsSvg,copyText]',
      'link[hyperlink,copyElementLink]',
      'view[gridMode,zenMode,viewMode,stats]',
      'toggleElementLock',
      'somethingNew',
      '---',
      'deleteSelectedElements!',
    ]);
  });

  it('shows a group of one as its item and leaves out empty groups', () => {
    expect(shape(arrangeMenu(items(['paste', 'gridMode', 'selectAll'])))).toEqual(['paste', 'selectAll', 'gridMode']);
  });
});
