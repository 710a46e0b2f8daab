// The workers against the shared stand-in service over real HTTP.
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { type StandInService, startService } from '../../tests/service/server';
import { ALL_TYPES_DB, TASKS_DB } from '../../tests/service/fixtures/databases';
import { setApiConfig } from '../foundation/api';
import { eventBus } from '../foundation/eventBus';
import { networkStore } from '../foundation/stores/networkStore';
import { actionStore } from './actionStore';
import { handleActionRequestError } from './requestErrors';
import { localFirstBlockApi, localFirstPageApi } from './localFirstApi';
import { localBlockStore, localPageStore } from './localStores';
import { settle } from '../../tests/support/testUtil';
import { SyncStatus } from './types';
import { currentBlockList, currentPageList } from './views';
import { syncConnectedBlocks, syncNotionPages } from './workers';

const DB = TASKS_DB;
const WS = 'ws-1';
let service: StandInService;
let off: () => void;

beforeAll(async () => {
  service = await startService();
});
afterAll(() => service.close());
beforeEach(() => {
  service.reset();
  setApiConfig({ baseURL: service.url, headers: { Authorization: 'Bearer test-token' } });
  off = eventBus.on('actionRequestError', handleActionRequestError);
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {});
});
afterEach(() => {
  off();
  vi.restoreAllMocks();
});

const title = (text: string) => ({
  type: 'title',
  title: [{ type: 'text', plain_text: text, text: { content: text } }],
});
const writes = () => service.log.filter((r) => r.method !== 'GET').map((r) => `${r.method} ${r.path}`);
const drain = async () => {
  for (let i = 0; i < 5 && actionStore.getState().queuedActionIdList.length; i += 1) {
    await Promise.all([syncConnectedBlocks(), syncNotionPages()]);
  }
};

it('loads, ticks, creates, edits during the create, trashes, and changes and disconnects lists', async () => {
  const pageEvents: number[] = [];
  const offList = eventBus.on('fetchNotionPageListSuccess', (p) => pageEvents.push(p.pageList.length));
  await localFirstBlockApi.fetchConnectedBlockList();
  await localFirstPageApi.fetchDatabaseItemList(DB, WS);
  await drain();
  offList();
  expect(currentBlockList().map((b) => b.blockId)).toEqual([TASKS_DB, ALL_TYPES_DB]);
  // Each page shows as it comes; the last one is the whole answer.
  expect(pageEvents).toEqual([100, 200, 250]);
  expect(service.requests('GET', `/api/connected/notion/${DB}/item`).map((r) => r.query)).toEqual([
    { workspaceId: WS },
    { workspaceId: WS, startCursor: '100' },
    { workspaceId: WS, startCursor: '200' },
  ]);

  await localFirstPageApi.updateDatabaseItem(DB, WS, 'task-002', {
    properties: { Done: { checkbox: true } },
  });
  await localFirstPageApi.createDatabaseItem(DB, WS, {
    id: 'R-new',
    properties: { Name: title('Fresh'), Done: { checkbox: false } },
  });
  service.inject({ method: 'POST', path: `/api/connected/notion/${DB}/item`, hold: true, times: 1 });
  const pass = syncNotionPages();
  await vi.waitFor(() => expect(service.heldCount).toBe(1));
  await localFirstPageApi.updateDatabaseItem(DB, WS, 'R-new', { properties: { Done: { checkbox: true } } });
  service.release();
  await pass;
  await drain();
  const created = service.data.databases[DB].items.find(
    (p: any) => p.properties.Name.title[0].plain_text === 'Fresh',
  ) as any;
  expect(created.properties.Done.checkbox).toBe(true);
  await localFirstPageApi.removeDatabaseItem(DB, WS, 'R-new');
  await localFirstBlockApi.updateConnectedBlock(ALL_TYPES_DB, {
    config: { display: { title: { content: 'All' } } },
  } as never);
  await localFirstBlockApi.removeConnectedBlock(TASKS_DB);
  await drain();

  // The two workers run side by side; each keeps its own order.
  expect(writes().filter((w) => w.includes('/notion/'))).toEqual([
    `PATCH /api/connected/notion/${DB}/item/task-002`,
    `POST /api/connected/notion/${DB}/item`,
    `PATCH /api/connected/notion/${DB}/item/${created.id}`,
    `PATCH /api/connected/notion/${DB}/item/${created.id}`,
  ]);
  expect(writes().filter((w) => !w.includes('/notion/'))).toEqual([
    `PATCH /api/connected/${ALL_TYPES_DB}`,
    `DELETE /api/connected/${TASKS_DB}`,
  ]);
  expect(
    service.log.some((r) => r.path.includes('R-') || JSON.stringify(r.body ?? null).includes('"R-')),
  ).toBe(false);
  expect(
    (service.data.databases[DB].items.find((p: any) => p.id === 'task-002') as any).properties.Done.checkbox,
  ).toBe(true);
  expect(created.in_trash).toBe(true);
  expect(service.data.connected.map((b: any) => [b.blockId, b.config?.display?.title?.content])).toEqual([
    [ALL_TYPES_DB, 'All'],
  ]);
  expect(currentBlockList().map((b) => b.blockId)).toEqual([ALL_TYPES_DB]);
  expect(currentPageList(DB).find((p) => p.id === created.id)).toBeUndefined();
  expect(localPageStore.getState().localPageMap).toEqual({});
  expect(actionStore.getState().queuedActionIdList).toEqual([]);
});

