// The whiteboard's context menu, read from its own and shown as the program's: grouped, ordered,
// without "addToLibrary", deleting last as a dangerous item.

export type ReadItem = { id: string; label: string; shortcut?: string; checked?: boolean; run: () => void };

export type MenuEntry =
  | { kind: 'item'; item: ReadItem; danger?: boolean }
  | { kind: 'group'; group: GroupName; items: ReadItem[] }
  | { kind: 'separator' };

export const GROUPS = {
  arrange: ['sendBackward', 'bringForward', 'sendToBack', 'bringToFront', 'flipHorizontal', 'flipVertical'],
  group: ['group', 'ungroup', 'autoResize', 'unbindText', 'bindText', 'wrapTextInContainer', 'selectAllElementsInFrame', 'removeAllElementsFromFrame', 'wrapSelectionInFrame'],
  style: ['copyStyles', 'pasteStyles'],
  copyAs: ['copyAsPng', 'copyAsSvg', 'copyText'],
  link: ['hyperlink', 'copyElementLink'],
  view: ['gridMode', 'objectsSnapMode', 'zenMode', 'viewMode', 'stats'],
} as const;
export type GroupName = keyof typeof GROUPS;

const FIRST = ['cut', 'copy', 'paste', 'selectAll', 'duplicateSelection', 'cropEditor', 'toggleLinearEditor'];
const AFTER_GROUPS = ['unlockAllElements', 'toggleElementLock'];
const groupOf = new Map<string, GroupName>(Object.entries(GROUPS).flatMap(([g, ids]) => ids.map((id) => [id, g as GroupName] as const)));

export function arrangeMenu(items: readonly ReadItem[]): MenuEntry[] {
  const usable = items.filter((i) => i.id !== 'addToLibrary');
  const byId = new Map(usable.map((i) => [i.id, i]));
  const out: MenuEntry[] = [];
  for (const id of FIRST) {
    const item = byId.get(id);
    if (item) out.push({ kind: 'item', item });
  }
  for (const group of Object.keys(GROUPS) as GroupName[]) {
    const members = usable.filter((i) => groupOf.get(i.id) === group);
    if (members.length === 1) out.push({ kind: 'item', item: members[0]! });
    else if (members.length > 1) out.push({ kind: 'group', group, items: members });
  }
  for (const id of AFTER_GROUPS) {
    const item = byId.get(id);
    if (item) out.push({ kind: 'item', item });
  }
  const placed = new Set([...FIRST, ...AFTER_GROUPS, ...groupOf.keys(), 'deleteSelectedElements']);
  for (const item of usable) if (!placed.has(item.id)) out.push({ kind: 'item', item });
  const del = byId.get('deleteSelectedElements');
  if (del) out.push({ kind: 'separator' }, { kind: 'item', item: del, danger: true });
  return out;
}
