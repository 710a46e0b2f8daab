import { describe, expect, it } from 'vitest';
import {
  completeNavListWith,
  moveNavEntry,
  renameNavGroup,
  ungroupNavEntries,
  type NavEntry,
} from './navList';

const group = (id: string, title = id, parentId?: string): NavEntry =>
  parentId ? { id, type: 'group', title, parentId } : { id, type: 'group', title };
const list = (id: string, parentId?: string): NavEntry =>
  parentId ? { id, type: 'connectedBlock', parentId } : { id, type: 'connectedBlock' };

describe('completeNavListWith', () => {
  it.each<[string, NavEntry[] | undefined, string[], NavEntry[]]>([
    ['absent list, no lists', undefined, [], []],
    ['absent list takes every list in order', undefined, ['a', 'b'], [list('a'), list('b')]],
    [
      'lists already placed stay where they are',
      [group('g'), list('b', 'g')],
      ['a', 'b', 'c'],
      [group('g'), list('b', 'g'), list('a'), list('c')],
    ],
    ['entries of disconnected lists are kept', [list('gone'), list('a')], ['a'], [list('gone'), list('a')]],
    ['a list id listed twice is appended once', [], ['a', 'a'], [list('a')]],
  ])('%s', (_name, navList, blockIds, expected) => {
    const before = navList && structuredClone(navList);
    const result = completeNavListWith(navList, blockIds);
    expect(result).toEqual(expected);
    expect(navList).toEqual(before);
    if (navList) expect(result).not.toBe(navList);
  });
});

describe('moveNavEntry', () => {
  const start = [group('g1'), list('a', 'g1'), list('b'), group('g2'), list('c', 'g2')];
  it.each<
    [string, string, string | undefined, string | undefined, string[], Record<string, string | undefined>]
  >([
    ['into a group, as its first list', 'b', 'g1', 'g1', ['g1', 'b', 'a', 'g2', 'c'], { b: 'g1' }],
    ['after the last list of a group', 'b', 'g2', 'c', ['g1', 'a', 'g2', 'c', 'b'], { b: 'g2' }],
    [
      'out of a group, after a top-level list',
      'a',
      undefined,
      'b',
      ['g1', 'b', 'a', 'g2', 'c'],
      { a: undefined },
    ],
    [
      'to the front when the entry to follow is absent',
      'c',
      undefined,
      undefined,
      ['c', 'g1', 'a', 'b', 'g2'],
      { c: undefined },
    ],
    [
      'to the front when the entry to follow is unknown',
      'b',
      undefined,
      'nope',
      ['b', 'g1', 'a', 'g2', 'c'],
      { b: undefined },
    ],
    [
      'a group after another group, its lists staying put',
      'g1',
      undefined,
      'g2',
      ['a', 'b', 'g2', 'g1', 'c'],
      { g1: undefined },
    ],
  ])('%s', (_name, id, parentId, afterId, order, parents) => {
    const moved = moveNavEntry(start, id, parentId, afterId)!;
    expect(moved.map((e) => e.id)).toEqual(order);
    for (const [entryId, parent] of Object.entries(parents)) {
      const entry = moved.find((e) => e.id === entryId)!;
      expect(entry.parentId).toBe(parent);
      if (parent === undefined) expect('parentId' in entry).toBe(false);
    }
    expect(moved.find((e) => e.id === 'g1')!.title).toBe('g1');
    expect(start.map((e) => e.id)).toEqual(['g1', 'a', 'b', 'g2', 'c']);
  });

  it('answers null for an entry that is not in the list', () => {
    expect(moveNavEntry(start, 'ghost', 'g1', 'g1')).toBeNull();
  });
});

describe('renameNavGroup and ungroupNavEntries', () => {
  const start = [list('x'), group('g', 'Old'), list('a', 'g'), list('y'), list('b', 'g')];

  it('renames only a group entry', () => {
    expect(renameNavGroup(start, 'g', 'New')![1]).toEqual(group('g', 'New'));
    expect(renameNavGroup(start, 'x', 'New')).toBeNull();
    expect(renameNavGroup(start, 'missing', 'New')).toBeNull();
    expect(start[1].title).toBe('Old');
  });

  it('ungrouping drops the group and lifts its lists in place', () => {
    expect(ungroupNavEntries(start, 'g')).toEqual([list('x'), list('a'), list('y'), list('b')]);
  });
});
