// The navigation list: a flat, ordered list of groups and connected lists. An entry's level is
// its `parentId` (absent or empty: the top level). These functions never change their input.

export type NavEntryType = 'group' | 'connectedBlock';

export interface NavEntry {
  id: string;
  type: NavEntryType;
  title?: string;
  parentId?: string | null;
}

/** A copy of `navList` with an entry appended for every connected list it lacks. */
export function completeNavListWith(
  navList: readonly NavEntry[] | null | undefined,
  blockIdList: readonly string[],
): NavEntry[] {
  const list = [...(navList ?? [])];
  const known = new Set(list.map((e) => e.id));
  for (const id of blockIdList) {
    if (known.has(id)) continue;
    known.add(id);
    list.push({ id, type: 'connectedBlock' });
  }
  return list;
}

function atLevel(entry: NavEntry, parentId: string | undefined): NavEntry {
  const { parentId: _old, ...rest } = entry;
  return parentId ? { ...rest, parentId } : rest;
}

/**
 * Moves the entry `entryId` to the level `parentId`, right after the entry `afterId`, or to the
 * front of the list when there is no such entry. Null when the list has no entry `entryId`.
 */
export function moveNavEntry(
  list: readonly NavEntry[],
  entryId: string,
  parentId: string | undefined,
  afterId: string | undefined,
): NavEntry[] | null {
  const from = list.findIndex((e) => e.id === entryId);
  if (from < 0) return null;
  const rest = list.filter((_, i) => i !== from);
  const after = afterId === undefined ? -1 : rest.findIndex((e) => e.id === afterId);
  rest.splice(after + 1, 0, atLevel(list[from], parentId));
  return rest;
}

/** The list with the group `groupId` renamed; null when there is no such group. */
export function renameNavGroup(list: readonly NavEntry[], groupId: string, title: string): NavEntry[] | null {
  const at = list.findIndex((e) => e.id === groupId && e.type === 'group');
  if (at < 0) return null;
  return list.map((e, i) => (i === at ? { ...e, title } : e));
}

/** The list without the entry `groupId`; the entries it held move to the top level in place. */
export function ungroupNavEntries(list: readonly NavEntry[], groupId: string): NavEntry[] {
  return list
    .filter((e) => e.id !== groupId)
    .map((e) => (e.parentId === groupId ? atLevel(e, undefined) : e));
}
