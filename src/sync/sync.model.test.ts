// Random sessions of a user against a service that fails in every way it can: edits, ticks,
// creates, deletes, relations and list changes, lost network, busy and refusing answers with
// varied Retry-After, answers lost after the service acted, reloads while requests are under
// way, damaged records. Every session ends on a complete check: each change the user made is on
// the service exactly once, or was visibly marked as not saved; nothing else is there, and the
// page shows what the service has.
// Sessions run against an in-process service and against the shared stand-in service over HTTP.
// Settings: SYNC_MODEL_RUNS and SYNC_MODEL_STANDIN_RUNS (sessions), SYNC_MODEL_SEED; a long run
// is SYNC_MODEL_RUNS=100000 SYNC_MODEL_STANDIN_RUNS=0. The figures go to standard error.
// SYNC_MODEL_PATH=n (a number alone) skips the first n sessions of the seed and runs
// SYNC_MODEL_RUNS from there, so a long run can go in chunks and go on after a failing session;
// the path printed with a failure replays that session alone, shrunk.
import fc from 'fast-check';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { type StandInService, startService } from '../../tests/service/server';
import { FakeService, type Fault } from '../../tests/support/fakeService';
import { loadPage, type Page, type ServiceTarget } from '../../tests/support/pageHarness';
import { settle } from '../../tests/support/testUtil';
import { ActionTargetType, ActionType, pendingSyncStatuses, SyncStatus } from './types';

const runs = Number(process.env.SYNC_MODEL_RUNS ?? 1000);
const standInRuns = Number(process.env.SYNC_MODEL_STANDIN_RUNS ?? 30);
const seed = Number(process.env.SYNC_MODEL_SEED ?? 20261216);
/** Replays one failing session: the path fast-check printed for it. */
const path = process.env.SYNC_MODEL_PATH;
/** With a path, the commands' own replay path fast-check printed with the counterexample. */
const replayPath = process.env.SYNC_MODEL_REPLAY;

type Obj = Record<string, any>;

/** A fault the next request meets. `acted`: the service did the work, the answer is lost. */
interface FaultSpec {
  status?: number;
  retryAfter?: number;
  drop?: boolean;
  acted?: boolean;
  hold?: boolean;
  stale401?: boolean;
}

/** The service a session talks to, as the model steers and reads it. */
interface Backend {
  target: ServiceTarget;
  seed(blocks: Obj[], items: Record<string, Obj[]>): void;
  newItemId(): string;
  setReachable(up: boolean): void;
  /** `signInAgain` is called with the new token before a stale 401 reaches the page. */
  fault(spec: FaultSpec, signInAgain: (token: string) => void): boolean;
  holdNext(): void;
  release(): void;
  /** Ends held requests unread, as a page that goes away does. */
  cut(): void;
  /** The service stops taking the token in use; answers whether it can. */
  expireToken(): boolean;
  /** The token the service takes now. */
  currentToken(): string;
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
    fault(spec, signInAgain) {
      let fault: Fault;
      if (spec.stale401) {
        fault = {
          kind: 'stale-401',
          onAnswer: () => {
            tokens += 1;
            service.token = `t${tokens}`;
            signInAgain(service.token);
          },
        };
      } else if (spec.drop) fault = { kind: spec.acted ? 'lose-answer' : 'drop' };
      else if (spec.hold) fault = { kind: 'hold', acted: spec.acted };
      else
        fault = {
          kind: 'status',
          status: spec.status!,
          acted: spec.acted,
          retryAfter: spec.retryAfter === undefined ? undefined : String(spec.retryAfter),
        };
      service.faults.push(fault);
      return true;
    },
    holdNext: () => service.faults.unshift({ kind: 'hold' }),
    release: () => service.release(),
    cut: () => service.cutHeld(),
    expireToken: () => {
      tokens += 1;
      service.token = `t${tokens}`;
      return true;
    },
    currentToken: () => service.token,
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
        service.data.databases[db] = {
          workspaceId: 'ws',
          database: { object: 'database', id: db, properties: {} },
          items: list,
        };
      }
    },
    newItemId: () => `seed-${next++}`,
    setReachable: (up) => {
      if (up) service.clearFaults();
      else service.inject({ path: api, drop: true });
    },
    fault(spec) {
      // Which request takes up an injected fault is not known here, so a 401 for a token
      // replaced meanwhile, and work done before the answer is lost, are left to the in-process service.
      if (spec.stale401 || spec.acted) return false;
      if (spec.drop) service.inject({ path: api, drop: true, times: 1 });
      else if (spec.hold) service.inject({ path: api, hold: true, times: 1 });
      else {
        const headers =
          spec.retryAfter === undefined ? undefined : { 'Retry-After': String(spec.retryAfter) };
        service.inject({ path: api, status: spec.status, headers, times: 1 });
      }
      return true;
    },
    holdNext: () => service.inject({ path: api, hold: true, times: 1 }),
    release: () => service.release(),
    cut: () => service.cutHeld(),
    // The stand-in takes any token.
    expireToken: () => false,
    currentToken: () => 'test-token',
    blocks: () => service.data.connected,
    items: (db) => (service.data.databases[db]?.items ?? []).filter((p: Obj) => !p.in_trash),
    sawLocalId: () =>
      service.log.some((r) => r.path.includes('R-') || JSON.stringify(r.body ?? null).includes('"R-')),
    reset() {
      service.reset();
      target.token = 'test-token';
    },
  };
}

