// Random sessions of a user against the in-process service: edits, ticks, creates and deletes,
// list changes, lost network, reloads and service faults. Whatever happens, the page shows what
// the user did; once the network heals and the queue drains, the service holds it too, nothing
// created twice and no local id ever sent.
// Sessions run against an in-process service (every fault kind, reloads while requests are
// under way) and against the shared stand-in service over HTTP. Settings: SYNC_MODEL_RUNS and
// SYNC_MODEL_STANDIN_RUNS (sessions), SYNC_MODEL_SEED.
import fc from 'fast-check';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { type StandInService, startService } from '../../tests/service/server';
import { FakeService, type Fault } from '../../tests/support/fakeService';
import { loadPage, type Page, type ServiceTarget, settle } from '../../tests/support/pageHarness';
import { SyncStatus } from './types';

const runs = Number(process.env.SYNC_MODEL_RUNS ?? 1000);
const standInRuns = Number(process.env.SYNC_MODEL_STANDIN_RUNS ?? 100);
const seed = Number(process.env.SYNC_MODEL_SEED ?? 20261216);

type Obj = Record<string, any>;
type FaultKind = '500' | '503' | 'drop' | 'lose-answer' | 'hold' | 'stale-401';

/** The service a session talks to, as the model steers and reads it. */
interface Backend {
  target: ServiceTarget;
  seed(blocks: Obj[], items: Record<string, Obj[]>): void;
  newItemId(): string;
  setReachable(up: boolean): void;
  /** `signInAgain` is called with the new token before the 401 reaches the page. */
  fault(kind: FaultKind, signInAgain: (token: string) => void): void;
  holdNext(): void;
  release(): void;
  /** Whether a reload can cut requests under way before the service reads them. */
  cutsRequests: boolean;
  cut(): void;
  blocks(): Obj[];
  items(db: string): Obj[];
  sawLocalId(): boolean;
  reset(): void;
}

function fakeBackend(): Backend {
  let service = new FakeService();
  let tokens = 1;
  const target: ServiceTarget = { token: 't1', adapter: (c) => service.adapter(c) };
  return {
    target,
    seed(blocks, items) {
      service.pageSize = 2;
      service.blocks = blocks;
      for (const [db, list] of Object.entries(items)) service.items.set(db, list);
    },
    newItemId: () => service.newId('p-'),
    setReachable: (up) => {
      service.reachable = up;
    },
    fault(kind, signInAgain) {
      const faults: Record<FaultKind, () => Fault> = {
        '500': () => ({ kind: 'status', status: 500 }),
        '503': () => ({ kind: 'status', status: 503, retryAfter: '1' }),
        drop: () => ({ kind: 'drop' }),
        'lose-answer': () => ({ kind: 'lose-answer' }),
        hold: () => ({ kind: 'hold' }),
        'stale-401': () => ({
          kind: 'stale-401',
          onAnswer: () => {
            tokens += 1;
            service.token = `t${tokens}`;
            signInAgain(service.token);
          },
        }),
      };
      service.faults.push(faults[kind]());
    },
    holdNext: () => service.faults.unshift({ kind: 'hold' }),
    release: () => service.release(),
    cutsRequests: true,
    cut: () => service.cutHeld(),
    blocks: () => service.blocks,
    items: (db) => service.items.get(db) ?? [],
    sawLocalId: () => service.sawLocalId,
    reset() {
      service = new FakeService();
      tokens = 1;
      target.token = 't1';
    },
  };
}

