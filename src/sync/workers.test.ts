import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setApiConfig } from '../foundation/api';
import { eventBus } from '../foundation/eventBus';
import { networkStore } from '../foundation/stores/networkStore';
import { actionStore } from './actionStore';
import { handleActionRequestError } from './requestErrors';
import { FakeService, type Fault } from '../../tests/support/fakeService';
import { localFirstBlockApi, localFirstPageApi } from './localFirstApi';
import { localBlockStore, localPageStore } from './localStores';
import { loadPage } from '../../tests/support/pageHarness';
import { settle } from '../../tests/support/testUtil';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { ActionType as A, SyncStatus as S } from './types';
import { currentBlockList, currentPageList } from './views';
import { syncConnectedBlocks, syncNotionPages } from './workers';
import { pageSyncCounts } from './syncState';
import { itemsStreaming } from './itemStreams';
import { notionStore } from '../notion/notionStore';

let service: FakeService;
let offError: () => void;
const events: Array<[string, any]> = [];
const offs: Array<() => void> = [];

beforeEach(() => {
  service = new FakeService();
  setApiConfig({
    baseURL: 'http://service.test',
    headers: { Authorization: 'Bearer t1' },
    adapter: service.adapter,
  });
  offError = eventBus.on('actionRequestError', handleActionRequestError);
  for (const name of [
    'fetchConnectedBlockListSuccess',
    'fetchNotionPageListSuccess',
    'updateNotionPageSuccess',
    'notionPageLocalIdSwitchToRemoteId',
    'actionRequestError',
  ] as const) {
    offs.push(eventBus.on(name, (payload: unknown) => events.push([name, payload])));
  }
  events.length = 0;
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {});
});

