// Where a dragged node of the navigation tree may land, and the move a drop makes.
import type { NavEntry } from './navList';

/** Where the drop lands relative to the target node. */
export type DropPosition = 'before' | 'inside' | 'after';

/** The move that `changeNavPosition` makes: entry id, new parent id, id of the entry to follow. */
type NavMove = [entryId: string, parentId: string | undefined, afterId: string | undefined];

/** The entry id a tree key names: a group's id, or the last path segment of a list's key. */
export function entryIdOfKey(key: string): string {
  const slash = key.lastIndexOf('/');
  return slash < 0 ? key : key.slice(slash + 1);
}

function find(list: readonly NavEntry[], id: string): NavEntry | undefined {
  return list.find((e) => e.id === id);
}

/** Groups go beside top-level nodes only; lists go anywhere but inside another list. */
export function canDrop(
  list: readonly NavEntry[],
  dragId: string,
  targetId: string,
  position: DropPosition,
): boolean {
  const dragged = find(list, dragId);
  const target = find(list, targetId);
  if (!dragged || !target || dragId === targetId) return false;
  if (dragged.type === 'group') return position !== 'inside' && !target.parentId;
  if (position === 'inside') return target.type === 'group';
  return true;
}

/** The move a drop makes, or null when the rules refuse it. */
export function dropMove(
  list: readonly NavEntry[],
  dragId: string,
  targetId: string,
  position: DropPosition,
): NavMove | null {
  if (!canDrop(list, dragId, targetId, position)) return null;
  const target = find(list, targetId)!;
  switch (position) {
    case 'inside':
      return [dragId, target.id, target.id];
    case 'after':
      return [dragId, target.parentId || undefined, target.id];
    case 'before':
      return [dragId, undefined, undefined];
  }
}
