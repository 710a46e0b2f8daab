// A full storage: the queue and the overlays that show it are saved together or not at all,
// the overlays' copies of the service's data give way first, and the user is told of a change
// that could not be saved.
import { beforeEach, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { FakeService } from '../../tests/support/fakeService';
import { loadPage } from '../../tests/support/pageHarness';
import { settle } from '../../tests/support/testUtil';
import { SyncStatus as S } from './types';

let service: FakeService;
beforeEach(() => {
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {});
  service = new FakeService();
  service.pageSize = 500;
});

const used = (s: MemoryStorage) => {
  let n = 0;
  for (let i = 0; i < s.length; i += 1) n += s.key(i)!.length + s.getItem(s.key(i)!)!.length;
  return n;
};
const item = (id: string, title: string) => ({
  id,
  properties: {
    Name: { type: 'title', title: [{ text: { content: title } }] },
    Done: { id: 'd', type: 'checkbox', checkbox: false },
  },
});

// `cached` items of the list are copies of the service's data; `room` is what is left free.
it.each([
  [
    'with nothing that can give way: the tick is neither saved nor shown after a restart, and the user is told',
    0,
    true,
  ],
  [
    "with copies of the service's data: they give way and the tick is saved and sent after a restart",
    200,
    false,
  ],
])('%s', async (_n, cached, lost) => {
  const storage = new MemoryStorage();
  service.items.set('db', [
    item('p-a', 'a'),
    ...Array.from({ length: cached }, (_, i) => item(`p-${i}`, `cached item number ${i} `.repeat(4))),
  ]);
  let page = await loadPage(storage, { token: 't1', adapter: service.adapter });
  await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
  await page.syncNotionPages();
  await settle(2);
  // The service's copies are written after the frame, in turns.
  await vi.waitFor(() =>
    expect(JSON.parse(storage.getItem('local-notion-page')!).state.remotePageIdListMap.db).toHaveLength(
      cached + 1,
    ),
  );
  storage.quota = used(storage) + 20;
  const told: unknown[] = [];
  const reports: string[] = [];
  page.onUnsavedChanges((e) => told.push(e));
  service.reachable = false;
  await page.localFirstPageApi.updateDatabaseItem('db', 'ws', 'p-a', {
    properties: { Done: { checkbox: true } },
  });
  await settle(2);
  expect(told).toHaveLength(lost ? 1 : 0);
  // Shown and queued while the page lives.
  expect((page.currentPageList('db')[0] as any).properties.Done.checkbox).toBe(true);

  page.leave();
  storage.quota = Infinity;
  page = await loadPage(storage, { token: 't1', adapter: service.adapter }, 't1', (e) =>
    reports.push(String(e)),
  );
  const queued = page.actionStore.getState().queuedActionIdList.length;
  const entries = Object.keys(page.localPageStore.getState().localPageMap).length;
  // Saved together or not at all.
  expect([queued, entries]).toEqual(lost ? [0, 0] : [1, 1]);
  service.reachable = true;
  await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
  await page.syncNotionPages();
  await page.syncNotionPages();
  expect(service.items.get('db')![0].properties.Done.checkbox).toBe(!lost);
  expect((page.currentPageList('db')[0] as any).properties.Done.checkbox).toBe(!lost);
  expect(reports).toEqual([]);
});

// Found by the model test (seed 20261216, path 1424): the storage takes the new item only
// without the copies, then has no room for the mark that tells a restart the create was sent.
it('a create waits, shown once and queued, until the storage can hold what a restart needs to find it; then it is made once', async () => {
  const storage = new MemoryStorage();
  service.items.set(
    'db',
    Array.from({ length: 20 }, (_, i) => item(`p-${i}`, `cached item number ${i}`)),
  );
  let page = await loadPage(storage, { token: 't1', adapter: service.adapter });
  await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
  await page.syncNotionPages();
  await settle(2);
  const told: unknown[] = [];
  page.onUnsavedChanges((e) => told.push(e));
  const titles = () => page.currentPageList('db').map((p: any) => p.properties.Name.title[0].text.content);
  const posts = () => service.log.filter((r) => r.method.toUpperCase() === 'POST').length;

  storage.quota = used(storage);
  await page.localFirstPageApi.createDatabaseItem('db', 'ws', {
    id: page.newLocalId(),
    properties: { Name: { type: 'title', title: [{ text: { content: 'Milk' } }] } },
  });
  await settle(2);
  // Saved without the copies, which filled what they gave up.
  expect(JSON.parse(storage.getItem('actions')!).state.queuedActionIdList).toHaveLength(1);
  storage.quota = used(storage);
  await page.syncNotionPages();
  await page.syncNotionPages();
  await settle(2);
  expect(posts()).toBe(0);
  expect(told.length).toBeGreaterThan(0);
  expect(titles().filter((t) => t === 'Milk')).toHaveLength(1);
  const [create] = page.actionStore.getState().queuedActionIdList;
  expect(page.actionStore.getState().idToActionMap[create]).toMatchObject({ status: S.SYNC_FAILED });
  expect(page.actionStore.getState().idToActionMap[create].unsure).toBeUndefined();

  // A restart with the storage still full: the create is still queued, once.
  page.leave();
  page = await loadPage(storage, { token: 't1', adapter: service.adapter });
  await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
  await page.syncNotionPages();
  expect(posts()).toBe(0);
  expect(titles().filter((t) => t === 'Milk')).toHaveLength(1);

  // Room again: it goes. The storage fills while it is on its way, so the answer is not saved;
  // a restart then finds the item rather than make it twice.
  storage.quota = Infinity;
  service.faults.push({ kind: 'hold' });
  const pass = page.syncNotionPages();
  for (let i = 0; i < 100 && !service.held.length; i += 1) await settle(1);
  expect(service.held).toHaveLength(1);
  storage.quota = used(storage);
  service.release();
  await pass;
  await settle(2);
  expect(posts()).toBe(1);
  page.leave();
  page = await loadPage(storage, { token: 't1', adapter: service.adapter });
  storage.quota = Infinity;
  for (let i = 0; i < 2; i += 1) {
    await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
    await page.syncNotionPages();
  }
  expect(
    service.items.get('db')!.filter((p) => p.properties.Name.title[0].text.content === 'Milk'),
  ).toHaveLength(1);
  expect(titles().filter((t) => t === 'Milk')).toHaveLength(1);
});

