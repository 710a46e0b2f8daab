// Random sessions of a user against the in-process service: edits, ticks, creates and deletes,
// list changes, lost network, reloads and service faults. Whatever happens, the page shows what
// the user did; once the network heals and the queue drains, the service holds it too, nothing
// created twice and no local id ever sent.
import fc from 'fast-check';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { FakeService, type Fault } from './fakeService';
import { loadPage, type Page, settle } from './pageHarness';
import { SyncStatus } from './types';

const runs = Number(process.env.SYNC_MODEL_RUNS ?? 1000);
const seed = Number(process.env.SYNC_MODEL_SEED ?? 20261216);

interface Model {
  lists: Map<string, string | undefined>;
  items: Map<string, Map<string, boolean>>;
  /** Titles of items made in this session → the local id they were made with. */
  localIds: Map<string, string>;
  errors: boolean;
  counter: number;
}

interface Real {
  page: Page;
  storage: MemoryStorage;
  service: FakeService;
  tokens: number;
}

const titleProp = (text: string) => ({ type: 'title', title: [{ plain_text: text, text: { content: text } }] });
const titleOf = (p: any): string => p?.properties?.Name?.title?.[0]?.text?.content ?? p?.properties?.Name?.title?.[0]?.plain_text;
const doneOf = (p: any): boolean => !!p?.properties?.Done?.checkbox;
const listTitle = (b: any): string | undefined => b?.config?.display?.title?.content;

function attach(page: Page) {
  page.eventBus.on('actionRequestError', page.handleActionRequestError);
}

async function startSession(): Promise<[Model, Real]> {
  const service = new FakeService();
  service.pageSize = 2;
  const item = (title: string, done: boolean) => ({ id: service.newId('p-'), properties: { Name: titleProp(title), Done: { id: 'd', type: 'checkbox', checkbox: done } } });
  service.blocks = [
    { blockId: 'db1', workspaceId: 'ws', _id: 'svc-a', blockType: 'database', type: 'todo' },
    { blockId: 'db2', workspaceId: 'ws', _id: 'svc-b', blockType: 'database', type: 'todo', config: { display: { title: { content: 'Two' } } } },
  ];
  service.items.set('db1', [item('a', false), item('b', true), item('c', false)]);
  service.items.set('db2', [item('d', false)]);
  const storage = new MemoryStorage();
  const page = await loadPage(storage, service);
  attach(page);
  await page.localFirstBlockApi.fetchConnectedBlockList();
  await page.localFirstPageApi.fetchDatabaseItemList('db1', 'ws');
  await page.localFirstPageApi.fetchDatabaseItemList('db2', 'ws');
  const real: Real = { page, storage, service, tokens: 1 };
  await drain(real);
  const model: Model = {
    lists: new Map([['db1', undefined], ['db2', 'Two']]),
    items: new Map([
      ['db1', new Map([['a', false], ['b', true], ['c', false]])],
      ['db2', new Map([['d', false]])],
      ['db3', new Map()],
    ]),
    localIds: new Map(),
    errors: false,
    counter: 0,
  };
  return [model, real];
}

function syncStarted(real: Real) {
  void real.page.syncConnectedBlocks();
  void real.page.syncNotionPages();
}

async function drain(real: Real) {
  const { service } = real;
  service.faults = [];
  service.reachable = true;
  for (let round = 0; round < 40; round += 1) {
    service.release();
    const { page } = real;
    page.networkStore.getState().set({ online: true });
    await Promise.all([page.syncConnectedBlocks(), page.syncNotionPages()]);
    await settle(1);
    const { queuedActionIdList, idToActionMap } = page.actionStore.getState();
    const inFlight = Object.values(idToActionMap).some((a) => a.status === SyncStatus.SYNCING);
    if (!queuedActionIdList.length && !inFlight) return;
    // Past any wait the service asked for.
    vi.setSystemTime(Date.now() + 600_000);
  }
  throw new Error(`the queue did not drain: ${JSON.stringify(real.page.actionStore.getState().queuedActionIdList)}`);
}

function shownItems(page: Page, db: string): Map<string, boolean> {
  const shown = new Map<string, boolean>();
  for (const p of page.currentPageList(db)) {
    const title = titleOf(p);
    expect(shown.has(title), `item "${title}" shown twice in ${db}`).toBe(false);
    shown.set(title, doneOf(p));
  }
  return shown;
}