function standInBackend(service: StandInService): Backend {
  const target: ServiceTarget = { token: 'test-token', url: service.url };
  let next = 1;
  const api = '/api/*';
  return {
    target,
    seed(blocks, items) {
      service.data.connected = blocks;
      service.data.itemPageSize = 2;
      for (const [db, list] of Object.entries(items)) {
        service.data.databases[db] = { workspaceId: 'ws', database: { object: 'database', id: db, properties: {} }, items: list };
      }
    },
    newItemId: () => `seed-${next++}`,
    setReachable: (up) => {
      if (up) service.clearFaults();
      else service.inject({ path: api, drop: true });
    },
    fault(kind) {
      if (kind === '500') service.inject({ path: api, status: 500, times: 1 });
      if (kind === '503') service.inject({ path: api, status: 503, times: 1 });
      if (kind === 'drop') service.inject({ path: api, drop: true, times: 1 });
      if (kind === 'hold') service.inject({ path: api, hold: true, times: 1 });
      // Which request takes up an injected answer is not known here, so a 401 for a token
      // replaced meanwhile, like a lost answer, is left to the in-process service.
    },
    holdNext: () => service.inject({ path: api, hold: true, times: 1 }),
    release: () => service.release(),
    // A request under way would still be read after the reload; the in-process service covers that.
    cutsRequests: false,
    cut: () => {},
    blocks: () => service.data.connected,
    items: (db) => (service.data.databases[db]?.items ?? []).filter((p: Obj) => !p.in_trash),
    sawLocalId: () => service.log.some((r) => r.path.includes('R-') || JSON.stringify(r.body ?? null).includes('"R-')),
    reset() {
      service.reset();
      target.token = 'test-token';
    },
  };
}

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
  service: Backend;
}

const titleProp = (text: string) => ({ type: 'title', title: [{ plain_text: text, text: { content: text } }] });
const titleOf = (p: any): string => p?.properties?.Name?.title?.[0]?.text?.content ?? p?.properties?.Name?.title?.[0]?.plain_text;
const doneOf = (p: any): boolean => !!p?.properties?.Done?.checkbox;
const listTitle = (b: any): string | undefined => b?.config?.display?.title?.content;

function attach(page: Page) {
  page.eventBus.on('actionRequestError', page.handleActionRequestError);
}

async function startSession(service: Backend): Promise<[Model, Real]> {
  service.reset();
  const item = (title: string, done: boolean) => ({ id: service.newItemId(), properties: { Name: titleProp(title), Done: { id: 'd', type: 'checkbox', checkbox: done } } });
  service.seed(
    [
      { blockId: 'db1', workspaceId: 'ws', _id: 'svc-a', blockType: 'database', type: 'todo' },
      { blockId: 'db2', workspaceId: 'ws', _id: 'svc-b', blockType: 'database', type: 'todo', config: { display: { title: { content: 'Two' } } } },
    ],
    { db1: [item('a', false), item('b', true), item('c', false)], db2: [item('d', false)], db3: [] },
  );
  const storage = new MemoryStorage();
  const page = await loadPage(storage, service.target);
  attach(page);
  await page.localFirstBlockApi.fetchConnectedBlockList();
  await page.localFirstPageApi.fetchDatabaseItemList('db1', 'ws');
  await page.localFirstPageApi.fetchDatabaseItemList('db2', 'ws');
  const real: Real = { page, storage, service };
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
  service.setReachable(true);
  for (let round = 0; round < 40; round += 1) {
    service.release();
    const { page } = real;
    page.networkStore.getState().set({ online: true });
    // A request may take up a held answer only after the release: keep releasing until both end.
    let ended = false;
    const passes = Promise.all([page.syncConnectedBlocks(), page.syncNotionPages()]).then(() => {
      ended = true;
    });
    for (let spin = 0; !ended; spin += 1) {
      if (spin > 20_000) throw new Error('a pass did not end');
      service.release();
      await new Promise((r) => setTimeout(r, spin < 50 ? 0 : 2));
    }
    await passes;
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
      r.service.setReachable(up);
    }),
  ),
  fc.constantFrom<FaultKind>('500', '503', 'drop', 'lose-answer', 'hold', 'stale-401').map((kind) =>
    cmd(`fault(${kind})`, () => true, async (m, r) => {
      if (kind === '500' || kind === 'stale-401') m.errors = true;
      r.service.fault(kind, (token) => {
        r.service.target.token = token;
        r.page.setToken(token);
      });
    }),
  ),
  fc.constant(cmd('sync', () => true, async (_m, r) => syncStarted(r))),
  fc.constant(
    cmd('sync with the first answer held back', () => true, async (_m, r) => {
      r.service.holdNext();
      syncStarted(r);
    }),
  ),
  fc.constant(cmd('release', () => true, async (_m, r) => r.service.release())),
  fc.constant(
    cmd('reload', () => true, async (_m, r) => {
      await settle(2);
      const inFlight = () => Object.values(r.page.actionStore.getState().idToActionMap).some((a) => a.status === SyncStatus.SYNCING);
      if (!r.service.cutsRequests) {
        for (let i = 0; i < 200 && inFlight(); i += 1) await new Promise((done) => setTimeout(done, 2));
        if (inFlight()) return;
      }
      r.service.cut();
      r.page.leave();
      r.page = await loadPage(r.storage, r.service.target);
      attach(r.page);
    }),
  ),
];