afterEach(() => {
  offError();
  offs.splice(0).forEach((off) => off());
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const status = (id: string) => actionStore.getState().idToActionMap[id]?.status;
const queue = () => actionStore.getState().queuedActionIdList;
const requests = () =>
  service.log.map(
    (r) => `${r.method.toUpperCase()} ${r.url}${r.params.startCursor ? `?${r.params.startCursor}` : ''}`,
  );
const item = (id: string, done = false) => ({
  id,
  properties: { Done: { id: 'd', type: 'checkbox', checkbox: done } },
});

function signInAgain(token: string) {
  service.token = token;
  setApiConfig({
    baseURL: 'http://service.test',
    headers: { Authorization: `Bearer ${token}` },
    adapter: service.adapter,
  });
}

async function seedItems(db: string, ids: string[]) {
  service.items.set(
    db,
    ids.map((id) => item(id)),
  );
  localPageStore.getState().setRemoteList(
    db,
    ids.map((id) => item(id)),
  );
}

describe('fetch batching', () => {
  it.each([
    [1, 1],
    [2, 2],
    [3, 2],
    [5, 2],
  ])('%i queued list fetches cost %i requests in one pass, all end done', async (n, expected) => {
    for (let i = 0; i < n; i += 1) await localFirstBlockApi.fetchConnectedBlockList();
    const ids = queue().slice();
    await syncConnectedBlocks();
    expect(service.log).toHaveLength(expected);
    expect(ids.map(status).filter((s) => s !== undefined && s !== S.SYNC_SUCCESS)).toEqual([]);
    expect(queue()).toEqual([]);
  });

  it('item fetches [A1, B1, A2, A3] fetch A for A1+A2, then B, then A for A3', async () => {
    for (const db of ['A', 'B', 'A', 'A']) await localFirstPageApi.fetchDatabaseItemList(db, 'ws');
    const [a1, b1, a2, a3] = queue();
    const order: string[][] = [];
    actionStore.subscribe((s, prev) => {
      const syncing = Object.values(s.idToActionMap).filter(
        (a) => a.status === S.SYNCING && prev.idToActionMap[a.id]?.status !== S.SYNCING,
      );
      if (syncing.length) order.push(syncing.map((a) => a.id));
    });
    await syncNotionPages();
    expect(requests()).toEqual([
      'GET /api/connected/notion/A/item',
      'GET /api/connected/notion/B/item',
      'GET /api/connected/notion/A/item',
    ]);
    expect(order).toEqual([[a1, a2], [b1], [a3]]);
  });

  it('an item fetch over three answer pages shows each page at once and drops vanished items with the last; one page shows once', async () => {
    localPageStore.getState().setRemoteList('db', [item('old'), item('p1')]);
    service.items.set(
      'db',
      ['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7'].map((id) => item(id)),
    );
    await localFirstPageApi.fetchDatabaseItemList('db', 'ws');
    await syncNotionPages();
    expect(requests()).toEqual([
      'GET /api/connected/notion/db/item',
      'GET /api/connected/notion/db/item?3',
      'GET /api/connected/notion/db/item?6',
    ]);
    const shown = () =>
      events
        .filter(([n]) => n === 'fetchNotionPageListSuccess')
        .map(([, p]) => p.pageList.map((x: any) => x.id).join(','));
    expect(shown()).toEqual(['p1,p2,p3,old', 'p1,p2,p3,p4,p5,p6,old', 'p1,p2,p3,p4,p5,p6,p7']);
    expect(service.log[0].params).toEqual({ workspaceId: 'ws' });

    events.length = 0;
    service.items.set(
      'db',
      ['p1', 'p2'].map((id) => item(id)),
    );
    await localFirstPageApi.fetchDatabaseItemList('db', 'ws');
    await syncNotionPages();
    expect(shown()).toEqual(['p1,p2']);
  });
});

describe('item fetch paging', () => {
  it('asks for the next answer page before handing on the items so far, and counts the list as streaming until its end', async () => {
    service.items.set(
      'db',
      ['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7'].map((id) => item(id)),
    );
    const seen: Array<[number, boolean]> = [];
    offs.push(
      eventBus.on('fetchNotionPageListSuccess', () => seen.push([service.log.length, itemsStreaming('db')])),
    );
    await localFirstPageApi.fetchDatabaseItemList('db', 'ws');
    await syncNotionPages();
    // Pages one and two are handed on while the request of the next is under way; the last once all are in.
    expect(seen).toEqual([
      [2, true],
      [3, true],
      [3, true],
    ]);
    expect(itemsStreaming('db')).toBe(false);
    expect(requests()).toEqual([
      'GET /api/connected/notion/db/item',
      'GET /api/connected/notion/db/item?3',
      'GET /api/connected/notion/db/item?6',
    ]);
  });

  // Each page's lists are handed on from the last one's: what each store holds and what each
  // listener is given must be what the whole lists give, and a list given before must stay as it was.
  const ten = ['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8', 'p9', 'p10'];
  it.each([
    ['a fresh list', [], ten, []],
    // Past the third page, where a page goes on from the one before.
    ['an id again on a later page', [], [...ten.slice(0, 7), 'p2', 'p8', 'p3', 'p9', 'p10'], []],
    ['empty entries in the answers', [], ['p1', null, 'p3', 'p4', 'p5', 'p6', 'p7', null, 'p9', 'p10'], []],
    ['items stored before, one gone', ['old', 'p5', 'p1'], ten, []],
    ['an item stored before that comes last', ['p10'], ten, []],
    ['items removed here, one on a late page', [], ten, ['p2', 'p8']],
  ] as Array<[string, string[], Array<string | null>, string[]]>)(
    'over answer pages, %s: every store and listener holds the lists the pages give',
    async (_, stored, served, removed) => {
      notionStore.getState().reset();
      localPageStore.getState().set({
        localPageMap: Object.fromEntries(
          removed.map((id) => [id, { type: A.DELETE, data: { id }, actions: [] }]),
        ),
      });
      if (stored.length)
        localPageStore.getState().setRemoteList(
          'db',
          stored.map((id) => item(id)),
        );
      service.items.set(
        'db',
        served.map((id) => (id === null ? null : item(id))) as ReturnType<typeof item>[],
      );
      const firstOfEach = (ids: Array<string | null>) => [...new Set(ids.filter((id): id is string => !!id))];
      const given: Array<{ list: unknown[]; copy: unknown[] }> = [];
      const seen: Array<{ shown: string[]; remote: string[]; notion: string[] }> = [];
      offs.push(
        eventBus.on('fetchNotionPageListSuccess', ({ blockId, pageList }) => {
          notionStore.getState().setDatabaseItemList(blockId, pageList as never);
          const remote = localPageStore.getState().remotePageIdListMap.db;
          const notion = notionStore.getState().databaseItemIdListMap.db;
          for (const list of [pageList, remote, notion]) given.push({ list, copy: list.slice() });
          seen.push({ shown: (pageList as Array<{ id: string }>).map((p) => p.id), remote, notion });
        }),
      );
      await localFirstPageApi.fetchDatabaseItemList('db', 'ws');
      await syncNotionPages();
      const pages = Math.ceil(served.length / service.pageSize);
      // While pages come: the first of each id of the answer so far and the stored list; at the
      // end the whole answer's ids, as it lists them.
      const expected = Array.from({ length: pages - 1 }, (_, i) =>
        firstOfEach([...served.slice(0, (i + 1) * service.pageSize), ...stored]),
      );
      expected.push(served.filter((id): id is string => !!id));
      expect(seen.map((s) => s.remote)).toEqual(expected);
      const shown = expected.map((ids) => ids.filter((id) => !removed.includes(id)));
      expect(seen.map((s) => s.shown)).toEqual(shown);
      expect(seen.map((s) => s.notion)).toEqual(shown.map(firstOfEach));
      for (const { list, copy } of given) expect(list).toEqual(copy);
    },
  );

  it('a reset while a page is on its way sends no further request and stores nothing of that page', async () => {
    service.items.set(
      'db',
      ['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7'].map((id) => item(id)),
    );
    service.faults = [undefined as unknown as Fault, { kind: 'hold' }];
    await localFirstPageApi.fetchDatabaseItemList('db', 'ws');
    const pass = syncNotionPages();
    await vi.waitFor(() => expect(service.held).toHaveLength(1));
    expect(currentPageList('db').map((p) => p.id)).toEqual(['p1', 'p2', 'p3']);
    actionStore.getState().reset();
    service.release();
    await pass;
    expect(requests()).toEqual(['GET /api/connected/notion/db/item', 'GET /api/connected/notion/db/item?3']);
    expect(currentPageList('db').map((p) => p.id)).toEqual(['p1', 'p2', 'p3']);
    expect(itemsStreaming('db')).toBe(false);
  });
});

describe('failures', () => {
  it.each([1, 2, 3])(
    'changes that fail for want of a network (%i passes) keep their order and the page is offline; back online they go in the order made',
    async (passes) => {
      await seedItems('db', ['a', 'b', 'c']);
      for (const id of ['c', 'b', 'a'])
        await localFirstPageApi.updateDatabaseItem('db', 'ws', id, {
          properties: { Done: { checkbox: true } },
        });
      await localFirstPageApi.createDatabaseItem('db', 'ws', {
        id: 'R-new',
        properties: { Done: { checkbox: false } },
      });
      const made = queue().slice();
      service.reachable = false;
      for (let i = 0; i < passes; i += 1) await syncNotionPages();
      expect(queue()).toEqual(made);
      expect(made.map(status)).toEqual(made.map(() => S.SYNC_FAILED));
      expect(networkStore.getState().online).toBe(false);
      expect(currentPageList('db').map((p: any) => p.properties.Done.checkbox)).toEqual([
        false,
        true,
        true,
        true,
      ]);
      service.reachable = true;
      service.log = [];
      await syncNotionPages();
      // (The create may have been made by the attempt that got no answer: it is looked for first.)
      expect(requests().filter((r) => !r.startsWith('GET'))).toEqual([
        'PATCH /api/connected/notion/db/item/c',
        'PATCH /api/connected/notion/db/item/b',
        'PATCH /api/connected/notion/db/item/a',
        'POST /api/connected/notion/db/item',
      ]);
    },
  );

  const faults: Array<[string, Fault, S, 'front' | 'out', boolean]> = [
    ['a dropped connection', { kind: 'drop' }, S.SYNC_FAILED, 'front', false],
    ['500', { kind: 'status', status: 500 }, S.SYNC_ERROR, 'out', true],
    ['400', { kind: 'status', status: 400 }, S.SYNC_ERROR, 'out', true],
    ['408', { kind: 'status', status: 408 }, S.SYNC_FAILED, 'front', true],
    ['429', { kind: 'status', status: 429, retryAfter: '3' }, S.SYNC_FAILED, 'front', true],
    ['502', { kind: 'status', status: 502 }, S.SYNC_FAILED, 'front', true],
    ['503', { kind: 'status', status: 503 }, S.SYNC_FAILED, 'front', true],
    ['504', { kind: 'status', status: 504 }, S.SYNC_FAILED, 'front', true],
    [
      'a 401 for a token replaced meanwhile',
      { kind: 'stale-401', onAnswer: () => signInAgain('t2') },
      S.SYNC_FAILED,
      'front',
      true,
    ],
  ];
  it.each(faults)('%s', async (_n, fault, expected, where, online) => {
    await seedItems('db', ['a', 'b']);
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', { properties: { Done: { checkbox: true } } });
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'b', { properties: { Done: { checkbox: true } } });
    const [a, b] = queue();
    service.faults.push(fault);
    await syncNotionPages();
    await settle();
    expect(status(a)).toBe(expected);
    expect(status(b)).toBe(S.SYNC_SUCCESS);
    expect(queue()).toEqual(where === 'front' ? [a] : []);
    expect(networkStore.getState().online).toBe(online);
    expect(events.find(([n]) => n === 'actionRequestError')?.[1].action.id).toBe(a);
    // Still shown, and nobody was signed out.
    expect(localPageStore.getState().localPageMap.a).toBeDefined();
    expect(currentPageList('db').find((p) => p.id === 'a')).toMatchObject({
      properties: { Done: { checkbox: true } },
    });
  });

  it('a transient answer waits for Retry-After and a growing delay before it is sent again', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    await seedItems('db', ['a']);
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', { properties: { Done: { checkbox: true } } });
    service.faults.push({ kind: 'status', status: 503, retryAfter: '30' }, { kind: 'status', status: 503 });
    await syncNotionPages();
    await syncNotionPages();
    expect(service.log).toHaveLength(1);
    vi.advanceTimersByTime(29_000);
    await syncNotionPages();
    expect(service.log).toHaveLength(1);
    vi.advanceTimersByTime(1_000);
    await syncNotionPages();
    expect(service.log).toHaveLength(2);
    vi.advanceTimersByTime(3_999);
    await syncNotionPages();
    expect(service.log).toHaveLength(2);
    vi.advanceTimersByTime(1);
    await syncNotionPages();
    expect(service.log).toHaveLength(3);
    expect(queue()).toEqual([]);
    expect(service.items.get('db')![0].properties.Done.checkbox).toBe(true);
  });

  it.each([500, 400, 404])(
    'a tick refused for good (%i) shows as refused, then gives way to the service copy; a later change still goes',
    async (code) => {
      await seedItems('db', ['a', 'b']);
      await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', {
        properties: { Done: { checkbox: true } },
      });
      service.faults.push({ kind: 'status', status: code });
      await syncNotionPages();
      const done = (id: string) =>
        (currentPageList('db').find((p) => p.id === id) as any)?.properties.Done.checkbox;
      expect(done('a')).toBe(true);
      expect(pageSyncCounts('a')).toEqual({ syncing: 0, waiting: 0, conflicted: 0, errors: 1 });
      await localFirstPageApi.fetchDatabaseItemList('db', 'ws');
      await syncNotionPages();
      expect(done('a')).toBe(false);
      expect(pageSyncCounts('a')).toBeUndefined();
      await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', {
        properties: { Done: { checkbox: true } },
      });
      expect(pageSyncCounts('a')).toEqual({ syncing: 0, waiting: 1, conflicted: 0, errors: 0 });
      await syncNotionPages();
      expect(service.items.get('db')![0].properties.Done.checkbox).toBe(true);
      expect(done('a')).toBe(true);
    },
  );

  it('a change answered 401 for a token replaced meanwhile goes again with the current token', async () => {
    await seedItems('db', ['a']);
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', { properties: { Done: { checkbox: true } } });
    service.faults.push({ kind: 'stale-401', onAnswer: () => signInAgain('t2') });
    await syncNotionPages();
    await settle();
    await syncNotionPages();
    expect(service.log.map((r) => r.authorization)).toEqual(['Bearer t1', 'Bearer t2']);
    expect(service.items.get('db')![0].properties.Done.checkbox).toBe(true);
    expect(queue()).toEqual([]);
  });

  it('Retry-After is honoured in full, also past five minutes', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    await seedItems('db', ['a']);
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', { properties: { Done: { checkbox: true } } });
    service.faults.push({ kind: 'status', status: 429, retryAfter: '900' });
    await syncNotionPages();
    vi.advanceTimersByTime(899_000);
    await syncNotionPages();
    expect(service.log).toHaveLength(1);
    vi.advanceTimersByTime(1_000);
    await syncNotionPages();
    expect(service.log).toHaveLength(2);
    expect(queue()).toEqual([]);
  });

  it('the wait the service asked for outlasts a reload', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const storage = new MemoryStorage();
    let page = await loadPage(storage, { token: 't1', adapter: service.adapter });
    service.items.set('db', [item('a')]);
    await page.localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', {
      properties: { Done: { checkbox: true } },
    });
    service.faults.push({ kind: 'status', status: 503, retryAfter: '30' });
    await page.syncNotionPages();
    await settle(1);
    vi.advanceTimersByTime(5_000);
    page.leave();
    page = await loadPage(storage, { token: 't1', adapter: service.adapter });
    await page.syncNotionPages();
    expect(service.log).toHaveLength(1);
    vi.advanceTimersByTime(25_000);
    await page.syncNotionPages();
    expect(service.log).toHaveLength(2);
    expect(service.items.get('db')![0].properties.Done.checkbox).toBe(true);
  });

  it('a 401 for the token in use signs out and empties the stores', async () => {
    await seedItems('db', ['a']);
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', { properties: { Done: { checkbox: true } } });
    service.token = 'other';
    await syncNotionPages();
    await settle();
    expect(actionStore.getState().idToActionMap).toEqual({});
    expect(localPageStore.getState().remotePageMap).toEqual({});
  });

  it('an answer that arrives after a sign-out is not written back', async () => {
    await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-1', properties: {} });
    service.faults.push({ kind: 'hold' });
    const pass = syncNotionPages();
    await settle();
    actionStore.getState().reset();
    localPageStore.getState().reset();
    service.release();
    await pass;
    expect(localPageStore.getState().remotePageMap).toEqual({});
    expect(localPageStore.getState().remoteIdMap).toEqual({});
    expect(events.filter(([n]) => n !== 'actionRequestError')).toEqual([]);
  });
});

