import { describe, expect, it } from 'vitest';
import { buildNavTree, type NavBlock, type NavDatabase, type NavTreeInputs } from './navTreeModel';
import type { NavEntry } from './navList';

const db = (id: string, title: string, icon?: unknown): NavDatabase => ({
  id: `${id.slice(0, 4)}-${id.slice(4)}`,
  title: [{ plain_text: title.slice(0, 2) }, { plain_text: title.slice(2) }],
  icon,
});
const emoji = { type: 'emoji', emoji: '✅' };
const databaseInfoMap = {
  aaaa01: db('aaaa01', 'Alpha', emoji),
  bbbb02: db('bbbb02', 'Beta'),
  cccc03: db('cccc03', 'Gamma'),
};
const blockMap: Record<string, NavBlock> = {
  aaaa01: { config: { display: { title: { content: 'Chores' }, theme: { color: 'green' } } } },
  bbbb02: { config: { display: { title: { content: '' } } } },
  cccc03: {},
};
const blockIdList = ['aaaa01', 'bbbb02', 'cccc03'];

const inputs = (navList: NavEntry[], more: Partial<NavTreeInputs> = {}): NavTreeInputs => ({
  navList,
  blockIdList,
  blockMap,
  databaseInfoMap,
  ...more,
});

/** The tree as text: list ids, groups as "id[children]". */
function shape(tree: ReturnType<typeof buildNavTree>): string[] {
  return tree.map((n) =>
    'type' in n ? `${n.id}[${n.children ? n.children.map((c) => c.id).join(',') : '-'}]` : n.id,
  );
}

describe('buildNavTree', () => {
  it.each<[string, NavTreeInputs, string[]]>([
    [
      'empty navigation list: every list with info, in list order',
      inputs([]),
      ['aaaa01', 'bbbb02', 'cccc03'],
    ],
    ['no database info yet: empty tree', inputs([], { databaseInfoMap: {} }), []],
    [
      'group with lists, and a newly connected list at the end',
      inputs([
        { id: 'bbbb02', type: 'connectedBlock' },
        { id: 'g', type: 'group', title: 'Home' },
        { id: 'aaaa01', type: 'connectedBlock', parentId: 'g' },
      ]),
      ['bbbb02', 'g[aaaa01]', 'cccc03'],
    ],
    [
      'group entries before their lists, interleaved with top-level lists',
      inputs([
        { id: 'g', type: 'group', title: 'Home' },
        { id: 'cccc03', type: 'connectedBlock' },
        { id: 'bbbb02', type: 'connectedBlock', parentId: 'g' },
        { id: 'aaaa01', type: 'connectedBlock', parentId: 'g' },
      ]),
      ['g[bbbb02,aaaa01]', 'cccc03'],
    ],
    [
      'a parent given as null or empty means the top level',
      inputs([
        { id: 'cccc03', type: 'connectedBlock', parentId: null },
        { id: 'g', type: 'group', title: 'Home', parentId: '' },
        { id: 'aaaa01', type: 'connectedBlock', parentId: 'g' },
      ]),
      ['cccc03', 'g[aaaa01]', 'bbbb02'],
    ],
    [
      'group that nobody names as parent has no children',
      inputs([{ id: 'g', type: 'group', title: 'Empty' }]),
      ['g[-]', 'aaaa01', 'bbbb02', 'cccc03'],
    ],
    [
      'list under a group that no longer exists shows at the end',
      inputs([
        { id: 'aaaa01', type: 'connectedBlock', parentId: 'gone' },
        { id: 'cccc03', type: 'connectedBlock' },
      ]),
      ['cccc03', 'bbbb02', 'aaaa01'],
    ],
    [
      'group stored with a parent is hidden and its lists go to the end',
      inputs([
        { id: 'g', type: 'group', title: 'Nested', parentId: 'other' },
        { id: 'bbbb02', type: 'connectedBlock', parentId: 'g' },
      ]),
      ['aaaa01', 'cccc03', 'bbbb02'],
    ],
    [
      'group children whose info is not loaded are skipped',
      inputs([
        { id: 'g', type: 'group', title: 'Home' },
        { id: 'dddd04', type: 'connectedBlock', parentId: 'g' },
      ]),
      ['g[]', 'aaaa01', 'bbbb02', 'cccc03'],
    ],
    [
      'entry of a disconnected list shows while its info is still known; lists without info do not',
      inputs([{ id: 'cccc03', type: 'connectedBlock' }], { blockIdList: ['aaaa01', 'eeee05'] }),
      ['cccc03', 'aaaa01'],
    ],
  ])('%s', (_name, input, expected) => {
    expect(shape(buildNavTree(input))).toEqual(expected);
  });

  it('fills list nodes from the list display and the database', () => {
    const [alpha, beta] = buildNavTree(inputs([]));
    expect(alpha).toEqual({ id: 'aaaa01', title: 'Chores', icon: emoji, color: 'green' });
    expect(beta).toEqual({ id: 'bbbb02', title: 'Beta' });
  });

  it('copies the group fields into its node', () => {
    const [group] = buildNavTree(
      inputs([
        { id: 'g', type: 'group', title: 'Home' },
        { id: 'cccc03', type: 'connectedBlock', parentId: 'g' },
      ]),
    );
    expect(group).toEqual({
      id: 'g',
      type: 'group',
      title: 'Home',
      children: [{ id: 'cccc03', title: 'Gamma' }],
    });
  });
});
