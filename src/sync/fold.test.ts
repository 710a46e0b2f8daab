import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  foldBlockAction,
  foldBlockActions,
  foldPageAction,
  foldPageActions,
  switchBlockActionTarget,
  switchPageActionTarget,
} from './fold';
import { deepFreeze } from '../../tests/support/testUtil';
import {
  type Action,
  ActionTargetType as T,
  ActionType as A,
  type EntryMap,
  SyncStatus,
  type LocalEntry,
} from './types';

const act = (id: string, targetType: T, type: A, targetId: string, params: unknown[]): Action =>
  deepFreeze({ id, createTime: 0, targetId, targetType, type, params, status: SyncStatus.QUEUED });

const blockCreate = (id: string, ...blocks: object[]) =>
  act(id, T.CONNECTED_BLOCK, A.CREATE, 'none', [blocks]);
const blockUpdate = (id: string, blockId: string, patch: object) =>
  act(id, T.CONNECTED_BLOCK, A.UPDATE, blockId, [blockId, patch]);
const blockDelete = (id: string, blockId: string) => act(id, T.CONNECTED_BLOCK, A.DELETE, blockId, [blockId]);
const blockFetch = (id: string) => act(id, T.CONNECTED_BLOCK, A.FETCH, 'none', []);
const pageCreate = (id: string, pageId: string, properties: object) =>
  act(id, T.NOTION_PAGE, A.CREATE, pageId, ['db', 'ws', { id: pageId, properties }]);
const pageUpdate = (id: string, pageId: string, properties: object) =>
  act(id, T.NOTION_PAGE, A.UPDATE, pageId, ['db', 'ws', pageId, { properties }]);
const pageDelete = (id: string, pageId: string) =>
  act(id, T.NOTION_PAGE, A.DELETE, pageId, ['db', 'ws', pageId]);

type Entries = EntryMap<LocalEntry<any>>;

describe('folding list actions', () => {
  const cases: Array<[string, Entries, Action, Entries]> = [
    [
      'fetch leaves the map',
      { x: { type: A.UPDATE, data: { _id: 'x' }, actions: ['1'] } },
      blockFetch('f'),
      { x: { type: A.UPDATE, data: { _id: 'x' }, actions: ['1'] } },
    ],
    ['an item action leaves the map', {}, pageUpdate('p', 'x', {}), {}],
    [
      'create makes one entry per block, the later of two ids wins',
      { b1: { type: A.UPDATE, data: { _id: 'old' }, actions: ['0'] } },
      blockCreate(
        'c',
        { blockId: 'b1', _id: 'R-1', v: 1 },
        { blockId: 'b2' },
        { blockId: 'b1', _id: 'R-1', v: 2 },
      ),
      {
        b1: { type: A.CREATE, data: { blockId: 'b1', _id: 'R-1', v: 2 }, actions: ['c'] },
        b2: { type: A.CREATE, data: { blockId: 'b2' }, actions: ['c'] },
      },
    ],
    [
      'update without entry starts from the block id',
      {},
      blockUpdate('u', 'b1', { config: { a: 1 } }),
      { b1: { type: A.UPDATE, data: { _id: 'b1', config: { a: 1 } }, actions: ['u'] } },
    ],
    [
      'update of a created list stays a create carrying the change',
      { b1: { type: A.CREATE, data: { blockId: 'b1', _id: 'R-1', config: { a: 1, b: 1 } }, actions: ['c'] } },
      blockUpdate('u', 'b1', { config: { a: 2 } }),
      {
        b1: {
          type: A.CREATE,
          data: { _id: 'R-1', blockId: 'b1', config: { a: 2, b: 1 } },
          actions: ['c', 'u'],
        },
      },
    ],
    [
      'update after delete is ignored',
      { b1: { type: A.DELETE, data: { blockId: 'b1' }, actions: ['d'] } },
      blockUpdate('u', 'b1', { x: 1 }),
      { b1: { type: A.DELETE, data: { blockId: 'b1' }, actions: ['d'] } },
    ],
    [
      'delete of a created list lists both actions',
      { b1: { type: A.CREATE, data: { blockId: 'b1' }, actions: ['c'] } },
      blockDelete('d', 'b1'),
      { b1: { type: A.DELETE, data: { blockId: 'b1' }, actions: ['c', 'd'] } },
    ],
  ];
  it.each(cases)('%s', (_n, entries, action, expected) => {
    const frozen = deepFreeze(structuredClone(entries));
    const out = foldBlockAction(frozen, action);
    expect(out).toStrictEqual(expected);
    expect(out).not.toBe(frozen);
  });
});