// ---- the model

type Field = 'exists' | 'title' | 'done' | 'link';
interface Change {
  /** The action that carries it; undefined for the value the session starts with. */
  action?: string;
  value: unknown;
}
interface Item {
  key: number;
  db: string;
  /** Every title it had; titles are never reused in a session, so they name the item. */
  titles: Set<string>;
  history: Record<Field, Change[]>;
  localId?: string;
}
interface Model {
  items: Item[];
  lists: Map<string, { exists: Change[]; title: Change[] }>;
  counter: number;
}

/** Figures of a run, written at its end. */
const figures = { sessions: 0, faults: 0, reloads: 0, writes: 0, lost: 0, doubled: 0 };

interface Real {
  page: Page;
  storage: MemoryStorage;
  service: Backend;
  /** Actions the service refused for good (they were shown as such). */
  refused: Set<string>;
  /** Actions lost with a damaged record (reported at load). */
  damaged: Set<string>;
  offs: Array<() => void>;
  /** How often the page told the user that changes could not be saved. */
  told: number;
  /** The storage was full since the last reload: the overlays may be saved without their copies. */
  wasFull: boolean;
  /** Every action the pages recorded, in the order they did. */
  made: string[];
}

const titleProp = (text: string) => ({
  type: 'title',
  title: [{ plain_text: text, text: { content: text } }],
});
const titleOf = (p: any): string =>
  p?.properties?.Name?.title?.[0]?.text?.content ?? p?.properties?.Name?.title?.[0]?.plain_text;
const doneOf = (p: any): boolean => !!p?.properties?.Done?.checkbox;
const linkOf = (p: any): string[] => (p?.properties?.Link?.relation ?? []).map((r: Obj) => r.id);
const listTitle = (b: any): string | undefined => b?.config?.display?.title?.content;
const last = <T>(list: T[]): T => list[list.length - 1];

function attach(real: Real) {
  const { page } = real;
  real.offs.splice(0).forEach((off) => off());
  real.offs.push(page.eventBus.on('actionRequestError', page.handleActionRequestError));
  real.offs.push(page.onUnsavedChanges(() => (real.told += 1)));
  page.auth.setAccountSource(() => 'user-1');
  // Every refusal for good, as the item's sync state shows it.
  const known = new Set(real.made);
  real.offs.push(
    page.actionStore.subscribe((state) => {
      for (const a of Object.values(state.idToActionMap)) {
        if (a.status === SyncStatus.SYNC_ERROR) real.refused.add(a.id);
        if (!known.has(a.id)) {
          known.add(a.id);
          real.made.push(a.id);
        }
      }
    }),
  );
}

function lastAction(page: Page): string {
  return last(page.actionStore.getState().queuedActionIdList);
}