describe('what is sent', () => {
  it('bodies: create without the local id, people as ids, delete as trash, lists without _id', async () => {
    await seedItems('db', ['a']);
    const people = { type: 'people', people: [{ id: 'u1', name: 'N', avatar_url: 'x' }] };
    await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-1', properties: { Who: people } });
    await localFirstPageApi.removeDatabaseItem('db', 'ws', 'a');
    await localFirstBlockApi.createConnectedBlocks([
      { blockId: 'b1', workspaceId: 'ws', _id: 'R-b', blockType: 'database', type: 'todo' },
    ]);
    await syncNotionPages();
    await syncConnectedBlocks();
    expect(service.log.map((r) => [r.method, r.url, r.params, r.body])).toEqual([
      [
        'post',
        '/api/connected/notion/db/item',
        { workspaceId: 'ws' },
        { properties: { Who: { type: 'people', people: [{ id: 'u1' }] } } },
      ],
      ['patch', '/api/connected/notion/db/item/a', { workspaceId: 'ws' }, { in_trash: true, properties: {} }],
      [
        'post',
        '/api/connected',
        {},
        { blocks: [{ blockId: 'b1', workspaceId: 'ws', blockType: 'database', type: 'todo' }] },
      ],
    ]);
    expect(service.log.every((r) => r.authorization === 'Bearer t1')).toBe(true);
    expect(currentBlockList()).toEqual([
      { blockId: 'b1', workspaceId: 'ws', _id: 'svc-000002', blockType: 'database', type: 'todo' },
    ]);
    expect(events.map(([n]) => n)).toEqual([
      'fetchNotionPageListSuccess',
      'notionPageLocalIdSwitchToRemoteId',
      'fetchConnectedBlockListSuccess',
    ]);
  });

  it('an item changed while its create is under way: the change goes to the service id, the local id never reaches the service', async () => {
    await localFirstPageApi.createDatabaseItem('db', 'ws', {
      id: 'R-1',
      properties: { Done: { checkbox: false } },
    });
    service.faults.push({ kind: 'hold' });
    const pass = syncNotionPages();
    await settle();
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'R-1', {
      properties: { Done: { checkbox: true } },
    });
    service.release();
    await pass;
    const created = service.items.get('db')![0];
    expect(service.log.map((r) => `${r.method} ${r.url}`)).toEqual([
      'post /api/connected/notion/db/item',
      `patch /api/connected/notion/db/item/${created.id}`,
    ]);
    expect(created.properties.Done.checkbox).toBe(true);
    expect(events.find(([n]) => n === 'notionPageLocalIdSwitchToRemoteId')?.[1]).toEqual({
      localId: 'R-1',
      remoteId: created.id,
    });
    expect(Object.keys(localPageStore.getState().localPageMap)).toEqual([]);

    // Much later, a change still addressed to the local id goes to the service's item.
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'R-1', {
      properties: { Done: { checkbox: false } },
    });
    await localFirstPageApi.removeDatabaseItem('db', 'ws', 'R-1');
    await syncNotionPages();
    expect(service.log.slice(2).map((r) => `${r.method} ${r.url} ${JSON.stringify(r.body)}`)).toEqual([
      `patch /api/connected/notion/db/item/${created.id} {"in_trash":true,"properties":{}}`,
    ]);
    expect(service.sawLocalId).toBe(false);
    expect(localPageStore.getState().localPageMap).toEqual({});
  });

  it('a list changed again while its change is under way sends the later change after the answer', async () => {
    service.blocks = [{ blockId: 'b', workspaceId: 'ws', _id: 'svc-b' }];
    localBlockStore.getState().setRemoteList(structuredClone(service.blocks) as never);
    const title = (content: string) => ({ config: { display: { title: { content } } } });
    await localFirstBlockApi.updateConnectedBlock('b', title('one'));
    service.faults.push({ kind: 'hold' });
    const pass = syncConnectedBlocks();
    await settle();
    expect(await localFirstBlockApi.updateConnectedBlock('b', title('two'))).toMatchObject(title('two'));
    service.release();
    await pass;
    expect(service.log.map((r) => r.body.config.display.title.content)).toEqual(['one', 'two']);
    expect(currentBlockList()).toEqual([{ blockId: 'b', workspaceId: 'ws', _id: 'svc-b', ...title('two') }]);
    expect(localBlockStore.getState().localBlockMap).toEqual({});
  });

  it('a damaged record is cancelled and the queue behind it still goes out', async () => {
    await seedItems('db', ['a']);
    actionStore
      .getState()
      .append({ id: 'bad', createTime: 0, targetId: 'a', targetType: 3, type: 3, params: null as never });
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', { properties: { Done: { checkbox: true } } });
    await syncNotionPages();
    expect(status('bad')).toBe(S.CANCELED);
    expect(service.log.map((r) => r.method)).toEqual(['patch']);
    expect(queue()).toEqual([]);
  });

  it('relations to items made here go out with their service ids; one to an item never made is left out', async () => {
    await seedItems('db', ['a']);
    await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-1', properties: {} });
    await syncNotionPages();
    const created = service.items.get('db')![0].id;
    const rel = { type: 'relation', relation: [{ id: 'R-1' }, { id: 'R-never' }, { id: 'x' }] };
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', { properties: { Link: rel } });
    await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-2', properties: { Link: rel } });
    await syncNotionPages();
    expect(service.log.slice(1).map((r) => r.body.properties.Link.relation)).toEqual([
      [{ id: created }, { id: 'x' }],
      [{ id: created }, { id: 'x' }],
    ]);
    expect(service.sawLocalId).toBe(false);
    expect(currentPageList('db').find((p) => p.id === 'a')?.properties?.Link).toEqual({
      type: 'relation',
      relation: [{ id: created }, { id: 'x' }],
    });
  });

  // B relates to A, made here; A's create is turned away for now. B waits for A (or, made here
  // too, goes without the relation and gets it once A is made), and the page never loses it.
  it.each([
    ['an edited item', false, 503],
    ['an edited item', false, 429],
    ['an item made here', true, 503],
    ['an item made here', true, 429],
  ])(
    '%s relating to an item whose create waits (%s, %i) gets the relation once the item is made',
    async (_n, bIsNew, status) => {
      vi.useFakeTimers({ toFake: ['Date'] });
      await seedItems('db', ['b']);
      await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-a', properties: {} });
      const link = { Link: { type: 'relation', relation: [{ id: 'x' }, { id: 'R-a' }] } };
      if (bIsNew) await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-b', properties: link });
      else await localFirstPageApi.updateDatabaseItem('db', 'ws', 'b', { properties: link });
      service.faults.push({ kind: 'status', status, retryAfter: '30' });
      const aId = () => localPageStore.getState().remoteIdMap['R-a'] ?? 'R-a';
      for (let i = 0; i < 4; i += 1) {
        await syncNotionPages();
        const b = currentPageList('db').filter((p: any) => p.id !== aId())[0] as any;
        expect(b.properties.Link.relation.map((r: any) => r.id)).toEqual(['x', aId()]);
        vi.advanceTimersByTime(31_000);
      }
      expect(queue()).toEqual([]);
      const onService = service.items.get('db')!.find((p) => p.id !== aId())!;
      expect(onService.properties.Link.relation).toEqual([{ id: 'x' }, { id: aId() }]);
      expect(aId()).not.toBe('R-a');
      expect(service.sawLocalId).toBe(false);
    },
  );

  it('an update queued after a delete is cancelled once the delete is sent, and the pass goes on', async () => {
    await seedItems('db', ['a', 'b']);
    await localFirstPageApi.removeDatabaseItem('db', 'ws', 'a');
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', { properties: { Done: { checkbox: true } } });
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'b', { properties: { Done: { checkbox: true } } });
    const [, u] = queue();
    await syncNotionPages();
    expect(status(u)).toBe(S.CANCELED);
    expect(console.warn).toHaveBeenCalledWith('数据异常', u);
    expect(service.log.map((r) => r.url)).toEqual([
      '/api/connected/notion/db/item/a',
      '/api/connected/notion/db/item/b',
    ]);
  });

  it('created and removed before anything was sent: nothing is sent and nothing is left', async () => {
    await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-1', properties: {} });
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'R-1', {
      properties: { Done: { checkbox: true } },
    });
    await localFirstPageApi.removeDatabaseItem('db', 'ws', 'R-1');
    await localFirstBlockApi.createConnectedBlocks([{ blockId: 'b1', workspaceId: 'ws', _id: 'R-b' }]);
    await localFirstBlockApi.updateConnectedBlock('b1', { config: { a: 1 } });
    await localFirstBlockApi.removeConnectedBlock('b1');
    await syncNotionPages();
    await syncConnectedBlocks();
    expect(service.log).toEqual([]);
    expect(queue()).toEqual([]);
    expect(localPageStore.getState()).toMatchObject({ localPageMap: {}, newLocalPageIdListMap: {} });
    expect(localBlockStore.getState()).toMatchObject({ localBlockMap: {}, newLocalBlockIdList: [] });
    expect(Object.values(actionStore.getState().idToActionMap).map((a) => a.status)).toEqual(
      Array(6).fill(S.SYNC_SUCCESS),
    );
  });

  it.each([
    ['goes through: the rename ends with it', undefined, S.SYNC_SUCCESS],
    ['is refused: the rename is shown as refused with it', 400, S.SYNC_ERROR],
  ])(
    'a list renamed, disconnected and connected again before any of it went, whose disconnect %s; the new connection goes without the title',
    async (_n, refusal, renamed) => {
      const old = {
        blockId: 'b1',
        workspaceId: 'ws',
        _id: 'svc-1',
        config: { display: { title: { content: 'Old' } } },
      };
      service.blocks = [structuredClone(old)];
      localBlockStore.getState().setRemoteList([structuredClone(old)]);
      await localFirstBlockApi.updateConnectedBlock('b1', {
        config: { display: { title: { content: 'New' } } },
      });
      const [rename] = queue();
      await localFirstBlockApi.removeConnectedBlock('b1');
      await localFirstBlockApi.createConnectedBlocks([{ blockId: 'b1', workspaceId: 'ws', _id: 'R-b' }]);
      if (refusal) service.faults.push({ kind: 'status', status: refusal });
      await syncConnectedBlocks();
      expect(status(rename)).toBe(renamed);
      expect(console.warn).not.toHaveBeenCalledWith('数据异常', rename);
      expect(service.blocks.map((b) => [b.blockId, b._id, b.config?.display?.title?.content])).toEqual([
        ['b1', 'svc-000001', undefined],
      ]);
    },
  );

  it('a disconnect whose entry a later connection took over goes also once that connection is refused and cleaned away', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    service.blocks = [{ blockId: 'b1', workspaceId: 'ws', _id: 'svc-1' }];
    localBlockStore.getState().setRemoteList(structuredClone(service.blocks) as any);
    await localFirstBlockApi.removeConnectedBlock('b1');
    const [disconnect] = queue();
    await localFirstBlockApi.createConnectedBlocks([{ blockId: 'b1', workspaceId: 'ws', _id: 'R-b' }]);
    await localFirstBlockApi.removeConnectedBlock('b1');
    service.faults.push({ kind: 'status', status: 503, retryAfter: '30' }, { kind: 'status', status: 400 });
    await syncConnectedBlocks();
    await localFirstBlockApi.fetchConnectedBlockList();
    await syncConnectedBlocks();
    expect(localBlockStore.getState().localBlockMap).toEqual({});
    vi.advanceTimersByTime(31_000);
    await syncConnectedBlocks();
    expect(status(disconnect)).toBe(S.SYNC_SUCCESS);
    expect(service.blocks).toEqual([]);
  });

  it('a list whose create failed and was then changed is sent as a create', async () => {
    await localFirstBlockApi.createConnectedBlocks([{ blockId: 'b1', workspaceId: 'ws', _id: 'R-b' }]);
    service.faults.push({ kind: 'status', status: 500 });
    await syncConnectedBlocks();
    await localFirstBlockApi.updateConnectedBlock('b1', { config: { display: { title: { content: 'T' } } } });
    await syncConnectedBlocks();
    expect(service.log.map((r) => `${r.method} ${r.url}`)).toEqual([
      'post /api/connected',
      'post /api/connected',
    ]);
    expect(service.blocks).toEqual([
      {
        blockId: 'b1',
        workspaceId: 'ws',
        _id: 'svc-000001',
        config: { display: { title: { content: 'T' } } },
      },
    ]);
    expect(localBlockStore.getState().localBlockMap).toEqual({});
    expect(currentBlockList()).toEqual(service.blocks);
  });

  it('an item whose create failed and was then changed is sent as a create; a relation made to it meanwhile follows', async () => {
    await seedItems('db', ['a']);
    await localFirstPageApi.createDatabaseItem('db', 'ws', {
      id: 'R-1',
      properties: { Done: { checkbox: false } },
    });
    service.faults.push({ kind: 'status', status: 500 });
    await syncNotionPages();
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'a', {
      properties: { Link: { type: 'relation', relation: [{ id: 'R-1' }] } },
    });
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'R-1', {
      properties: { Done: { checkbox: true } },
    });
    await syncNotionPages();
    await syncNotionPages();
    expect(service.log.map((r) => r.method)).toEqual(['post', 'post', 'patch']);
    expect(service.items.get('db')).toHaveLength(2);
    const a = service.items.get('db')!.find((p) => p.id === 'a')!;
    const made = service.items.get('db')!.find((p) => p.id !== 'a')!;
    expect(made.properties.Done.checkbox).toBe(true);
    expect(a.properties.Link.relation).toEqual([{ id: made.id }]);
    expect(service.sawLocalId).toBe(false);
    expect(queue()).toEqual([]);
  });
});

