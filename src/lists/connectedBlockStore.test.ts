import { beforeEach, describe, expect, it, vi } from 'vitest';
import { databaseInfoApi } from '../notion/api';
import { notionStore } from '../notion/notionStore';
import type { NotionPage } from '../notion/types';
import { localFirstBlockApi, localFirstPageApi } from '../sync/localFirstApi';
import { connectedBlockStore } from './connectedBlockStore';
import { refreshDatabase } from './refreshDatabase';
import type { ConnectedBlock } from './types';

vi.mock('../sync/localFirstApi', () => ({
  localFirstBlockApi: {
    fetchConnectedBlockList: vi.fn(),
    createConnectedBlocks: vi.fn(async (blocks: unknown) => blocks),
    updateConnectedBlock: vi.fn(),
    removeConnectedBlock: vi.fn(async () => undefined),
  },
  localFirstPageApi: {
    fetchDatabaseItemList: vi.fn(async () => []),
    createDatabaseItem: vi.fn(),
    updateDatabaseItem: vi.fn(),
    removeDatabaseItem: vi.fn(),
  },
}));
vi.mock('../notion/api', () => ({
  databaseInfoApi: { fetchDatabaseInfo: vi.fn(async (id: string) => ({ id, properties: {} })) },
  searchWorkspaceDatabases: vi.fn(),
  fetchWorkspaceUsers: vi.fn(),
}));

const blockApi = vi.mocked(localFirstBlockApi);
const pageApi = vi.mocked(localFirstPageApi);

const block = (blockId: string, extra: Partial<ConnectedBlock> = {}): ConnectedBlock => ({
  blockId,
  workspaceId: 'w',
  _id: `s-${blockId}`,
  blockType: 'database',
  type: 'todo',
  ...extra,
});

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

describe('setBlockList', () => {
  it('keeps stored records and the id list when they are equal', () => {
    const store = connectedBlockStore.getState();
    store.setBlockList([block('a'), block('b'), block('a', { workspaceId: 'w2' })]);
    const first = connectedBlockStore.getState();
    expect(first.blockIdList).toEqual(['a', 'b']);
    expect(first.blockMap.a.workspaceId).toBe('w2');

    const listener = vi.fn();
    const unsubscribe = connectedBlockStore.subscribe(listener);
    store.setBlockList([block('a', { workspaceId: 'w2' }), block('b')]);
    expect(listener).not.toHaveBeenCalled();

    store.setBlockList([
      block('a', { workspaceId: 'w2' }),
      block('b', { config: { calculate: { field: 'x' } } }),
    ]);
    unsubscribe();
    const second = connectedBlockStore.getState();
    expect(second.blockIdList).toBe(first.blockIdList);
    expect(second.blockMap.a).toBe(first.blockMap.a);
    expect(second.blockMap.b.config).toEqual({ calculate: { field: 'x' } });

    store.setBlockList([block('b')]);
    expect(connectedBlockStore.getState().blockIdList).toEqual(['b']);
    expect(Object.keys(connectedBlockStore.getState().blockMap)).toEqual(['b']);
  });

  it('stores the current list of the local view on fetch', async () => {
    blockApi.fetchConnectedBlockList.mockResolvedValueOnce([block('x')]);
    await connectedBlockStore.getState().fetchBlockList();
    expect(connectedBlockStore.getState().blockIdList).toEqual(['x']);
  });
});