function checkShown(model: Model, real: Real) {
  const { page } = real;
  const lists = new Map(page.currentBlockList().map((b) => [b.blockId, listTitle(b)]));
  expect(lists).toEqual(model.lists);
  for (const db of model.lists.keys()) expect(shownItems(page, db)).toEqual(model.items.get(db));
}

function pick(model: Model, db: string, k: number): string | undefined {
  const titles = [...(model.items.get(db)?.keys() ?? [])];
  return titles.length ? titles[k % titles.length] : undefined;
}

function idFor(model: Model, real: Real, db: string, title: string, oldId: boolean): string {
  if (oldId && model.localIds.has(title)) return model.localIds.get(title)!;
  const found = real.page.currentPageList(db).find((p) => titleOf(p) === title);
  expect(found, `item "${title}" not shown`).toBeDefined();
  return found!.id;
}

type Cmd = fc.AsyncCommand<Model, Real>;

const cmd = (name: string, check: (m: Readonly<Model>) => boolean, run: (m: Model, r: Real) => Promise<void>): Cmd => ({
  check,
  async run(m, r) {
    await run(m, r);
    await settle(1);
    checkShown(m, r);
  },
  toString: () => name,
});

const dbs = fc.constantFrom('db1', 'db2', 'db3');

const commands = [
  fc.tuple(dbs, fc.boolean()).map(([db, done]) =>
    cmd(`create(${db},${done})`, (m) => m.lists.has(db), async (m, r) => {
      const title = `n${(m.counter += 1)}`;
      const id = r.page.newLocalId();
      await r.page.localFirstPageApi.createDatabaseItem(db, 'ws', { id, properties: { Name: titleProp(title), Done: { type: 'checkbox', checkbox: done } } });
      m.items.get(db)!.set(title, done);
      m.localIds.set(title, id);
    }),
  ),
  fc.tuple(dbs, fc.nat(), fc.boolean(), fc.boolean()).map(([db, k, done, oldId]) =>
    cmd(`tick(${db},${k},${done},${oldId})`, (m) => m.lists.has(db) && !!pick(m, db, k), async (m, r) => {
      const title = pick(m, db, k)!;
      await r.page.localFirstPageApi.updateDatabaseItem(db, 'ws', idFor(m, r, db, title, oldId), { properties: { Done: { checkbox: done } } });
      m.items.get(db)!.set(title, done);
    }),
  ),
  fc.tuple(dbs, fc.nat(), fc.boolean()).map(([db, k, oldId]) =>
    cmd(`rename(${db},${k},${oldId})`, (m) => m.lists.has(db) && !!pick(m, db, k), async (m, r) => {
      const title = pick(m, db, k)!;
      const next = `r${(m.counter += 1)}`;
      await r.page.localFirstPageApi.updateDatabaseItem(db, 'ws', idFor(m, r, db, title, oldId), { properties: { Name: titleProp(next) } });
      const items = m.items.get(db)!;
      items.set(next, items.get(title)!);
      items.delete(title);
      if (m.localIds.has(title)) m.localIds.set(next, m.localIds.get(title)!);
    }),
  ),
  fc.tuple(dbs, fc.nat(), fc.boolean()).map(([db, k, oldId]) =>
    cmd(`delete(${db},${k},${oldId})`, (m) => m.lists.has(db) && !!pick(m, db, k), async (m, r) => {
      const title = pick(m, db, k)!;
      await r.page.localFirstPageApi.removeDatabaseItem(db, 'ws', idFor(m, r, db, title, oldId));
      m.items.get(db)!.delete(title);
    }),
  ),
  dbs.map((db) =>
    cmd(`renameList(${db})`, (m) => m.lists.has(db), async (m, r) => {
      const title = `L${(m.counter += 1)}`;
      await r.page.localFirstBlockApi.updateConnectedBlock(db, { config: { display: { title: { content: title } } } });
      m.lists.set(db, title);
    }),
  ),
  dbs.map((db) =>
    cmd(`disconnect(${db})`, (m) => m.lists.has(db), async (m, r) => {
      await r.page.localFirstBlockApi.removeConnectedBlock(db);
      m.lists.delete(db);
    }),
  ),
  dbs.map((db) =>
    cmd(`connect(${db})`, (m) => !m.lists.has(db), async (m, r) => {
      await r.page.localFirstBlockApi.createConnectedBlocks([{ blockId: db, workspaceId: 'ws', _id: r.page.newLocalId(), blockType: 'database', type: 'todo' }]);
      m.lists.set(db, undefined);
    }),
  ),
  fc.boolean().map((up) =>
    cmd(up ? 'network up' : 'network down', () => true, async (_m, r) => {
      r.service.reachable = up;
    }),
  ),
  fc.constantFrom<string>('500', '503', 'drop', 'lose-answer', 'hold', 'stale-401').map((kind) =>
    cmd(`fault(${kind})`, () => true, async (m, r) => {
      const faults: Record<string, () => Fault> = {
        '500': () => ({ kind: 'status', status: 500 }),
        '503': () => ({ kind: 'status', status: 503, retryAfter: '1' }),
        drop: () => ({ kind: 'drop' }),
        'lose-answer': () => ({ kind: 'lose-answer' }),
        hold: () => ({ kind: 'hold' }),
        'stale-401': () => ({
          kind: 'stale-401',
          onAnswer: () => {
            r.tokens += 1;
            r.service.token = `t${r.tokens}`;
            r.page.setToken(r.service.token);
          },
        }),
      };
      if (kind === '500' || kind === 'stale-401') m.errors = true;
      r.service.faults.push(faults[kind]());
    }),
  ),
  fc.constant(cmd('sync', () => true, async (_m, r) => syncStarted(r))),
  fc.constant(
    cmd('sync with the first answer held back', () => true, async (_m, r) => {
      r.service.faults.unshift({ kind: 'hold' });
      syncStarted(r);
    }),
  ),
  fc.constant(cmd('release', () => true, async (_m, r) => r.service.release())),
  fc.constant(
    cmd('reload', () => true, async (_m, r) => {
      await settle(2);
      r.service.cutHeld();
      r.page = await loadPage(r.storage, r.service);
      attach(r.page);
    }),
  ),
];

