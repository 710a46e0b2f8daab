// What the page knew of the service and lost (to a sign-out by a refused token, a full storage
// or a damaged record) costs no change: whether the service still has a list, which local id
// became which service id, and what a lost create made.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { FakeService } from '../../tests/support/fakeService';
import { loadPage, type Page } from '../../tests/support/pageHarness';
import { settle } from '../../tests/support/testUtil';

type Obj = Record<string, any>;

let service: FakeService;
let storage: MemoryStorage;
beforeEach(() => {
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {});
  service = new FakeService();
  storage = new MemoryStorage();
});

const block = (blockId: string, _id: string, extra: Obj = {}) => ({
  blockId,
  workspaceId: 'ws',
  _id,
  blockType: 'database',
  type: 'todo',
  ...extra,
});
const titleProp = (text: string) => ({
  type: 'title',
  title: [{ plain_text: text, text: { content: text } }],
});
const item = (id: string, title: string) => ({
  id,
  created_time: new Date(Date.now() - 3_600_000).toISOString(),
  properties: { Name: titleProp(title) },
});
const titleOf = (p: Obj) => p.properties?.Name?.title?.[0]?.text?.content;

async function open(token = 't1') {
  const page = await loadPage(storage, { token, adapter: service.adapter });
  page.auth.setAccountSource(() => 'u1');
  page.eventBus.on('actionRequestError', page.handleActionRequestError);
  return page;
}

/** Sends everything queued, waiting past any pause the service asked for. */
async function drain(page: Page) {
  for (let i = 0; i < 6 && page.actionStore.getState().queuedActionIdList.length; i += 1) {
    await Promise.all([page.syncConnectedBlocks(), page.syncNotionPages()]);
    await settle(1);
    vi.setSystemTime(Date.now() + 3_600_000);
  }
  expect(page.actionStore.getState().queuedActionIdList).toEqual([]);
}

async function reload(page: Page) {
  await settle(2);
  page.leave();
  service.cutHeld();
  storage.quota = Infinity;
  return open(service.token);
}

/** Damages a stored record so that it no longer reads as JSON. */
function cutShort(name: string) {
  const text = storage.getItem(name)!;
  storage.setItem(name, text.slice(0, text.length - 7));
}

describe('a list disconnected, connected again and disconnected again, while the service still has it', () => {
  it.each([
    [
      'the token is refused and the same account signs in again',
      async (page: Page) => {
        await page.localFirstBlockApi.removeConnectedBlock('db1');
        service.token = 't2';
        await page.syncConnectedBlocks();
        for (let i = 0; i < 20 && page.actionStore.getState().queuedActionIdList.length; i += 1)
          await settle(1);
        page.setToken('t2');
        page.auth.signedIn('u1');
        return page;
      },
    ],
    [
      'the storage is full and the page reloads',
      async (page: Page) => {
        storage.quota = storage.used();
        await page.localFirstBlockApi.removeConnectedBlock('db1');
        await settle(2);
        return reload(page);
      },
    ],
    [
      "its stored record loses the service's list and the page reloads",
      async (page: Page) => {
        await page.localFirstBlockApi.removeConnectedBlock('db1');
        await settle(2);
        const stored = JSON.parse(storage.getItem('local-connected-block')!);
        stored.state.remoteBlockIdList = {};
        storage.setItem('local-connected-block', JSON.stringify(stored));
        return reload(page);
      },
    ],
  ])('is disconnected on the service when the second disconnect is made, then %s', async (_name, then) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    // More lists than the one changed: their copies are what gives way on a full storage.
    service.blocks = [
      block('db1', 'svc-1'),
      ...Array.from({ length: 6 }, (_, i) => block(`other-list-${i}`, `svc-other-${i}`)),
    ];
    let page = await open();
    await page.localFirstBlockApi.fetchConnectedBlockList();
    await drain(page);
    // The first disconnect is refused: the service keeps the list.
    service.faults.push({ kind: 'status', status: 400 });
    await page.localFirstBlockApi.removeConnectedBlock('db1');
    await page.syncConnectedBlocks();
    await page.localFirstBlockApi.createConnectedBlocks([block('db1', page.newLocalId())]);
    page = await then(page);
    await page.localFirstBlockApi.fetchConnectedBlockList();
    await drain(page);
    expect(service.blocks.map((b) => b.blockId)).not.toContain('db1');
    expect(page.currentBlockList().map((b) => b.blockId)).not.toContain('db1');
    vi.useRealTimers();
  });
});

describe('a relation to an item made here, after which local id became which service id is lost with a damaged item overlay', () => {
  it.each([
    ['made by its local id after the service answered its create', false],
    ['made before the answer, and on its way when the page ends', true],
  ])('reaches the service: %s', async (_name, before) => {
    service.items.set('db', [item('p-a', 'a')]);
    let page = await open();
    await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
    await drain(page);
    const localId = page.newLocalId();
    await page.localFirstPageApi.createDatabaseItem('db', 'ws', {
      id: localId,
      properties: { Name: titleProp('n') },
    });
    const link = () =>
      page.localFirstPageApi.updateDatabaseItem('db', 'ws', 'p-a', {
        properties: { Link: { type: 'relation', relation: [{ id: localId }] } },
      });
    if (before) {
      await link();
      // The change of a goes once n has its service id; it is held in the network.
      page.eventBus.on('notionPageLocalIdSwitchToRemoteId', () => service.faults.push({ kind: 'hold' }));
      void page.syncNotionPages();
      for (let i = 0; i < 50 && !service.held.length; i += 1) await settle(1);
      expect(service.held).toHaveLength(1);
    } else {
      await drain(page);
      await link();
    }
    const made = service.items.get('db')!.find((p) => titleOf(p) === 'n')!;
    expect(made).toBeDefined();
    await settle(2);
    cutShort('local-notion-page');
    page = await reload(page);
    await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
    await drain(page);
    const a = service.items.get('db')!.find((p) => p.id === 'p-a')!;
    expect(a.properties.Link.relation).toEqual([{ id: made.id }]);
    expect(service.sawLocalId).toBe(false);
    expect((page.currentPageList('db').find((p) => p.id === 'p-a') as Obj).properties.Link.relation).toEqual([
      { id: made.id },
    ]);
  });
});

it('a list whose connect was answered with a lost answer and that was renamed meanwhile: the rename reaches the connection found', async () => {
  let page = await open();
  await page.localFirstBlockApi.createConnectedBlocks([block('db1', page.newLocalId())]);
  service.faults.push({ kind: 'lose-answer' });
  await page.syncConnectedBlocks();
  expect(service.blocks.map((b) => b.blockId)).toEqual(['db1']);
  await page.localFirstBlockApi.updateConnectedBlock('db1', {
    config: { display: { title: { content: 'Groceries' } } },
  });
  page = await reload(page);
  await drain(page);
  expect(service.log.filter((r) => r.method === 'post')).toHaveLength(1);
  expect(service.blocks).toEqual([
    block('db1', 'svc-000001', { config: { display: { title: { content: 'Groceries' } } } }),
  ]);
  expect(page.currentBlockList()).toEqual(service.blocks);
});
