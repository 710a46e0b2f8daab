// The queue's and the overlays' stored records: those today's build writes load as they are,
// and a damaged one loses only its damaged parts, never an intact queued change.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { FakeService } from '../../tests/support/fakeService';
import today from './fixtures/records-today.json';
import { loadPage, type Page } from '../../tests/support/pageHarness';
import { settle } from '../../tests/support/testUtil';

type Obj = Record<string, any>;
const [tick, bread, eggs] = ['R-mj1a0004abcdef', 'R-mj1a0005abcdef', 'R-mj1a0006abcdef'];

let service: FakeService;
beforeEach(() => {
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {});
  service = new FakeService();
  const page = (id: string, title: string) => ({
    id,
    created_time: '2026-12-01T10:00:00.000Z',
    properties: {
      Name: { id: 'title', type: 'title', title: [{ text: { content: title }, plain_text: title }] },
      Done: { id: 'd', type: 'checkbox', checkbox: false },
    },
  });
  service.blocks = [{ blockId: 'db1', workspaceId: 'ws', _id: 'svc-1', blockType: 'database', type: 'todo' }];
  service.items.set('db1', [page('p-a', 'milk'), page('p-b', 'eggs'), page('p-e', 'tea')]);
});
afterEach(() => vi.restoreAllMocks());

const title = (p: Obj) => p?.properties?.Name?.title?.[0]?.text?.content;

async function load(records: Record<string, unknown>) {
  const storage = new MemoryStorage();
  for (const [key, value] of Object.entries(records))
    storage.setItem(key, typeof value === 'string' ? value : JSON.stringify(value));
  const reports: string[] = [];
  const page = await loadPage(storage, { token: 't1', adapter: service.adapter }, 't1', (e) =>
    reports.push(String(e)),
  );
  return { page, reports };
}

async function drain(page: Page) {
  for (let i = 0; i < 4; i += 1) {
    await Promise.all([page.syncConnectedBlocks(), page.syncNotionPages()]);
    await settle(1);
  }
}

it("records written by today's build load as they are and go out", async () => {
  const { page, reports } = await load(today);
  expect(reports).toEqual([]);
  expect(page.currentBlockList().map((b: Obj) => [b.blockId, b.config?.display?.title?.content])).toEqual([
    ['db1', 'Groceries'],
    ['db9', undefined],
  ]);
  expect(page.currentPageList('db1').map((p: Obj) => [title(p), p.properties.Done?.checkbox])).toEqual([
    ['bread', undefined],
    ['milk', true],
    ['tea', true],
  ]);
  // The create cut off on its way is back in front of the queue.
  expect(page.actionStore.getState().queuedActionIdList[0]).toBe(bread);
  expect(page.recentRemoteIds.get('R-mj0zzzzzzzzzzz')).toBe('p-old');
  await drain(page);
  expect(page.actionStore.getState().queuedActionIdList).toEqual([]);
  expect(service.items.get('db1')!.map((p) => [title(p), p.properties.Done?.checkbox ?? false])).toEqual([
    ['bread', false],
    ['milk', true],
    ['tea', false],
  ]);
  expect(service.blocks.map((b) => [b.blockId, b.config?.display?.title?.content])).toEqual([
    ['db1', 'Groceries'],
    ['db9', undefined],
  ]);
});

const damaged = (record: string, change: (state: Obj) => void) => {
  const copy = structuredClone(today) as Obj;
  change(copy[record].state);
  return copy;
};
const text = (record: string, value: string) => ({ ...structuredClone(today), [record]: value });

// Each case damages one record; `intact` are the queued changes that must still go out.
const cases: Array<[string, string, Obj, string[]]> = [
  [
    'a string queue',
    'actions',
    damaged('actions', (s) => (s.queuedActionIdList = tick)),
    [tick, bread, eggs],
  ],
  ['a list where the action map belongs', 'actions', damaged('actions', (s) => (s.idToActionMap = [])), []],
  [
    'an action without its params',
    'actions',
    damaged('actions', (s) => delete s.idToActionMap[tick].params),
    [bread, eggs],
  ],
  [
    'an action of an unknown kind',
    'actions',
    damaged('actions', (s) => (s.idToActionMap[eggs].type = 9)),
    [tick, bread],
  ],
  ['invalid JSON of the queue', 'actions', text('actions', '{"state":{"queuedAct'), []],
  [
    'a null entry map',
    'local-notion-page',
    damaged('local-notion-page', (s) => (s.localPageMap = null)),
    [tick, bread, eggs],
  ],
  [
    'a list where the new-item map belongs',
    'local-notion-page',
    damaged('local-notion-page', (s) => (s.newLocalPageIdListMap = [])),
    [tick, bread, eggs],
  ],
  [
    'an entry whose actions are a string',
    'local-notion-page',
    damaged('local-notion-page', (s) => (s.localPageMap['p-a'].actions = tick)),
    [tick, bread, eggs],
  ],
  [
    'a null item cache',
    'local-notion-page',
    damaged('local-notion-page', (s) => (s.remotePageMap = { db1: null })),
    [tick, bread, eggs],
  ],
  [
    'invalid JSON of the item overlay',
    'local-notion-page',
    text('local-notion-page', 'not json'),
    [tick, bread, eggs],
  ],
  [
    'a null list entry',
    'local-connected-block',
    damaged('local-connected-block', (s) => (s.localBlockMap.db9 = null)),
    [tick, bread, eggs],
  ],
  [
    'an object where the list ids belong',
    'local-connected-block',
    damaged('local-connected-block', (s) => (s.remoteBlockIdList = {})),
    [tick, bread, eggs],
  ],
];

it.each(cases)(
  '%s: loads, takes new changes, sends every intact change, reports once',
  async (_n, record, records, intact) => {
    const { page, reports } = await load(records);
    expect(reports).toHaveLength(1);
    expect(reports[0]).toContain(`"${record}"`);
    // The page works: the lists show and a new tick is taken.
    expect(() => page.currentBlockList()).not.toThrow();
    // An intact new item shows before it is sent (it may wait: the storage may be full).
    if (intact.includes(bread))
      expect(
        page
          .currentPageList('db1')
          .map(title)
          .filter((t) => t === 'bread'),
      ).toHaveLength(1);
    await page.localFirstPageApi.updateDatabaseItem('db1', 'ws', 'p-e', {
      properties: { Done: { checkbox: true } },
    });
    expect(page.currentPageList('db1').length).toBeGreaterThan(0);
    await page.localFirstBlockApi.fetchConnectedBlockList();
    await page.localFirstPageApi.fetchDatabaseItemList('db1', 'ws');
    await drain(page);
    const items = new Map(service.items.get('db1')!.map((p) => [title(p), p]));
    expect(items.get('tea')!.properties.Done.checkbox).toBe(true);
    if (intact.includes(tick)) expect(items.get('milk')!.properties.Done.checkbox).toBe(true);
    if (intact.includes(bread)) expect([...items.keys()].filter((t) => t === 'bread')).toHaveLength(1);
    if (intact.includes(eggs)) expect(items.has('eggs')).toBe(false);
    expect(console.warn).not.toHaveBeenCalledWith('数据异常', expect.anything());
    // What the page shows is what the service has.
    expect(page.currentPageList('db1').map(title).sort()).toEqual([...items.keys()].sort());
  },
);