describe('connectBlocks', () => {
  it('connects new lists at the end', async () => {
    connectedBlockStore.getState().setBlockList([block('a')]);
    await connectedBlockStore.getState().connectBlocks([block('b'), block('c')]);
    expect(blockApi.createConnectedBlocks).toHaveBeenCalledWith([block('b'), block('c')]);
    expect(connectedBlockStore.getState().blockIdList).toEqual(['a', 'b', 'c']);
    expect(connectedBlockStore.getState().blockMap.c).toEqual(block('c'));
  });

  it('connects a database once, whether it is already connected or named twice', async () => {
    connectedBlockStore.getState().setBlockList([block('a')]);
    const stored = connectedBlockStore.getState().blockMap.a;
    await connectedBlockStore
      .getState()
      .connectBlocks([block('b'), block('a', { _id: 'new' }), block('b', { _id: 'again' })]);
    expect(blockApi.createConnectedBlocks).toHaveBeenCalledTimes(1);
    expect(blockApi.createConnectedBlocks).toHaveBeenCalledWith([block('b')]);
    expect(connectedBlockStore.getState().blockIdList).toEqual(['a', 'b']);
    expect(connectedBlockStore.getState().blockMap.a).toBe(stored);

    await connectedBlockStore.getState().connectBlocks([block('a')]);
    expect(blockApi.createConnectedBlocks).toHaveBeenCalledTimes(1);
  });
});

describe('updateBlock and disconnectBlock', () => {
  it('stores the block as the local view shows it, and nothing while its deletion is pending', async () => {
    connectedBlockStore.getState().setBlockList([block('a')]);
    const shown = block('a', { config: { display: { title: { content: 'Mine' } } } });
    blockApi.updateConnectedBlock.mockResolvedValueOnce(shown);
    await connectedBlockStore.getState().updateBlock('a', { config: shown.config });
    expect(blockApi.updateConnectedBlock).toHaveBeenCalledWith('a', { config: shown.config });
    expect(connectedBlockStore.getState().blockMap.a).toBe(shown);

    blockApi.updateConnectedBlock.mockResolvedValueOnce(undefined);
    await connectedBlockStore.getState().updateBlock('a', { config: {} });
    expect(connectedBlockStore.getState().blockMap.a).toBe(shown);
  });

  it('clears the last viewed list only when the last list goes, and drops the database data', async () => {
    connectedBlockStore.getState().setBlockList([block('a'), block('b')]);
    connectedBlockStore.getState().setLastViewBLockId('b');
    const item: NotionPage = { id: 'p1', properties: {} };
    notionStore.getState().setDatabaseItemList('a', [item]);

    await connectedBlockStore.getState().disconnectBlock('a');
    expect(blockApi.removeConnectedBlock).toHaveBeenCalledWith('a');
    expect(connectedBlockStore.getState().blockIdList).toEqual(['b']);
    expect(connectedBlockStore.getState().lastViewBlockId).toBe('b');
    expect(notionStore.getState().databaseItemMap.get('p1')).toBeUndefined();
    expect(console.log).toHaveBeenCalledWith('disconnectBlock', ['b']);

    await connectedBlockStore.getState().disconnectBlock('b');
    expect(connectedBlockStore.getState().blockIdList).toEqual([]);
    expect(connectedBlockStore.getState().lastViewBlockId).toBeUndefined();
  });
});

describe('refreshDatabase', () => {
  const relation = (id: string, databaseId: string) => ({
    id,
    name: id,
    type: 'relation',
    relation: { database_id: databaseId },
  });

  it('fetches the list, then its connected related lists one after another, ignoring failures', async () => {
    connectedBlockStore
      .getState()
      .setBlockList([block('main'), block('r1'), block('r2', { workspaceId: 'w2' })]);
    const main = {
      id: 'main',
      properties: {
        a: relation('a', 'r-2'),
        b: relation('b', 'unconnected'),
        c: relation('c', 'main'),
        d: relation('d', 'r1'),
      },
    };
    vi.mocked(databaseInfoApi.fetchDatabaseInfo).mockResolvedValueOnce(main);
    const order: string[] = [];
    pageApi.fetchDatabaseItemList.mockImplementation(async (id: string) => {
      order.push(id);
      if (id === 'r2') throw new Error('offline');
      return [];
    });
    await refreshDatabase('main');
    await vi.waitFor(() => expect(order).toEqual(['main', 'r2', 'r1']));
    expect(pageApi.fetchDatabaseItemList).toHaveBeenCalledWith('r2', 'w2');
  });

  it('does nothing for a list without a workspace', async () => {
    await refreshDatabase('unknown');
    expect(pageApi.fetchDatabaseItemList).not.toHaveBeenCalled();
  });
});