async function startSession(service: Backend): Promise<[Model, Real]> {
  service.reset();
  const item = (title: string, done: boolean) => ({
    id: service.newItemId(),
    created_time: new Date(Date.now() - 3_600_000).toISOString(),
    properties: { Name: titleProp(title), Done: { id: 'd', type: 'checkbox', checkbox: done } },
  });
  const seeded: Record<string, Array<[string, boolean]>> = {
    db1: [
      ['a', false],
      ['b', true],
      ['c', false],
    ],
    db2: [['d', false]],
    db3: [],
  };
  service.seed(
    [
      { blockId: 'db1', workspaceId: 'ws', _id: 'svc-a', blockType: 'database', type: 'todo' },
      {
        blockId: 'db2',
        workspaceId: 'ws',
        _id: 'svc-b',
        blockType: 'database',
        type: 'todo',
        config: { display: { title: { content: 'Two' } } },
      },
    ],
    Object.fromEntries(Object.entries(seeded).map(([db, list]) => [db, list.map(([t, d]) => item(t, d))])),
  );
  const storage = new MemoryStorage();
  const page = await loadPage(storage, service.target);
  const real: Real = {
    page,
    storage,
    service,
    refused: new Set(),
    damaged: new Set(),
    offs: [],
    told: 0,
    wasFull: false,
    made: [],
  };
  attach(real);
  await page.localFirstBlockApi.fetchConnectedBlockList();
  await page.localFirstPageApi.fetchDatabaseItemList('db1', 'ws');
  await page.localFirstPageApi.fetchDatabaseItemList('db2', 'ws');
  await drain(real);
  const model: Model = { items: [], lists: new Map(), counter: 0 };
  for (const [db, list] of Object.entries(seeded)) {
    for (const [title, done] of list) {
      model.items.push({
        key: model.items.length,
        db,
        titles: new Set([title]),
        history: {
          exists: [{ value: true }],
          title: [{ value: title }],
          done: [{ value: done }],
          link: [{ value: [] }],
        },
      });
    }
  }
  model.lists.set('db1', { exists: [{ value: true }], title: [{ value: undefined }] });
  model.lists.set('db2', { exists: [{ value: true }], title: [{ value: 'Two' }] });
  model.lists.set('db3', { exists: [{ value: false }], title: [{ value: undefined }] });
  figures.sessions += 1;
  return [model, real];
}

/**
 * Sends everything queued. With the storage full, a create whose record cannot be saved waits
 * for room: then it ends when a round sends nothing more and the user was told once again.
 */
async function drain(real: Real) {
  const { service } = real;
  service.setReachable(true);
  let before = '';
  for (let round = 0; round < 40; round += 1) {
    const told = real.told;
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
    const now = JSON.stringify(queuedActionIdList);
    const waiting = queuedActionIdList.some((id) => (idToActionMap[id]?.notBefore ?? 0) > Date.now());
    // Nothing went, and the storage turned a write away again: what is left waits for room.
    if (real.storage.quota !== Infinity && !inFlight && !waiting && now === before && real.told > told)
      return;
    before = now;
    // Past any wait the service asked for.
    vi.setSystemTime(Date.now() + 3_600_000);
  }
  throw new Error(
    `the queue did not drain: ${JSON.stringify(real.page.actionStore.getState().queuedActionIdList)}`,
  );
}

// ---- what is allowed

/**
 * The values a field may have: that of its last change not refused (or lost with a damaged
 * record), or that of any refused change after it, which may still have gone out with it.
 */