function checkService(model: Model, real: Real) {
  const { service, page } = real;
  expect(service.sawLocalId, 'a local id reached the service').toBe(false);
  const { localBlockMap } = page.localBlockStore.getState();
  const { localPageMap } = page.localPageStore.getState();
  for (const db of model.items.keys()) {
    const titles = (service.items.get(db) ?? []).map(titleOf);
    expect(new Set(titles).size, `an item of ${db} was created twice: ${titles}`).toBe(titles.length);
  }
  if (model.errors) {
    // Changes the service refused stay in the page as pending entries, and only those differ.
    for (const db of model.items.keys()) {
      const onService = new Map((service.items.get(db) ?? []).map((p) => [titleOf(p), p]));
      const wanted = model.items.get(db)!;
      for (const [title, p] of onService) {
        if (wanted.get(title) !== doneOf(p)) expect(localPageMap[p.id], `"${title}" differs with no pending change`).toBeDefined();
      }
    }
    for (const b of service.blocks) {
      if (model.lists.get(b.blockId) !== listTitle(b) || !model.lists.has(b.blockId)) {
        expect(localBlockMap[b.blockId], `list ${b.blockId} differs with no pending change`).toBeDefined();
      }
    }
    return;
  }
  expect(new Map(service.blocks.map((b) => [b.blockId, listTitle(b)]))).toEqual(model.lists);
  for (const [db, wanted] of model.items) {
    expect(new Map((service.items.get(db) ?? []).map((p) => [titleOf(p), doneOf(p)])), `items of ${db}`).toEqual(wanted);
  }
}

beforeAll(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {});
});
afterAll(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it(`keeps every change once, shown at once and sent once (${runs} sessions)`, async () => {
  await fc.assert(
    fc.asyncProperty(fc.commands(commands, { maxCommands: 40, size: 'medium' }), async (cmds) => {
      const [model, real] = await startSession();
      await fc.asyncModelRun(() => ({ model, real }), cmds);
      await drain(real);
      checkShown(model, real);
      checkService(model, real);
      // A fresh look at the service changes nothing the user sees.
      await real.page.localFirstBlockApi.fetchConnectedBlockList();
      for (const db of ['db1', 'db2', 'db3']) await real.page.localFirstPageApi.fetchDatabaseItemList(db, 'ws');
      await drain(real);
      checkShown(model, real);
    }),
    { numRuns: runs, seed, endOnFailure: false },
  );
}, 600_000);