// The storage fills with the tick and the page restarts at once, offline: the ticked item still
// shows, ticked; the service's other items show from the "notion" record where the storage kept
// it, and are not taken for gone; a fetch makes the list whole again.
it.each([
  ['the "notion" record kept', true],
  ['the "notion" record given way', false],
])(
  'a tick saved without the copies of the other items, then a restart offline at once (%s)',
  async (_n, kept) => {
    const storage = new MemoryStorage();
    const cached = 30;
    service.items.set('db', [
      ...Array.from({ length: cached }, (_, i) => item(`p-${i}`, `cached item number ${i} `.repeat(4))),
      item('p-a', 'a'),
    ]);
    const ids = service.items.get('db')!.map((p) => p.id);
    let page = await loadPage(storage, { token: 't1', adapter: service.adapter });
    let notion = (await import('../notion/notionStore')).notionStore;
    await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
    await page.syncNotionPages();
    await notion.getState().fetchDatabaseItemList('db', 'ws');
    const stored = (name: string) => JSON.parse(storage.getItem(name) ?? 'null')?.state;
    await vi.waitFor(() => {
      expect(stored('local-notion-page').remotePageIdListMap.db).toHaveLength(cached + 1);
      expect(stored('notion').databaseItemIdListMap.db).toHaveLength(cached + 1);
    });
    const notionText = storage.getItem('notion')!;
    // Full even once the "notion" record gives way.
    storage.quota = used(storage) - 'notion'.length - notionText.length + 20;
    service.reachable = false;
    await notion.getState().updateDatabaseItem('db', 'ws', 'p-a', { Done: { checkbox: true } } as any);
    const [tick] = page.actionStore.getState().queuedActionIdList.slice(-1);
    // At once: only what the tick's own task and its promises wrote.
    for (let i = 0; i < 1000 && !stored('actions')?.queuedActionIdList.includes(tick); i += 1)
      await Promise.resolve();
    expect(stored('actions').queuedActionIdList).toContain(tick);
    page.leave();
    // Where the record lived beside local storage (the vault), the full storage left it as it was.
    if (kept) {
      storage.quota = Infinity;
      storage.setItem('notion', notionText);
      storage.quota = used(storage);
    }

    page = await loadPage(storage, { token: 't1', adapter: service.adapter });
    notion = (await import('../notion/notionStore')).notionStore;
    await vi.waitFor(() => expect(notion.persist.hasHydrated()).toBe(true));
    await notion.getState().fetchDatabaseItemList('db', 'ws');
    const ticked = (p: any) => p.properties.Done.checkbox;
    expect(page.currentPageList('db').map((p: any) => [p.id, ticked(p)])).toEqual([['p-a', true]]);
    const shown = () => {
      const s = notion.getState();
      return s.databaseItemIdListMap.db.map((id) => [id, ticked(s.databaseItemMap.get(id))]);
    };
    expect(shown()).toEqual(kept ? ids.map((id) => [id, id === 'p-a']) : [['p-a', true]]);

    storage.quota = Infinity;
    service.reachable = true;
    await notion.getState().fetchDatabaseItemList('db', 'ws');
    await page.syncNotionPages();
    expect(service.items.get('db')!.find((p) => p.id === 'p-a')!.properties.Done.checkbox).toBe(true);
    expect(page.localPageStore.getState().partialRemoteLists).toEqual({});
    await notion.getState().fetchDatabaseItemList('db', 'ws');
    expect(shown()).toEqual(ids.map((id) => [id, id === 'p-a']));
  },
);