function allowed(history: Change[], real: Real): unknown[] {
  const free = (c: Change) => !!c.action && (real.refused.has(c.action) || real.damaged.has(c.action));
  let k = history.length - 1;
  while (k > 0 && free(history[k])) k -= 1;
  return history.slice(k).map((c) => c.value);
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const allows = (values: unknown[], v: unknown) => values.some((x) => same(x, v));

/** Items by the item they show, with their fields; fails on an item shown or held twice or unknown. */
function matchItems(model: Model, found: Obj[], where: string): Map<Item, Obj> {
  const out = new Map<Item, Obj>();
  for (const p of found) {
    const title = titleOf(p);
    const item = model.items.find((i) => i.titles.has(title));
    expect(item, `${where}: an item nobody made: "${title}"`).toBeDefined();
    if (out.has(item!)) figures.doubled += 1;
    expect(out.has(item!), `${where}: "${title}" is there twice`).toBe(false);
    out.set(item!, p);
  }
  return out;
}

/** The keys of the items a relation names, among the items there (by their ids there). */
function linkKeys(ids: string[], byId: Map<string, Item>): number[] {
  return ids
    .map((id) => byId.get(id)?.key)
    .filter((k): k is number => k !== undefined)
    .sort();
}

function checkItems(model: Model, real: Real, where: 'page' | 'service', lists: string[]) {
  const { page, service } = real;
  for (const db of lists) {
    const found = where === 'page' ? page.currentPageList(db) : service.items(db);
    const matched = matchItems(model, found as Obj[], `${where} ${db}`);
    const byId = new Map<string, Item>();
    for (const [item, p] of matched) byId.set(p.id, item);
    if (where === 'page') {
      // Relations shown under a local id of an item already answered for point to the same item.
      // (Of items shown: a relation to a removed item counts for nothing, as on the service.)
      for (const item of model.items)
        if (item.localId && matched.has(item) && page.recentRemoteIds.get(item.localId))
          byId.set(page.recentRemoteIds.get(item.localId)!, item);
      for (const item of model.items)
        if (item.localId && !byId.has(item.localId) && matched.has(item)) byId.set(item.localId, item);
    }
    // A relation to an item whose create was refused cannot reach the service.
    const refusedCreate = (i: Item) =>
      i.history.exists.some((c) => c.value === true && c.action && real.refused.has(c.action));
    const there = new Set([...matched.keys()].filter((i) => !refusedCreate(i)).map((i) => i.key));
    // The page may still show such a relation until the change that holds it is sent; and a
    // later change of such an item sends its create again, which the relation then follows.
    const shownToo = new Set([...matched.keys()].map((i) => i.key));
    for (const item of model.items.filter((i) => i.db === db)) {
      const p = matched.get(item);
      const label = `${where}: item ${[...item.titles].join('/')} of ${db}`;
      const existsOk = allows(allowed(item.history.exists, real), !!p);
      if (!existsOk && where === 'service') figures[p ? 'doubled' : 'lost'] += 1;
      expect(existsOk, `${label} ${p ? 'is there' : 'is missing'}`).toBe(true);
      if (!p) continue;
      expect(allowed(item.history.title, real), `${label}: title`).toContainEqual(titleOf(p));
      expect(allowed(item.history.done, real), `${label}: done`).toContainEqual(doneOf(p));
      const links = allowed(item.history.link, real) as number[][];
      const want = [
        ...links.map((keys) => keys.filter((k) => there.has(k)).sort()),
        ...links.map((keys) => keys.filter((k) => shownToo.has(k)).sort()),
      ];
      expect(want, `${label}: relation`).toContainEqual(linkKeys(linkOf(p), byId));
    }
    if (where === 'service')
      figures.writes += model.items
        .filter((i) => i.db === db)
        .reduce((n, i) => n + Object.values(i.history).reduce((m, h) => m + h.length - 1, 0), 0);
  }
}

function checkLists(model: Model, real: Real, where: 'page' | 'service') {
  const found = where === 'page' ? real.page.currentBlockList() : real.service.blocks();
  const ids = found.map((b: Obj) => b.blockId);
  expect(new Set(ids).size, `${where}: a list is there twice: ${ids}`).toBe(ids.length);
  for (const [db, list] of model.lists) {
    const b = found.find((x: Obj) => x.blockId === db);
    expect(
      allows(allowed(list.exists, real), !!b),
      `${where}: list ${db} ${b ? 'is there' : 'is missing'}`,
    ).toBe(true);
    if (b) expect(allowed(list.title, real), `${where}: title of list ${db}`).toContainEqual(listTitle(b));
  }
}

function checkShown(model: Model, real: Real) {
  checkLists(model, real, 'page');
  checkItems(
    model,
    real,
    'page',
    [...model.lists.keys()].filter((db) => real.page.currentBlockList().some((b) => b.blockId === db)),
  );
  // A refused change is marked in its item's sync state while its record is there.
  for (const [id, entry] of Object.entries(real.page.localPageStore.getState().localPageMap)) {
    const statuses = entry.actions.map((a) => real.page.actionStore.getState().idToActionMap[a]?.status);
    if (statuses.includes(SyncStatus.SYNC_ERROR))
      expect(real.page.pageSyncCounts(id)?.errors, `refusal of ${id} not shown`).toBeGreaterThan(0);
  }
}

function checkService(model: Model, real: Real) {
  expect(real.service.sawLocalId(), 'a local id reached the service').toBe(false);
  checkLists(model, real, 'service');
  checkItems(model, real, 'service', [...model.lists.keys()]);
}

// ---- commands

const liveItems = (m: Model, db: string) =>
  m.items.filter((i) => i.db === db && last(i.history.exists).value === true);
const listShown = (m: Model, db: string) => last(m.lists.get(db)!.exists).value === true;
const pick = (m: Model, db: string, k: number): Item | undefined => {
  const items = liveItems(m, db);
  return items.length ? items[k % items.length] : undefined;
};

/** The id under which the page shows an item, or (with `oldId`) the local id it was made with. */
function idFor(real: Real, item: Item, oldId: boolean): string {
  if (oldId && item.localId) return item.localId;
  const found = real.page.currentPageList(item.db).find((p) => item.titles.has(titleOf(p)));
  return found?.id ?? item.localId ?? '';
}

type Cmd = fc.AsyncCommand<Model, Real>;

const cmd = (
  name: string,
  check: (m: Readonly<Model>) => boolean,
  run: (m: Model, r: Real) => Promise<void>,
): Cmd => ({
  check,
  async run(m, r) {
    await run(m, r);
    await settle(1);
    checkShown(m, r);
  },
  toString: () => name,
});

const dbs = fc.constantFrom('db1', 'db2', 'db3');
// What the service answers: busy and gateway answers with and without Retry-After, refusals, a
// 401 for a token replaced meanwhile, a dropped connection, work done with the answer lost.
const faults = fc.oneof(
  fc.record({
    status: fc.constantFrom(408, 429, 502, 503, 504),
    retryAfter: fc.option(fc.constantFrom(0, 1, 30, 301, 7200), { nil: undefined }),
  }),
  fc.record({ status: fc.constantFrom(408, 502, 504), acted: fc.constant(true) }),
  // (A 404 means the target is gone, which a delete takes as done: it is no refusal to inject at random.)
  fc.record({ status: fc.constantFrom(400, 500) }),
  fc.record({ drop: fc.constant(true), acted: fc.boolean() }),
  fc.record({ hold: fc.constant(true), acted: fc.boolean() }),
  fc.record({ stale401: fc.constant(true) }),
);

const commands = [
  fc.tuple(dbs, fc.boolean()).map(([db, done]) =>
    cmd(
      `create(${db},${done})`,
      (m) => listShown(m, db),
      async (m, r) => {
        const title = `n${(m.counter += 1)}`;
        const id = r.page.newLocalId();
        await r.page.localFirstPageApi.createDatabaseItem(db, 'ws', {
          id,
          properties: { Name: titleProp(title), Done: { type: 'checkbox', checkbox: done } },
        });
        const action = lastAction(r.page);
        m.items.push({
          key: m.items.length,
          db,
          titles: new Set([title]),
          localId: id,
          history: {
            exists: [{ value: false }, { action, value: true }],
            title: [{ value: title }],
            done: [{ value: done }],
            link: [{ value: [] }],
          },
        });
      },
    ),
  ),
  fc.tuple(dbs, fc.nat(), fc.boolean(), fc.boolean()).map(([db, k, done, oldId]) =>
    cmd(
      `tick(${db},${k},${done},${oldId})`,
      (m) => listShown(m, db) && !!pick(m, db, k),
      async (m, r) => {
        const item = pick(m, db, k)!;
        await r.page.localFirstPageApi.updateDatabaseItem(db, 'ws', idFor(r, item, oldId), {
          properties: { Done: { checkbox: done } },
        });
        item.history.done.push({ action: lastAction(r.page), value: done });
      },
    ),
  ),
  fc.tuple(dbs, fc.nat(), fc.boolean()).map(([db, k, oldId]) =>
    cmd(
      `rename(${db},${k},${oldId})`,
      (m) => listShown(m, db) && !!pick(m, db, k),
      async (m, r) => {
        const item = pick(m, db, k)!;
        const next = `r${(m.counter += 1)}`;
        await r.page.localFirstPageApi.updateDatabaseItem(db, 'ws', idFor(r, item, oldId), {
          properties: { Name: titleProp(next) },
        });
        item.titles.add(next);
        item.history.title.push({ action: lastAction(r.page), value: next });
      },
    ),
  ),
  fc.tuple(dbs, fc.nat(), fc.nat(), fc.boolean()).map(([db, k, j, oldId]) =>
    cmd(
      `link(${db},${k},${j},${oldId})`,
      (m) => listShown(m, db) && !!pick(m, db, k),
      async (m, r) => {
        const item = pick(m, db, k)!;
        const to = pick(m, db, j)!;
        const targets = to === item ? [] : [to];
        const relation = targets.map((t) => ({ id: idFor(r, t, oldId) }));
        await r.page.localFirstPageApi.updateDatabaseItem(db, 'ws', idFor(r, item, oldId), {
          properties: { Link: { type: 'relation', relation } },
        });
        item.history.link.push({ action: lastAction(r.page), value: targets.map((t) => t.key) });
      },
    ),
  ),
  fc.tuple(dbs, fc.nat(), fc.boolean()).map(([db, k, oldId]) =>
    cmd(
      `delete(${db},${k},${oldId})`,
      (m) => listShown(m, db) && !!pick(m, db, k),
      async (m, r) => {
        const item = pick(m, db, k)!;
        await r.page.localFirstPageApi.removeDatabaseItem(db, 'ws', idFor(r, item, oldId));
        item.history.exists.push({ action: lastAction(r.page), value: false });
      },
    ),
  ),
  dbs.map((db) =>
    cmd(
      `renameList(${db})`,
      (m) => listShown(m, db),
      async (m, r) => {
        const title = `L${(m.counter += 1)}`;
        await r.page.localFirstBlockApi.updateConnectedBlock(db, {
          config: { display: { title: { content: title } } },
        });
        m.lists.get(db)!.title.push({ action: lastAction(r.page), value: title });
      },
    ),
  ),
  dbs.map((db) =>
    cmd(
      `disconnect(${db})`,
      (m) => listShown(m, db),
      async (m, r) => {
        await r.page.localFirstBlockApi.removeConnectedBlock(db);
        const list = m.lists.get(db)!;
        const action = lastAction(r.page);
        list.exists.push({ action, value: false });
        // A new connection starts without the old one's settings.
        list.title.push({ action, value: undefined });
      },
    ),
  ),
  dbs.map((db) =>
    cmd(
      `connect(${db})`,
      (m) => !listShown(m, db),
      async (m, r) => {
        await r.page.localFirstBlockApi.createConnectedBlocks([
          { blockId: db, workspaceId: 'ws', _id: r.page.newLocalId(), blockType: 'database', type: 'todo' },
        ]);
        m.lists.get(db)!.exists.push({ action: lastAction(r.page), value: true });
      },
    ),
  ),
  fc.boolean().map((up) =>
    cmd(
      up ? 'network up' : 'network down',
      () => true,
      async (_m, r) => {
        r.service.setReachable(up);
      },
    ),
  ),
  faults.map((spec) =>
    cmd(
      `fault(${JSON.stringify(spec)})`,
      () => true,
      async (_m, r) => {
        const injected = r.service.fault(spec, (token) => {
          r.service.target.token = token;
          r.page.setToken(token);
        });
        if (injected) figures.faults += 1;
      },
    ),
  ),
  fc.constant(
    cmd(
      'sync',
      () => true,
      async (_m, r) => syncStarted(r),
    ),
  ),
  fc.constant(
    cmd(
      'sync with the first answer held back',
      () => true,
      async (_m, r) => {
        r.service.holdNext();
        syncStarted(r);
      },
    ),
  ),
  fc.constant(
    cmd(
      'release',
      () => true,
      async (_m, r) => r.service.release(),
    ),
  ),
  fc.constant(
    cmd(
      'reload',
      () => true,
      async (m, r) => reload(m, r),
    ),
  ),
  fc.nat(400).map((room) =>
    cmd(
      `storage full(${room})`,
      () => true,
      async (_m, r) => {
        await settle(2);
        r.storage.quota = used(r.storage) + room;
        r.wasFull = true;
      },
    ),
  ),
  fc.constant(
    cmd(
      'storage freed',
      () => true,
      async (_m, r) => {
        r.storage.quota = Infinity;
      },
    ),
  ),
  fc.constant(
    cmd(
      'token refused, then the same account signs in again',
      () => true,
      async (_m, r) => {
        if (!r.service.expireToken()) return;
        figures.faults += 1;
        r.service.setReachable(true);
        let ended = false;
        void Promise.all([r.page.syncConnectedBlocks(), r.page.syncNotionPages()]).then(() => (ended = true));
        for (let spin = 0; !ended && spin < 2_000; spin += 1) {
          r.service.release();
          await new Promise((done) => setTimeout(done, spin < 50 ? 0 : 2));
        }
        await settle(2);
        const token = r.service.currentToken();
        r.service.target.token = token;
        r.page.setToken(token);
        r.page.auth.signedIn('user-1');
        // After a sign-in the page fetches the lists and their items afresh.
        await refetch(r);
      },
    ),
  ),
  fc
    .tuple(
      fc.constantFrom('actions', 'local-notion-page', 'local-connected-block'),
      fc.constantFrom('json', 'shape'),
      fc.nat(),
    )
    .map(([record, how, k]) =>
      cmd(
        `damage(${record},${how},${k})`,
        () => true,
        async (m, r) => {
          await settle(2);
          damage(r, record, how, k);
          await reload(m, r, true);
        },
      ),
    ),
];

function used(storage: MemoryStorage): number {
  let n = 0;
  for (let i = 0; i < storage.length; i += 1)
    n += storage.key(i)!.length + storage.getItem(storage.key(i)!)!.length;
  return n;
}

function syncStarted(real: Real) {
  void real.page.syncConnectedBlocks();
  void real.page.syncNotionPages();
}

/**
 * What a reload keeps is what was saved. A change that was not (the storage was full, and the
 * user was told) is gone with the page, also one done here only and shown as done (a delete of
 * an item the service never had): the reloaded page does again what was saved, as it was saved.
 * A create that may have reached the service must be saved so that the reload looks for it.
 */
function lostWithThePage(r: Real) {
  let stored: Record<string, Obj>;
  try {
    stored =
      JSON.parse(r.storage.getItem('actions') ?? '{"state":{"idToActionMap":{}}}').state.idToActionMap ?? {};
  } catch {
    // Damaged on purpose: what it loses is counted where it was damaged.
    return;
  }
  const map = r.page.actionStore.getState().idToActionMap;
  const memory = Object.values(map);
  const unsaved = new Set(
    memory.filter((a) => a.type !== ActionType.FETCH && !stored[a.id]).map((a) => a.id),
  );
  // Saved as still to send, though done since: the reload sends it again, over every change made
  // after it that was not saved (and may be done and cleaned away already).
  const behind = r.made.findIndex(
    (id) =>
      stored[id] && pendingSyncStatuses.has(stored[id].status) && !pendingSyncStatuses.has(map[id]?.status),
  );
  if (behind >= 0) for (const id of r.made.slice(behind + 1)) if (!stored[id] && !map[id]) unsaved.add(id);
  if (unsaved.size) expect(r.told, 'changes lost with the page and the user not told').toBeGreaterThan(0);
  for (const id of unsaved) r.damaged.add(id);
  for (const a of memory) {
    const saved = stored[a.id];
    if (a.type !== ActionType.CREATE || !saved || !pendingSyncStatuses.has(saved.status)) continue;
    const mayHaveReached =
      !!a.unsure ||
      (a.targetType === ActionTargetType.NOTION_PAGE &&
        a.status === SyncStatus.SYNC_SUCCESS &&
        !!r.page.recentRemoteIds.get(a.targetId));
    if (mayHaveReached)
      expect(saved.unsure, `create ${a.id} may have reached the service, saved as never sent`).toBeDefined();
  }
}

async function reload(m: Model, r: Real, damaged = false) {
  // The page ends between tasks: what it saved on its way is written.
  await settle(2);
  figures.reloads += 1;
  lostWithThePage(r);
  r.service.cut();
  r.page.leave();
  r.page = await loadPage(r.storage, r.service.target);
  attach(r);
  // No view of the page outlives the reload: a local id is used again only where the reloaded
  // page shows the item under it or knows which service id it became (a damaged record may
  // have lost both).
  for (const item of m.items) {
    const id = item.localId;
    if (id && !r.page.recentRemoteIds.get(id) && !r.page.currentPageList(item.db).some((p) => p.id === id))
      item.localId = undefined;
  }
  if (damaged || r.wasFull) {
    r.wasFull = r.storage.quota !== Infinity;
    // A damaged overlay, or one saved without them, lacks its copies of the service's data: the
    // page shows them again once fetched (twice: a fault waiting for the next request may turn
    // the first fetch away).
    await refetch(r);
  }
}

/** Fetches the lists and their items and sends everything (twice: a fault waiting for the next request may turn the first fetch away). */
async function refetch(r: Real) {
  for (let i = 0; i < 2; i += 1) {
    await r.page.localFirstBlockApi.fetchConnectedBlockList();
    for (const db of ['db1', 'db2', 'db3']) await r.page.localFirstPageApi.fetchDatabaseItemList(db, 'ws');
    await drain(r);
  }
}

/** Damages a stored record; what it loses can no longer be sent and counts as lost with it. */
function damage(r: Real, record: string, how: string, k: number) {
  const text = r.storage.getItem(record);
  if (text === null) return;
  const { idToActionMap } = r.page.actionStore.getState();
  const pending = Object.values(idToActionMap).filter(
    (a) => a.status !== SyncStatus.SYNC_SUCCESS && a.status !== SyncStatus.CANCELED,
  );
  if (how === 'json') {
    r.storage.setItem(record, text.slice(0, Math.max(1, text.length - 7)));
    if (record === 'actions') for (const a of pending) r.damaged.add(a.id);
    return;
  }
  let stored: Obj;
  try {
    stored = JSON.parse(text);
  } catch {
    // Damaged already, and not written since: nothing of its shape is left to damage.
    return;
  }
  if (record === 'actions') {
    const ids = Object.keys(stored.state.idToActionMap);
    if (!ids.length) return;
    const id = ids[k % ids.length];
    delete stored.state.idToActionMap[id].params;
    r.damaged.add(id);
    if (k % 2) stored.state.queuedActionIdList = String(stored.state.queuedActionIdList);
  } else if (record === 'local-notion-page') {
    if (k % 2) stored.state.localPageMap = null;
    else stored.state.newLocalPageIdListMap = [];
  } else {
    if (k % 2) stored.state.localBlockMap = null;
    else stored.state.remoteBlockIdList = {};
  }
  // Damage is no write of the page's: the quota does not hold it back.
  const quota = r.storage.quota;
  r.storage.quota = Infinity;
  r.storage.setItem(record, JSON.stringify(stored));
  r.storage.quota = quota;
}

beforeAll(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {});
});
afterAll(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  process.stderr.write(`sync model: ${JSON.stringify(figures)}\n`);
});