it('a dropped connection and a 503 put the change back; the 503 does not mark the page offline', async () => {
  await localFirstPageApi.updateDatabaseItem(DB, WS, 'task-003', {
    properties: { Done: { checkbox: true } },
  });
  const [id] = actionStore.getState().queuedActionIdList;
  service.inject({ path: '/api/*', status: 503, times: 1 });
  await syncNotionPages();
  expect(actionStore.getState().idToActionMap[id].status).toBe(SyncStatus.SYNC_FAILED);
  expect(networkStore.getState().online).toBe(true);
  vi.useFakeTimers({ toFake: ['Date'] });
  try {
    vi.setSystemTime(Date.now() + 10_000);
    service.inject({ path: '/api/*', drop: true, times: 1 });
    await syncNotionPages();
    expect(actionStore.getState().queuedActionIdList).toEqual([id]);
    expect(networkStore.getState().online).toBe(false);
    await syncNotionPages();
  } finally {
    vi.useRealTimers();
  }
  expect(actionStore.getState().queuedActionIdList).toEqual([]);
  expect(
    (service.data.databases[DB].items.find((p: any) => p.id === 'task-003') as any).properties.Done.checkbox,
  ).toBe(true);
});

it('a 401 for the token in use signs out', async () => {
  service.data.tokens = ['another'];
  await localFirstPageApi.updateDatabaseItem(DB, WS, 'task-003', {
    properties: { Done: { checkbox: true } },
  });
  await syncNotionPages();
  await settle();
  expect(actionStore.getState().idToActionMap).toEqual({});
  expect(localPageStore.getState().localPageMap).toEqual({});
});

it('a list disconnected and connected again before either was sent is removed, then connected afresh', async () => {
  await localFirstBlockApi.fetchConnectedBlockList();
  await drain();
  await localFirstBlockApi.removeConnectedBlock(TASKS_DB);
  await localFirstBlockApi.createConnectedBlocks([
    { blockId: TASKS_DB, workspaceId: WS, _id: 'R-c', blockType: 'database', type: 'todo' },
  ]);
  await drain();
  expect(writes()).toEqual([`DELETE /api/connected/${TASKS_DB}`, 'POST /api/connected']);
  const tasks = service.data.connected.filter((b: any) => b.blockId === TASKS_DB);
  expect(tasks).toHaveLength(1);
  expect(tasks[0]._id).not.toBe('cb-1');
  expect(new Set(currentBlockList().map((b) => b.blockId))).toEqual(new Set([TASKS_DB, ALL_TYPES_DB]));
  expect(currentBlockList().find((b) => b.blockId === TASKS_DB)?._id).toBe(tasks[0]._id);
});

// Found by the model test: with the copies given way (a full storage), the first disconnect was
// cancelled and the second taken for one of a list only this device had.
it.each([
  ['known', false],
  ['given way', true],
])(
  'a list disconnected, connected and disconnected again before anything was sent (its copy %s) is removed once',
  async (_n, givenWay) => {
    await localFirstBlockApi.fetchConnectedBlockList();
    await drain();
    await localFirstBlockApi.removeConnectedBlock(TASKS_DB);
    await localFirstBlockApi.createConnectedBlocks([
      { blockId: TASKS_DB, workspaceId: WS, _id: 'R-c', blockType: 'database', type: 'todo' },
    ]);
    await localFirstBlockApi.removeConnectedBlock(TASKS_DB);
    if (givenWay) localBlockStore.getState().set({ remoteBlockIdList: [], remoteBlockMap: {} });
    await drain();
    // (With the copy known, the second disconnect may go too: the service answers it 404.)
    expect(writes()[0]).toBe(`DELETE /api/connected/${TASKS_DB}`);
    expect(new Set(writes())).toEqual(new Set([`DELETE /api/connected/${TASKS_DB}`]));
    expect(service.data.connected.filter((b: any) => b.blockId === TASKS_DB)).toEqual([]);
    await localFirstBlockApi.fetchConnectedBlockList();
    await drain();
    expect(currentBlockList().map((b) => b.blockId)).toEqual([ALL_TYPES_DB]);
  },
);

it('the disconnect still goes first when the new connection comes up first', async () => {
  await localFirstBlockApi.fetchConnectedBlockList();
  await drain();
  await localFirstBlockApi.removeConnectedBlock(TASKS_DB);
  await localFirstBlockApi.createConnectedBlocks([
    { blockId: TASKS_DB, workspaceId: WS, _id: 'R-c', blockType: 'database', type: 'todo' },
  ]);
  const [disconnect, connect] = actionStore.getState().queuedActionIdList;
  // As failed batches going back to the front can leave it.
  actionStore.setState({ queuedActionIdList: [connect, disconnect] });
  service.inject({ path: '/api/*', drop: true, times: 1 });
  await syncConnectedBlocks();
  expect(actionStore.getState().queuedActionIdList).toEqual([disconnect, connect]);
  await drain();
  expect(writes()).toEqual([
    `DELETE /api/connected/${TASKS_DB}`,
    `DELETE /api/connected/${TASKS_DB}`,
    'POST /api/connected',
  ]);
  expect(service.data.connected.filter((b: any) => b.blockId === TASKS_DB)).toHaveLength(1);
});
