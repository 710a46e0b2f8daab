import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStateStore } from '../foundation/appStateStore';
import type { ConnectedBlock } from '../lists/types';
import { localFirstPageApi } from '../sync/localFirstApi';
import { databaseInfoApi, searchWorkspaceDatabases } from './api';
import { notionStore } from './notionStore';
import type { NotionDatabase, NotionPage } from './types';

vi.mock('../sync/localFirstApi', () => ({
  localFirstPageApi: {
    fetchDatabaseItemList: vi.fn(),
    createDatabaseItem: vi.fn(),
    updateDatabaseItem: vi.fn(),
    removeDatabaseItem: vi.fn(),
  },
  localFirstBlockApi: {},
}));
vi.mock('./api', () => ({
  databaseInfoApi: { fetchDatabaseInfo: vi.fn() },
  searchWorkspaceDatabases: vi.fn(),
  fetchWorkspaceUsers: vi.fn(),
}));

const pageApi = vi.mocked(localFirstPageApi);
const fetchInfo = vi.mocked(databaseInfoApi.fetchDatabaseInfo);

const block = (blockId: string, workspaceId?: string) =>
  ({ blockId, workspaceId, _id: blockId, blockType: 'database', type: 'todo' }) as ConnectedBlock;

const databaseAnswer = (
  id: string,
  requestId: string,
  extra: Record<string, unknown> = {},
): NotionDatabase => ({
  id,
  request_id: requestId,
  title: [{ plain_text: id }],
  properties: {
    Name: { id: 'title', name: 'Name', type: 'title' },
    Done: { id: 'x%3Ab', name: 'Done', type: 'checkbox' },
  },
  ...extra,
});

const page = (id: string, done = false): NotionPage => ({
  id,
  properties: { Done: { id: 'x%3Ab', type: 'checkbox', checkbox: done } },
});