function checkService(model: Model, real: Real) {
  const { service, page } = real;
  expect(service.sawLocalId(), 'a local id reached the service').toBe(false);
  const { localBlockMap } = page.localBlockStore.getState();
  const { localPageMap } = page.localPageStore.getState();
  for (const db of model.items.keys()) {
    const titles = service.items(db).map(titleOf);
    expect(new Set(titles).size, `an item of ${db} was created twice: ${titles}`).toBe(titles.length);
  }
  if (model.errors) {
    // Changes the service refused stay in the page as pending entries, and only those differ.
    for (const db of model.items.keys()) {
      const onService = new Map(service.items(db).map((p) => [titleOf(p), p]));
      const wanted = model.items.get(db)!;
      for (const [title, p] of onService) {
        if (wanted.get(title) !== doneOf(p)) expect(localPageMap[p.id], `"${title}" differs with no pending change`).toBeDefined();
      }
    }
    // A refused disconnect leaves the old connection on the service beside a new one; what the
    // user connected is still there or still pending.
    for (const blockId of model.lists.keys()) {
      const there = service.blocks().some((b) => b.blockId === blockId);
      if (!there) expect(localBlockMap[blockId], `list ${blockId} lost`).toBeDefined();
    }
    return;
  }
  const blockIds = service.blocks().map((b) => b.blockId);
  expect(new Set(blockIds).size, `a list is connected twice: ${blockIds}`).toBe(blockIds.length);
  expect(new Map(service.blocks().map((b) => [b.blockId, listTitle(b)]))).toEqual(model.lists);
  for (const [db, wanted] of model.items) {
    expect(new Map(service.items(db).map((p) => [titleOf(p), doneOf(p)])), `items of ${db}`).toEqual(wanted);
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

function session(backend: () => Backend) {
  return fc.asyncProperty(fc.commands(commands, { maxCommands: 40, size: 'medium' }), async (cmds) => {
    const [model, real] = await startSession(backend());
    await fc.asyncModelRun(() => ({ model, real }), cmds);
    await drain(real);
    checkShown(model, real);
    checkService(model, real);
    // A fresh look at the service changes nothing the user sees.
    await real.page.localFirstBlockApi.fetchConnectedBlockList();
    for (const db of ['db1', 'db2', 'db3']) await real.page.localFirstPageApi.fetchDatabaseItemList(db, 'ws');
    await drain(real);
    checkShown(model, real);
  });
}

it(`keeps every change once, shown at once and sent once (${runs} sessions)`, async () => {
  const fake = fakeBackend();
  await fc.assert(session(() => fake), { numRuns: runs, seed, endOnFailure: false });
}, 600_000);

it(`does the same against the stand-in service over HTTP (${standInRuns} sessions)`, async () => {
  const service = await startService();
  try {
    const backend = standInBackend(service);
    await fc.assert(session(() => backend), { numRuns: standInRuns, seed, endOnFailure: false });
  } finally {
    await service.close();
  }
}, 600_000);
