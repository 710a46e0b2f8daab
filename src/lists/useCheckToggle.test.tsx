// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { notionStore } from '../notion/notionStore';
import type { NotionDatabase, NotionProperty } from '../notion/types';
import { localFirstPageApi } from '../sync/localFirstApi';
import { connectedBlockStore } from './connectedBlockStore';
import { checkToggleProperties, useCheckToggle } from './useCheckToggle';
import type { BlockConfig } from './types';

vi.mock('../sync/localFirstApi', () => ({
  localFirstBlockApi: {},
  localFirstPageApi: {
    fetchDatabaseItemList: vi.fn(),
    createDatabaseItem: vi.fn(),
    updateDatabaseItem: vi.fn(async () => undefined),
    removeDatabaseItem: vi.fn(),
  },
}));

const status = (optionNames: string[], complete: string[]): NotionProperty => ({
  id: 'st',
  name: 'State',
  type: 'status',
  status: {
    options: optionNames.map((name) => ({ id: `o-${name}`, name, color: 'gray' })),
    groups: [{ id: 'g', name: 'Complete', option_ids: complete.map((name) => `o-${name}`) }],
  },
});

function setList(properties: NotionProperty[] | undefined, config?: BlockConfig) {
  connectedBlockStore.setState({
    blockIdList: ['db'],
    blockMap: {
      db: { blockId: 'db', workspaceId: 'w', _id: 's', blockType: 'database', type: 'todo', config },
    },
  });
  const database: NotionDatabase | undefined = properties && {
    id: 'db',
    properties: Object.fromEntries(properties.map((p) => [p.name, p])),
  };
  notionStore.setState({ databaseInfoMap: database ? { db: database } : {} });
}

beforeEach(() => {
  vi.clearAllMocks();
});

describe('checkToggleProperties', () => {
  it.each<[string, NotionProperty[] | undefined, boolean, unknown]>([
    [
      'ticks a checkbox',
      [{ id: 'c', name: 'Done', type: 'checkbox' }],
      true,
      { properties: { Done: { checkbox: true } } },
    ],
    [
      'unticks a checkbox',
      [{ id: 'c', name: 'Done', type: 'checkbox' }],
      false,
      { properties: { Done: { checkbox: false } } },
    ],
    [
      'ticks a status with the first done option',
      [status(['Todo', 'Doing', 'Done', 'Shipped'], ['Shipped', 'Done'])],
      true,
      { properties: { State: { status: { id: 'o-Shipped' } } } },
    ],
    [
      'unticks with the first option that is not done, in schema order',
      [status(['Done', 'Doing', 'Todo'], ['Done'])],
      false,
      { properties: { State: { status: { id: 'o-Doing' } } } },
    ],
    [
      'unticks to the first done option when every option is done',
      [status(['A', 'B'], ['B', 'A'])],
      false,
      { properties: { State: { status: { id: 'o-B' } } } },
    ],
    [
      'refuses a list that is not checkable',
      [{ id: 't', name: 'Name', type: 'title' }],
      true,
      { error: 'can not update status' },
    ],
    ['refuses while the database info is unknown', undefined, true, { error: 'can not update status' }],
  ])('%s', (_name, properties, checked, expected) => {
    setList(properties);
    expect(checkToggleProperties('db', checked)).toEqual(expected);
  });
});

describe('useCheckToggle', () => {
  it('writes the item through the store and reports nothing', async () => {
    setList([{ id: 'c', name: 'Done', type: 'checkbox' }]);
    const onError = vi.fn();
    vi.mocked(localFirstPageApi.updateDatabaseItem).mockImplementation(
      async (_db, _w, id, patch) =>
        ({
          id,
          properties: { Done: { id: 'c', type: 'checkbox', ...(patch as any).properties.Done } },
        }) as any,
    );
    const { result } = renderHook(() => useCheckToggle('w', 'db', 'p1', onError));
    let taken: boolean | undefined;
    await act(async () => void (taken = await result.current(true)));
    expect(localFirstPageApi.updateDatabaseItem).toHaveBeenCalledWith('db', 'w', 'p1', {
      properties: { Done: { checkbox: true } },
    });
    expect(onError).not.toHaveBeenCalled();
    // The answer says whether the store now holds the item ticked.
    expect(taken).toBe(true);
    vi.mocked(localFirstPageApi.updateDatabaseItem).mockRejectedValueOnce(new Error('offline store failed'));
    await act(async () => void (taken = await result.current(false)));
    expect(taken).toBe(false);
    expect(onError).not.toHaveBeenCalled();
  });

  it.each<[string, string | undefined, string | undefined, string]>([
    ['no block id', 'w', undefined, 'unknown error'],
    ['no workspace id', '', 'db', 'unknown error'],
    ['a list that is never checkable', 'w', 'db', 'can not update status'],
  ])('reports %s', async (_name, workspaceId, blockId, message) => {
    setList([{ id: 'c', name: 'Done', type: 'checkbox' }], { checkable: { scheme: 'never' } });
    const onError = vi.fn();
    const { result } = renderHook(() => useCheckToggle(workspaceId, blockId, 'p1', onError));
    await act(async () => expect(await result.current(true)).toBe(false));
    expect(onError).toHaveBeenCalledWith(message);
    expect(localFirstPageApi.updateDatabaseItem).not.toHaveBeenCalled();
  });
});