describe('folding item actions', () => {
  const cases: Array<[string, Entries, Action, Entries]> = [
    [
      'create makes an entry under the local id',
      {},
      pageCreate('c', 'R-1', { Name: { title: [] } }),
      { 'R-1': { type: A.CREATE, data: { id: 'R-1', properties: { Name: { title: [] } } }, actions: ['c'] } },
    ],
    [
      'update merges with the item rules',
      {
        p: {
          type: A.UPDATE,
          data: { id: 'p', properties: { T: { multi_select: [1, 2] }, D: { checkbox: false } } },
          actions: ['1'],
        },
      },
      pageUpdate('u', 'p', { T: { multi_select: [3] } }),
      {
        p: {
          type: A.UPDATE,
          data: { id: 'p', properties: { T: { multi_select: [3] }, D: { checkbox: false } } },
          actions: ['1', 'u'],
        },
      },
    ],
    [
      'delete replaces data with the id',
      { p: { type: A.UPDATE, data: { id: 'p', properties: {} }, actions: ['1'] } },
      pageDelete('d', 'p'),
      { p: { type: A.DELETE, data: { id: 'p' }, actions: ['1', 'd'] } },
    ],
    ['a list action leaves the map', {}, blockDelete('d', 'p'), {}],
  ];
  it.each(cases)('%s', (_n, entries, action, expected) => {
    const frozen = deepFreeze(structuredClone(entries));
    expect(foldPageAction(frozen, action)).toStrictEqual(expected);
  });

  it('folds a sequence, skipping ids without a record', () => {
    const map = deepFreeze({
      c: pageCreate('c', 'R-1', { Done: { checkbox: false } }),
      u: pageUpdate('u', 'R-1', { Done: { checkbox: true } }),
      u2: pageUpdate('u2', 'q', { Done: { checkbox: true } }),
    });
    expect(foldPageActions(['c', 'gone', 'u', 'u2'], map)).toStrictEqual({
      'R-1': {
        type: A.CREATE,
        data: { id: 'R-1', properties: { Done: { checkbox: true } } },
        actions: ['c', 'u'],
      },
      q: { type: A.UPDATE, data: { id: 'q', properties: { Done: { checkbox: true } } }, actions: ['u2'] },
    });
    expect(foldBlockActions(['c', 'u'], map)).toStrictEqual({});
    expect(foldBlockActions(['x', 'y'], { y: blockDelete('y', 'b') })).toStrictEqual({
      b: { type: A.DELETE, data: { blockId: 'b' }, actions: ['y'] },
    });
  });
});

describe('switching targets', () => {
  beforeEach(() => vi.spyOn(console, 'log').mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it('rewrites only updates and deletes of its own target type', () => {
    const map = deepFreeze({
      c: pageCreate('c', 'R-1', {}),
      u: pageUpdate('u', 'R-1', { D: { checkbox: true } }),
      d: pageDelete('d', 'R-1'),
      lu: blockUpdate('lu', 'R-1', {}),
    });
    const out = switchPageActionTarget(['c', 'u', 'd', 'lu', 'missing'], map, 'remote');
    expect(out.c).toBe(map.c);
    expect(out.lu).toBe(map.lu);
    expect(out.u).toStrictEqual({
      ...map.u,
      targetId: 'remote',
      params: ['db', 'ws', 'remote', { properties: { D: { checkbox: true } } }],
    });
    expect(out.d.params).toStrictEqual(['db', 'ws', 'remote']);
    expect(out.missing).toBeUndefined();
    expect(console.log).toHaveBeenCalledWith(['c', 'u', 'd', 'lu', 'missing']);
    expect(console.log).toHaveBeenCalledWith('replaced', out.u);

    const blocks = switchBlockActionTarget(['lu', 'u'], map, 'b2');
    expect(blocks.lu.params).toStrictEqual(['b2', {}]);
    expect(blocks.lu.targetId).toBe('b2');
    expect(blocks.u).toBe(map.u);
  });
});