function session(backend: () => Backend) {
  return fc.asyncProperty(
    fc.commands(commands, { maxCommands: 40, size: 'medium', replayPath }),
    async (cmds) => {
      const [model, real] = await startSession(backend());
      await fc.asyncModelRun(() => ({ model, real }), cmds);
      // Told that the storage is full, the user makes room: what waited for it goes.
      real.storage.quota = Infinity;
      await drain(real);
      checkShown(model, real);
      checkService(model, real);
      // A fresh look at the service: refused changes give way to what the service has.
      await real.page.localFirstBlockApi.fetchConnectedBlockList();
      for (const db of ['db1', 'db2', 'db3'])
        await real.page.localFirstPageApi.fetchDatabaseItemList(db, 'ws');
      await drain(real);
      checkShown(model, real);
      checkService(model, real);
      expect(real.page.localPageStore.getState().localPageMap, 'a change left pending').toEqual({});
      real.offs.splice(0).forEach((off) => off());
    },
  );
}

it(
  `keeps every change once, shown at once and sent once (${runs} sessions)`,
  async () => {
    const fake = fakeBackend();
    await fc.assert(
      session(() => fake),
      { numRuns: runs, seed, path, endOnFailure: false },
    );
  },
  3_600_000 * 10,
);

it(`does the same against the stand-in service over HTTP (${standInRuns} sessions)`, async () => {
  if (!standInRuns) return;
  const service = await startService();
  try {
    const backend = standInBackend(service);
    await fc.assert(
      session(() => backend),
      { numRuns: standInRuns, seed, endOnFailure: false },
    );
  } finally {
    await service.close();
  }
}, 600_000);
