import { describe, expect, it } from 'vitest';
import { canDrop, dropMove, entryIdOfKey, type DropPosition } from './dropRules';
import type { NavEntry } from './navList';

// g1 holds a; b is at the top; g2 holds c.
const navList: NavEntry[] = [
  { id: 'g1', type: 'group', title: 'One' },
  { id: 'a', type: 'connectedBlock', parentId: 'g1' },
  { id: 'b', type: 'connectedBlock', parentId: null },
  { id: 'g2', type: 'group', title: 'Two', parentId: null },
  { id: 'c', type: 'connectedBlock', parentId: 'g2' },
];

describe('drop rules', () => {
  it.each<[string, string, string, DropPosition, ReturnType<typeof dropMove>]>([
    ['list into a group joins it right after the group', 'b', 'g1', 'inside', ['b', 'g1', 'g1']],
    ['list after a list in a group joins that group', 'b', 'c', 'after', ['b', 'g2', 'c']],
    ['list after a top-level list stays at the top', 'a', 'b', 'after', ['a', undefined, 'b']],
    ['list after a group goes to the top level', 'a', 'g2', 'after', ['a', undefined, 'g2']],
    ['list before the first node goes to the front', 'c', 'g1', 'before', ['c', undefined, undefined]],
    ['list inside another list is refused', 'b', 'a', 'inside', null],
    ['list inside a top-level list is refused', 'a', 'b', 'inside', null],
    ['group after a top-level group', 'g1', 'g2', 'after', ['g1', undefined, 'g2']],
    ['group after a top-level list', 'g2', 'b', 'after', ['g2', undefined, 'b']],
    ['group before the first node', 'g2', 'g1', 'before', ['g2', undefined, undefined]],
    ['group inside a group is refused', 'g1', 'g2', 'inside', null],
    ['group inside a list is refused', 'g1', 'b', 'inside', null],
    ['group beside a list inside a group is refused', 'g2', 'a', 'after', null],
    ['unknown dragged entry is refused', 'zz', 'b', 'after', null],
    ['unknown target is refused', 'b', 'zz', 'after', null],
  ])('%s', (_name, dragId, targetId, position, move) => {
    expect(dropMove(navList, dragId, targetId, position)).toEqual(move);
    expect(canDrop(navList, dragId, targetId, position)).toBe(move !== null);
  });

  it('reads entry ids from tree keys', () => {
    expect(entryIdOfKey('/connected/abc123')).toBe('abc123');
    expect(entryIdOfKey('R-lx1abc')).toBe('R-lx1abc');
  });
});