describe('a create whose answer was lost', () => {
  const titled = (text: string) => ({
    Name: { type: 'title', title: [{ text: { content: text } }] },
    Done: { type: 'checkbox', checkbox: false },
  });
  const titles = () => (service.items.get('db') ?? []).map((p) => p.properties.Name.title[0].text.content);
  const posts = () => service.log.filter((r) => r.method === 'post').length;

  // Each fault meets the first request of the create; `reads` is how many creates the service read.
  const cases: Array<[string, Fault[], number]> = [
    ['made, answer lost', [{ kind: 'lose-answer' }], 1],
    ['made, gateway time-out', [{ kind: 'status', status: 504, acted: true }], 1],
    ['made, bad gateway', [{ kind: 'status', status: 502, acted: true }], 1],
    ['made, request time-out', [{ kind: 'status', status: 408, acted: true }], 1],
    ['made, answer lost, and the look-up fails too', [{ kind: 'lose-answer' }, { kind: 'drop' }], 1],
    ['never read', [{ kind: 'drop' }], 1],
    ['refused as busy', [{ kind: 'status', status: 429 }], 2],
  ];
  it.each(cases)(
    '%s: one item on the service, the later rename and tick on it',
    async (_n, faults, reads) => {
      vi.useFakeTimers({ toFake: ['Date'] });
      await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-1', properties: titled('milk') });
      service.faults.push(...faults);
      for (let i = 0; i < 4 && queue().length; i += 1) {
        await syncNotionPages();
        if (i === 0) {
          // Changed while the outcome is unknown: the look-up still finds the item as it was sent.
          await localFirstPageApi.updateDatabaseItem('db', 'ws', 'R-1', {
            properties: { Name: titled('oat milk').Name },
          });
          await localFirstPageApi.updateDatabaseItem('db', 'ws', 'R-1', {
            properties: { Done: { checkbox: true } },
          });
        }
        vi.advanceTimersByTime(600_000);
      }
      expect(queue()).toEqual([]);
      expect(titles()).toEqual(['oat milk']);
      expect(service.items.get('db')![0].properties.Done.checkbox).toBe(true);
      expect(posts()).toBe(reads);
      expect(service.sawLocalId).toBe(false);
      expect(currentPageList('db').map((p: any) => p.id)).toEqual([service.items.get('db')![0].id]);
    },
  );

  it('cut off by a reload after the service made it: adopted, not made again', async () => {
    const storage = new MemoryStorage();
    let page = await loadPage(storage, { token: 't1', adapter: service.adapter });
    await page.localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-1', properties: titled('milk') });
    service.faults.push({ kind: 'hold', acted: true });
    void page.syncNotionPages();
    for (let i = 0; i < 100 && !service.held.length; i += 1) await settle(1);
    expect(service.held).toHaveLength(1);
    // A page ends only between tasks, after what the page saved on its way has been written.
    await settle(1);
    service.cutHeld();
    page.leave();
    page = await loadPage(storage, { token: 't1', adapter: service.adapter });
    await page.syncNotionPages();
    expect(titles()).toEqual(['milk']);
    expect(page.actionStore.getState().queuedActionIdList).toEqual([]);
    expect(page.currentPageList('db').map((p: any) => p.id)).toEqual([service.items.get('db')![0].id]);
  });

  it('two lost creates of the same text each take their own item', async () => {
    await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-1', properties: titled('milk') });
    await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-2', properties: titled('milk') });
    service.faults.push({ kind: 'lose-answer' }, { kind: 'lose-answer' });
    await syncNotionPages();
    await syncNotionPages();
    expect(queue()).toEqual([]);
    expect(titles()).toEqual(['milk', 'milk']);
    expect(new Set(currentPageList('db').map((p: any) => p.id)).size).toBe(2);
  });
});

it('an item removed while its lost create may have made it: the item it made goes too', async () => {
  const titled = { Name: { type: 'title', title: [{ text: { content: 'milk' } }] } };
  await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-1', properties: titled });
  service.faults.push({ kind: 'lose-answer' });
  await syncNotionPages();
  await localFirstPageApi.removeDatabaseItem('db', 'ws', 'R-1');
  await syncNotionPages();
  expect(queue()).toEqual([]);
  expect(service.items.get('db')).toEqual([]);
  expect(currentPageList('db')).toEqual([]);
});