beforeEach(() => {
  vi.clearAllMocks();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('fetchDatabasesInfo', () => {
  it('stores schemas and property maps, and keeps the stored object when only request_id differs', async () => {
    fetchInfo.mockImplementation(async (id) => databaseAnswer(id, 'r1'));
    const blocks = { a: block('a', 'w1'), b: block('b', 'w2') };
    await notionStore.getState().fetchDatabasesInfo(['a', 'b'], blocks);
    const first = notionStore.getState();
    expect(fetchInfo).toHaveBeenCalledWith('a', 'w1');
    expect(fetchInfo).toHaveBeenCalledWith('b', 'w2');
    expect(first.databaseInfoMap.a.request_id).toBe('r1');
    expect(first.databaseFieldIdToFieldKeyMap.a).toEqual({ title: 'Name', 'x%3Ab': 'Done' });

    fetchInfo.mockImplementation(async (id) => databaseAnswer(id, 'r2'));
    await notionStore.getState().fetchDatabasesInfo(['a', 'b'], blocks);
    const second = notionStore.getState();
    expect(second.databaseInfoMap.a).toBe(first.databaseInfoMap.a);
    expect(second.databaseInfoMap.a.request_id).toBe('r1');
    expect(second.databaseFieldIdToFieldKeyMap.a).toBe(first.databaseFieldIdToFieldKeyMap.a);

    fetchInfo.mockImplementation(async (id) =>
      databaseAnswer(id, 'r3', id === 'b' ? { url: 'https://new' } : {}),
    );
    await notionStore.getState().fetchDatabasesInfo(['a', 'b'], blocks);
    expect(notionStore.getState().databaseInfoMap.a).toBe(first.databaseInfoMap.a);
    expect(notionStore.getState().databaseInfoMap.b.url).toBe('https://new');
  });

  it('skips lists without a workspace and swallows the failure of one database', async () => {
    notionStore.setState({ databaseInfoMap: { bad: databaseAnswer('bad', 'old') } });
    const stored = notionStore.getState().databaseInfoMap.bad;
    fetchInfo.mockImplementation(async (id) => {
      if (id === 'bad') throw new Error('offline');
      return databaseAnswer(id, 'r');
    });
    await expect(
      notionStore.getState().fetchDatabasesInfo(['bad', 'good', 'none', 'unknown'], {
        bad: block('bad', 'w'),
        good: block('good', 'w'),
        none: block('none'),
      }),
    ).resolves.toBeUndefined();
    expect(fetchInfo).toHaveBeenCalledTimes(2);
    expect(notionStore.getState().databaseInfoMap.bad).toBe(stored);
    expect(Object.keys(notionStore.getState().databaseInfoMap).sort()).toEqual(['bad', 'good']);
  });

  it('merges into the state current when it ends, keeping overlapping calls', async () => {
    let release!: () => void;
    fetchInfo.mockImplementation(async (id) => {
      if (id === 'slow') await new Promise<void>((resolve) => (release = resolve));
      return databaseAnswer(id, 'r');
    });
    const slow = notionStore.getState().fetchDatabasesInfo(['slow'], { slow: block('slow', 'w') });
    await notionStore.getState().fetchDatabasesInfo(['fast'], { fast: block('fast', 'w') });
    release();
    await slow;
    expect(Object.keys(notionStore.getState().databaseInfoMap).sort()).toEqual(['fast', 'slow']);
  });
});

describe('setDatabaseItemList and setDatabaseItem', () => {
  it('keeps both map objects for equal items, and only the item map when one item changed', () => {
    const { setDatabaseItemList } = notionStore.getState();
    setDatabaseItemList('db', [page('p1'), page('p2'), page('p1', true), null]);
    const first = notionStore.getState();
    expect(first.databaseItemIdListMap.db).toEqual(['p1', 'p2']);
    expect(first.databaseItemMap.get('p1')).toEqual(page('p1', true));

    const listener = vi.fn();
    const unsubscribe = notionStore.subscribe(listener);
    setDatabaseItemList('db', [page('p1', true), page('p2')]);
    expect(listener).not.toHaveBeenCalled();
    expect(notionStore.getState().databaseItemMap).toBe(first.databaseItemMap);
    expect(notionStore.getState().databaseItemIdListMap).toBe(first.databaseItemIdListMap);

    setDatabaseItemList('db', [page('p1', true), page('p2', true)]);
    unsubscribe();
    const second = notionStore.getState();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(second.databaseItemMap).not.toBe(first.databaseItemMap);
    expect(second.databaseItemMap.get('p1')).toBe(first.databaseItemMap.get('p1'));
    expect(second.databaseItemMap.get('p2')!.properties.Done.checkbox).toBe(true);
    expect(second.databaseItemIdListMap.db).toBe(first.databaseItemIdListMap.db);
  });

  it('keeps items a list no longer names until the list is cleaned away', () => {
    const { setDatabaseItemList } = notionStore.getState();
    setDatabaseItemList('db', [page('p1'), page('p2')]);
    setDatabaseItemList('other', [page('q1')]);
    setDatabaseItemList('db', [page('p2')]);
    expect(notionStore.getState().databaseItemIdListMap.db).toEqual(['p2']);
    expect(notionStore.getState().databaseItemMap.get('p1')).toBeDefined();

    notionStore.setState({
      databaseInfoMap: { db: databaseAnswer('db', 'r') },
      databaseFieldIdToFieldKeyMap: { db: { a: 'A' } },
    });
    notionStore.getState().cleanDataForBlockId('db');
    const state = notionStore.getState();
    expect(state.databaseItemIdListMap).toEqual({ other: ['q1'] });
    expect(state.databaseItemMap.keys().sort()).toEqual(['p1', 'q1']);
    expect(state.databaseInfoMap).toEqual({});
    expect(state.databaseFieldIdToFieldKeyMap).toEqual({ db: { a: 'A' } });
  });

  it('replaces one item only when it differs', () => {
    const store = notionStore.getState();
    store.setDatabaseItemList('db', [page('p1')]);
    const stored = notionStore.getState().databaseItemMap;
    store.setDatabaseItem({ ...page('p1') });
    store.setDatabaseItem(undefined);
    expect(notionStore.getState().databaseItemMap).toBe(stored);
    store.setDatabaseItem(page('p1', true));
    expect(notionStore.getState().databaseItemMap.get('p1')!.properties.Done.checkbox).toBe(true);
    expect(notionStore.getState().databaseItemIdListMap.db).toEqual(['p1']);
  });

  it('a list given page by page, with other changes between, is stored as the whole list given at once would be', () => {
    // Lists that go on from the last one take a shorter road: each step is checked against the
    // rule (ids of the list, each id once; the stored map with the latest given items laid over
    // it, equal items keeping their stored objects; a list equal to the stored one kept).
    const ids = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'];
    type Step =
      | { kind: 'more'; items: Array<[number, boolean, boolean]> }
      | { kind: 'restart' }
      | { kind: 'tick'; at: number }
      | { kind: 'again' };
    const item = fc.tuple(fc.integer({ min: 0, max: ids.length - 1 }), fc.boolean(), fc.boolean());
    const step: fc.Arbitrary<Step> = fc.oneof(
      {
        weight: 5,
        arbitrary: fc.record({ kind: fc.constant('more' as const), items: fc.array(item, { maxLength: 3 }) }),
      },
      fc.record({ kind: fc.constant('restart' as const) }),
      fc.record({ kind: fc.constant('tick' as const), at: fc.integer({ min: 0, max: ids.length - 1 }) }),
      fc.record({ kind: fc.constant('again' as const) }),
    );
    fc.assert(
      fc.property(fc.array(step, { maxLength: 12 }), (steps) => {
        notionStore.getState().reset();
        let list: Array<NotionPage | null> = [];
        for (const s of steps) {
          if (s.kind === 'tick') {
            notionStore.getState().setDatabaseItem(page(ids[s.at], true));
            continue;
          }
          if (s.kind === 'restart') list = [];
          // `fresh`: a new object of equal content, else the object given last time.
          if (s.kind === 'more')
            for (const [i, done, fresh] of s.items)
              list.push(fresh || !list.length ? page(ids[i], done) : list[list.length - 1]);
          if (s.kind === 'more' && s.items.length === 1 && s.items[0][2]) list.push(null);
          const before = notionStore.getState();
          const given = list.slice();
          notionStore.getState().setDatabaseItemList('db', given);
          const after = notionStore.getState();
          const valid = given.filter((p): p is NotionPage => !!p);
          const wantIds = [...new Set(valid.map((p) => p.id))];
          expect(after.databaseItemIdListMap.db).toEqual(wantIds);
          if (
            before.databaseItemIdListMap.db &&
            JSON.stringify(before.databaseItemIdListMap.db) === JSON.stringify(wantIds)
          ) {
            expect(after.databaseItemIdListMap.db).toBe(before.databaseItemIdListMap.db);
          }
          const latest = new Map(valid.map((p) => [p.id, p]));
          for (const [id, p] of latest) {
            const old = before.databaseItemMap.get(id);
            expect(after.databaseItemMap.get(id)).toBe(
              old && JSON.stringify(old) === JSON.stringify(p) ? old : p,
            );
          }
          expect(after.databaseItemMap.keys().sort()).toEqual(
            [...new Set([...before.databaseItemMap.keys(), ...latest.keys()])].sort(),
          );
        }
      }),
      { seed: 11, numRuns: 400 },
    );
  });

  it('stores what the local view shows when a list is fetched', async () => {
    pageApi.fetchDatabaseItemList.mockResolvedValue([page('n1'), page('p1')]);
    await notionStore.getState().fetchDatabaseItemList('db', 'w');
    expect(pageApi.fetchDatabaseItemList).toHaveBeenCalledWith('db', 'w');
    expect(notionStore.getState().databaseItemIdListMap.db).toEqual(['n1', 'p1']);
  });
});

describe('searchDatabases', () => {
  it('replaces the results of one workspace and keeps them when the search fails', async () => {
    const search = vi.mocked(searchWorkspaceDatabases);
    search.mockResolvedValueOnce({ results: [databaseAnswer('a', 'r')] });
    search.mockResolvedValueOnce({ results: [databaseAnswer('b', 'r')] });
    await notionStore.getState().searchDatabases('w1');
    await notionStore.getState().searchDatabases('w2');
    const error = Object.assign(new Error('boom'), { response: { status: 500 } });
    search.mockRejectedValueOnce(error);
    await expect(notionStore.getState().searchDatabases('w1')).rejects.toBe(error);
    const results = notionStore.getState().databaseSearchResults;
    expect(results.w1.map((d) => d.id)).toEqual(['a']);
    expect(results.w2.map((d) => d.id)).toEqual(['b']);
  });
});

describe('item changes through the queue', () => {
  beforeEach(() => {
    pageApi.createDatabaseItem.mockImplementation((async (_db: string, _ws: string, item: NotionPage) => ({
      ...item,
    })) as typeof localFirstPageApi.createDatabaseItem);
  });

  it('creates an item with its defaults at the top of the list', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2024, 11, 31, 9, 0));
    notionStore.getState().setDatabaseItemList('db', [page('p1')]);
    const shown = await notionStore
      .getState()
      .createDatabaseItem('db', 'w', { Name: { title: [{ text: { content: 'New' } }] } }, [
        ['due', { id: 'due', type: 'date', date: { start: '$tomorrow' } }],
        ['Name', { id: 'Name', type: 'title', title: [] }],
      ]);
    const [databaseId, workspaceId, item] = pageApi.createDatabaseItem.mock.calls[0] as unknown as [
      string,
      string,
      NotionPage,
    ];
    expect([databaseId, workspaceId]).toEqual(['db', 'w']);
    expect(item.id).toMatch(/^R-/);
    expect(item.properties).toEqual({
      Name: { title: [{ text: { content: 'New' } }] },
      due: { date: { start: '2025-01-01' } },
    });
    expect(notionStore.getState().databaseItemIdListMap.db).toEqual([shown!.id, 'p1']);
    expect(notionStore.getState().databaseItemMap.get(shown!.id)).toEqual(shown);
    expect(appStateStore.getState().currentPageId).toBeFalsy();
  });

  it('opens the new item when one is open', async () => {
    appStateStore.getState().set({ currentPageId: 'p1' });
    const shown = await notionStore.getState().createDatabaseItem('db', 'w', {});
    expect(appStateStore.getState().currentPageId).toBe(shown!.id);
  });

  it('updates an item with what the local view answers', async () => {
    notionStore.getState().setDatabaseItemList('db', [page('p1')]);
    pageApi.updateDatabaseItem.mockResolvedValueOnce(page('p1', true));
    await notionStore.getState().updateDatabaseItem('db', 'w', 'p1', { Done: { checkbox: true } });
    expect(pageApi.updateDatabaseItem).toHaveBeenCalledWith('db', 'w', 'p1', {
      properties: { Done: { checkbox: true } },
    });
    expect(notionStore.getState().databaseItemMap.get('p1')!.properties.Done.checkbox).toBe(true);

    const before = notionStore.getState().databaseItemMap;
    pageApi.updateDatabaseItem.mockResolvedValueOnce(undefined);
    await notionStore.getState().updateDatabaseItem('db', 'w', 'gone', { Done: { checkbox: true } });
    expect(notionStore.getState().databaseItemMap).toBe(before);
  });

  it.each([
    ['the next item', ['a', 'b', 'c'], 'b', 'c'],
    ['the one before the last', ['a', 'b', 'c'], 'c', 'b'],
    ['nothing after the only one', ['a'], 'a', undefined],
  ])('removing an item opens %s', async (_name, ids, removed, open) => {
    notionStore.getState().setDatabaseItemList(
      'db',
      ids.map((id) => page(id)),
    );
    appStateStore.getState().set({ currentPageId: removed });
    await notionStore.getState().removeDatabaseItem('db', 'w', removed);
    expect(appStateStore.getState().currentPageId).toBe(open);
    expect(notionStore.getState().databaseItemIdListMap.db).toEqual(ids.filter((id) => id !== removed));
    expect(notionStore.getState().databaseItemMap.get(removed)).toBeUndefined();
    expect(pageApi.removeDatabaseItem).toHaveBeenCalledWith('db', 'w', removed);
  });

  it('removes nothing and queues nothing for an id the list does not hold', async () => {
    notionStore.getState().setDatabaseItemList('db', [page('a')]);
    appStateStore.getState().set({ currentPageId: 'a' });
    await notionStore.getState().removeDatabaseItem('db', 'w', 'zzz');
    await notionStore.getState().removeDatabaseItem('nodb', 'w', 'a');
    expect(pageApi.removeDatabaseItem).not.toHaveBeenCalled();
    expect(appStateStore.getState().currentPageId).toBe('a');
    expect(notionStore.getState().databaseItemIdListMap.db).toEqual(['a']);
  });
});
