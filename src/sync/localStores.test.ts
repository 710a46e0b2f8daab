import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeService } from '../../tests/support/fakeService';
import { localBlockStore, localPageStore, recentRemoteIds } from './localStores';
import { answerOverStored } from './localPageStore';
import fc from 'fast-check';
import { localFirstBlockApi, localFirstPageApi } from './localFirstApi';
import { actionStore } from './actionStore';
import { savedTogether } from './persist';
import { loadPage } from '../../tests/support/pageHarness';
import { settle } from '../../tests/support/testUtil';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { ActionType as A, SyncStatus as S } from './types';
import { currentBlockList, currentPageList, pageView, blockView } from './views';
import { notionStore } from '../notion/notionStore';
import { deepFreeze } from '../../tests/support/testUtil';
import { textWork } from '../foundation/recordText';
import { ItemMap } from '../foundation/itemMap';
import type { SyncPage } from './types';

beforeEach(() => vi.spyOn(console, 'log').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

const block = (blockId: string, extra: object = {}) => ({
  blockId,
  workspaceId: 'ws',
  _id: `svc-${blockId}`,
  blockType: 'database',
  type: 'todo',
  ...extra,
});

describe('overlay reads', () => {
  it('blockView and pageView by entry kind', () => {
    const remote = deepFreeze(block('b', { config: { display: { title: { content: 'old' } } } }));
    const update = deepFreeze({
      type: A.UPDATE,
      data: { _id: 'b', config: { display: { title: { content: 'new' } } } },
      actions: ['u'],
    });
    expect(blockView(undefined, remote)).toBe(remote);
    expect(blockView(update as never, remote)).toEqual({
      ...remote,
      config: { display: { title: { content: 'new' } } },
    });
    expect(blockView(update as never, undefined)).toBeUndefined();
    expect(blockView({ type: A.DELETE, data: { blockId: 'b' }, actions: [] }, remote)).toBeUndefined();
    expect(blockView({ type: A.CREATE, data: block('n'), actions: [] }, undefined)).toEqual(block('n'));

    const page = deepFreeze({
      id: 'p',
      properties: { Done: { id: 'd1', type: 'checkbox', checkbox: false }, Name: { title: [] } },
    });
    const tick = deepFreeze({
      type: A.UPDATE,
      data: { id: 'p', properties: { d1: { checkbox: true }, other: { x: 1 } } },
      actions: ['u'],
    });
    expect(pageView(tick as never, page, { d1: 'Done' })).toEqual({
      id: 'p',
      properties: {
        Done: { id: 'd1', type: 'checkbox', checkbox: true },
        Name: { title: [] },
        other: { x: 1 },
      },
    });
    expect(pageView(undefined, undefined, {})).toBeUndefined();
  });

  it('list order: the service lists, then the lists made here; items made here first, newest first', async () => {
    localBlockStore.getState().setRemoteList([block('r1'), block('r2')]);
    await localFirstBlockApi.createConnectedBlocks([block('n1'), block('n2')]);
    await localFirstBlockApi.updateConnectedBlock('gone', { config: {} });
    localBlockStore.getState().set({ remoteBlockIdList: ['r1', 'r2', 'gone'] });
    expect(currentBlockList().map((b) => b.blockId)).toEqual(['r1', 'r2', 'n1', 'n2']);

    notionStore.setState({ databaseFieldIdToFieldKeyMap: { db: { d1: 'Done' } } });
    localPageStore
      .getState()
      .setRemoteList('db', [{ id: 'p1', properties: {} }, null as never, { id: 'p2', properties: {} }]);
    await localFirstPageApi.createDatabaseItem('db', 'ws', {
      id: 'R-a',
      properties: { d1: { checkbox: false } },
    });
    const shown = await localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-b', properties: {} });
    expect(shown).toEqual({ id: 'R-b', properties: {} });
    await localFirstPageApi.removeDatabaseItem('db', 'ws', 'p2');
    const list = currentPageList('db');
    expect(list.map((p) => p.id)).toEqual(['R-b', 'R-a', 'p1']);
    expect(list[1].properties).toEqual({ Done: { checkbox: false } });
  });

  it('connecting a list shown connected sends no connect for it; one being disconnected connects again', async () => {
    localBlockStore.getState().setRemoteList([block('r1'), block('r2')]);
    await localFirstBlockApi.createConnectedBlocks([block('n1')]);
    await localFirstBlockApi.removeConnectedBlock('r2');
    const queued = () => actionStore.getState().queuedActionIdList.length;
    const before = queued();
    const again = (id: string) => block(id, { _id: `R-${id}` });
    const answer = await localFirstBlockApi.createConnectedBlocks([again('r1'), again('n1'), again('r2')]);
    // The lists shown stay as shown, once; the one being disconnected is connected anew.
    expect(answer).toEqual([block('r1'), block('n1'), again('r2')]);
    expect(queued()).toBe(before + 1);
    const { idToActionMap, queuedActionIdList } = actionStore.getState();
    expect(idToActionMap[queuedActionIdList.at(-1)!].params).toEqual([[again('r2')]]);
    expect(currentBlockList()).toEqual([block('r1'), again('r2'), block('n1')]);
    // Nothing to connect: nothing queued.
    expect(await localFirstBlockApi.createConnectedBlocks([again('r1')])).toEqual([block('r1')]);
    expect(queued()).toBe(before + 1);
  });

  it('a change of a list being deleted answers nothing and stays queued', async () => {
    localBlockStore.getState().setRemoteList([block('b')]);
    await localFirstBlockApi.removeConnectedBlock('b');
    expect(await localFirstBlockApi.updateConnectedBlock('b', { config: {} })).toBeUndefined();
    const { localBlockMap } = localBlockStore.getState();
    expect(localBlockMap.b.actions).toHaveLength(1);
    expect(actionStore.getState().queuedActionIdList).toHaveLength(2);
  });
});

describe('writing answers back', () => {
  it('a create answered while the item changed: the change moves to the service id, nothing stays under the local id', async () => {
    await localFirstPageApi.createDatabaseItem('db', 'ws', {
      id: 'R-x',
      properties: { Done: { checkbox: false } },
    });
    const sent = localPageStore.getState().localPageMap['R-x'];
    await localFirstPageApi.updateDatabaseItem('db', 'ws', 'R-x', {
      properties: { Done: { checkbox: true } },
    });
    const later = localPageStore.getState().localPageMap['R-x'].actions.slice(1);
    const { switchPageActionTarget } = await import('./fold');
    const map = actionStore
      .getState()
      .assignActions(switchPageActionTarget(later, actionStore.getState().idToActionMap, 'p9'));
    localPageStore
      .getState()
      .localPageToRemotePage('db', sent, { id: 'p9', properties: { Done: { checkbox: false } } }, map);
    const state = localPageStore.getState();
    expect(state.localPageMap['R-x']).toBeUndefined();
    expect(state.localPageMap.p9).toMatchObject({ type: A.UPDATE, actions: later });
    expect(state.remotePageIdListMap.db).toEqual(['p9']);
    expect(state.newLocalPageIdListMap.db).toBeUndefined();
    expect(currentPageList('db')).toEqual([{ id: 'p9', properties: { Done: { checkbox: true } } }]);
  });

  it('a delete written back keeps the id in the list without a copy', async () => {
    localBlockStore.getState().setRemoteList([block('b')]);
    await localFirstBlockApi.removeConnectedBlock('b');
    const entry = localBlockStore.getState().localBlockMap.b;
    localBlockStore
      .getState()
      .localBlockToRemoteBlock(entry, undefined, actionStore.getState().idToActionMap);
    const state = localBlockStore.getState();
    expect(state.remoteBlockIdList).toEqual(['b']);
    expect(state.remoteBlockMap.b).toBeUndefined();
    expect(state.localBlockMap.b).toBeUndefined();
    expect(currentBlockList()).toEqual([]);
  });
});

describe('persistence across a reload', () => {
  it('keeps the queue, statuses, entries and id map; in-flight actions go back to their places in the queue', async () => {
    const storage = new MemoryStorage();
    const service = new FakeService();
    let page = await loadPage(storage, service);
    await page.localFirstPageApi.createDatabaseItem('db', 'ws', { id: 'R-1', properties: {} });
    await page.localFirstPageApi.updateDatabaseItem('db', 'ws', 'p7', {
      properties: { Done: { checkbox: true } },
    });
    const [createId, updateId] = page.actionStore.getState().queuedActionIdList;
    page.actionStore.getState().changeStatus([updateId], S.SYNCING);
    page.localPageStore.getState().rememberRemoteId('R-0', 'p0');
    await settle();
    const record = JSON.parse(storage.getItem('actions')!);
    expect(record.version).toBe(0);
    expect(record.state.queuedActionIdList).toEqual([createId]);
    expect(record.state.idToActionMap[updateId].status).toBe(S.SYNCING);
    const before = { entries: page.localPageStore.getState().localPageMap };

    page = await loadPage(storage, service);
    const { queuedActionIdList, idToActionMap } = page.actionStore.getState();
    expect(queuedActionIdList).toEqual([createId, updateId]);
    expect(idToActionMap[updateId].status).toBe(S.SYNC_FAILED);
    expect(page.localPageStore.getState().localPageMap).toEqual(before.entries);
    expect(page.recentRemoteIds.get('R-0')).toBe('p0');
    expect(JSON.parse(storage.getItem('local-notion-page')!).state).toEqual({
      newLocalPageIdListMap: { db: ['R-1'] },
      localPageMap: before.entries,
      remotePageIdListMap: {},
      remotePageMap: {},
      remoteIdMap: { 'R-0': 'p0' },
    });
  });

  it('the remembered service id is found long after the create', async () => {
    vi.useFakeTimers();
    try {
      localPageStore.getState().rememberRemoteId('R-1', 'p1');
      vi.advanceTimersByTime(60_000);
      expect(recentRemoteIds.get('R-1')).toBe('p1');
      expect(recentRemoteIds.get('constructor')).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('writes of the records kept together', () => {
  /** Runs microtasks only (no timer, no frame) until `done`, at most `n` of them. */
  const microtasksUntil = async (done: () => boolean, n = 500) => {
    for (let i = 0; i < n && !done(); i += 1) await Promise.resolve();
  };
  const holds = (key: string, text: string) => (localStorage.getItem(key) ?? '').includes(text);

  it("a change to the service's copies alone waits for the frame; a change to the queue is written at the end of its task, with it", async () => {
    localPageStore.getState().setRemoteList('db-held', [{ id: 'p-first', properties: {} }]);
    await microtasksUntil(() => holds('local-notion-page', 'p-first'));
    expect(holds('local-notion-page', 'p-first')).toBe(false);
    expect(await savedTogether()).toBe(true);
    expect(holds('local-notion-page', 'p-first')).toBe(true);

    localPageStore.getState().setRemoteList('db-held', [{ id: 'p-second', properties: {} }]);
    actionStore.setState({ queuedActionIdList: ['a-held'] });
    await microtasksUntil(() => holds('actions', 'a-held'));
    expect(holds('actions', 'a-held')).toBe(true);
    expect(holds('local-notion-page', 'p-second')).toBe(true);
  });

  it.each([
    [
      "the service's copies alone wait for their turns after the frame; the queue is written at the end of its task",
      false,
    ],
    ['a change of the overlays goes with the queue at the end of its task, ready or not', true],
  ])('a large list of copies not serialised yet and a queue change: %s', async (_name, overlay) => {
    localPageStore.getState().reset();
    expect(await savedTogether()).toBe(true);
    const many = Array.from({ length: 2000 }, (_, i) => ({
      id: `p-many-${i}`,
      properties: { n: { number: i } },
    }));
    localPageStore.getState().setRemoteList('db-many', many);
    if (overlay)
      await localFirstPageApi.updateDatabaseItem('db-many', 'ws', 'p-many-5', {
        properties: { n: { number: -1 } },
      });
    else actionStore.setState({ queuedActionIdList: ['a-copies'] });
    const queued = overlay ? Object.keys(actionStore.getState().idToActionMap).at(-1)! : 'a-copies';
    await microtasksUntil(() => holds('actions', queued));
    expect(holds('actions', queued)).toBe(true);
    expect(holds('local-notion-page', 'p-many-1999')).toBe(overlay);
    await vi.waitFor(() => expect(holds('local-notion-page', 'p-many-1999')).toBe(true));
    const { newLocalPageIdListMap, localPageMap, remotePageIdListMap, remotePageMap, remoteIdMap } =
      localPageStore.getState();
    expect(localStorage.getItem('local-notion-page')).toBe(
      JSON.stringify({
        state: { newLocalPageIdListMap, localPageMap, remotePageIdListMap, remotePageMap, remoteIdMap },
        version: 0,
      }),
    );
  });
});

describe("the service's item list stored page by page", () => {
  const page = (i: number, done = false) => ({
    id: `p-${i}`,
    properties: { Name: { title: [{ plain_text: `Item ${i}`.padEnd(120, '.') }] }, Done: { checkbox: done } },
  });
  const pages = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => page(from + k));
  const first = pages(0, 300);
  const storedText = () => {
    const { newLocalPageIdListMap, localPageMap, remotePageIdListMap, remotePageMap, remoteIdMap } =
      localPageStore.getState();
    return JSON.stringify({
      state: { newLocalPageIdListMap, localPageMap, remotePageIdListMap, remotePageMap, remoteIdMap },
      version: 0,
    });
  };

  it.each<[string, (list: ReturnType<typeof page>[]) => ReturnType<typeof page>[], number | undefined]>([
    ['a page of the answer added', (list) => [...list, ...pages(300, 400)], 100],
    ['an item changed', (list) => list.map((p, i) => (i === 7 ? page(7, true) : p)), 1],
    ['the same pages again', (list) => [...list], 0],
    ['an id given twice: the later copy in the place of the first', (list) => [...list, page(3, true)], 1],
    ['an item gone', (list) => list.filter((_p, i) => i !== 150), undefined],
    ['the order changed', (list) => [list[1], list[0], ...list.slice(2)], undefined],
    ['new items before the known ones', (list) => [...pages(500, 502), ...list], undefined],
  ])(
    '%s: the map of exactly these pages in their order, the record the JSON of the state, its text costing what changed',
    async (_name, next, serialised) => {
      localPageStore.getState().reset();
      localPageStore.getState().setRemoteList('db', first);
      expect(await savedTogether()).toBe(true);
      const stored = localPageStore.getState().remotePageMap.db;
      const list = next(first);
      const before = { ...textWork };
      localPageStore.getState().setRemoteList('db', list);
      expect(await savedTogether()).toBe(true);
      const map = localPageStore.getState().remotePageMap.db;
      const fresh: Record<string, unknown> = {};
      for (const p of list) fresh[p.id] = p;
      expect(map.keys()).toEqual(Object.keys(fresh));
      expect(map.toJSON()).toEqual(fresh);
      expect(localPageStore.getState().remotePageIdListMap.db).toEqual(list.map((p) => p.id));
      expect(localStorage.getItem('local-notion-page')).toBe(storedText());
      if (serialised === 0) expect(map).toBe(stored);
      // Only the members set are serialised, and only those of the chunks they are in looked at:
      // the others keep their text unseen.
      if (serialised !== undefined) {
        expect(textWork.membersSerialised - before.membersSerialised).toBe(serialised);
        expect(textWork.membersLookedAt - before.membersLookedAt).toBeLessThanOrEqual(serialised + 2 * 128);
      }
    },
  );
});

// A store may keep a list it is given only when no one changes it afterwards: a caller's own
// list, grown in place and given again, is taken as the new list.
it.each([
  [
    'the service copies',
    (list: SyncPage[]) => localPageStore.getState().setRemoteList('db', list),
    () => localPageStore.getState().remotePageIdListMap.db,
  ],
  [
    'the Notion data store',
    (list: SyncPage[]) => notionStore.getState().setDatabaseItemList('db', list as never),
    () => notionStore.getState().databaseItemIdListMap.db,
  ],
])('%s: a list grown in place by its caller and given again is stored whole', (_, give, ids) => {
  localPageStore.getState().reset();
  notionStore.getState().reset();
  const list: SyncPage[] = [{ id: 'a' }, { id: 'b' }];
  give(list);
  list.push({ id: 'c' });
  give(list);
  expect(ids()).toEqual(['a', 'b', 'c']);
  list.push({ id: 'd' }, { id: 'e' });
  give(list);
  expect(ids()).toEqual(['a', 'b', 'c', 'd', 'e']);
});

it('an answer stored page by page, with other changes between, is stored as each whole list given at once would be', () => {
  // Lists that go on from the last one stored take a shorter road: each step is checked against
  // the rule (the answer so far, then the stored list's copies, the first page of each id; the
  // ids of the list; the map of exactly its pages by id, in the order of their first places).
  const ids = ['a', 'b', 'c', 'd', 'e', 'f'];
  const item = (i: number, v: boolean) => ({ id: ids[i], properties: { v } });
  type Step =
    | { kind: 'answer'; items: Array<[number, boolean, boolean]> }
    | { kind: 'restart' }
    | { kind: 'written back'; at: number };
  const step: fc.Arbitrary<Step> = fc.oneof(
    {
      weight: 5,
      arbitrary: fc.record({
        kind: fc.constant('answer' as const),
        items: fc.array(fc.tuple(fc.integer({ min: 0, max: ids.length - 1 }), fc.boolean(), fc.boolean()), {
          maxLength: 3,
        }),
      }),
    },
    fc.record({ kind: fc.constant('restart' as const) }),
    fc.record({
      kind: fc.constant('written back' as const),
      at: fc.integer({ min: 0, max: ids.length - 1 }),
    }),
  );
  fc.assert(
    fc.property(fc.array(step, { maxLength: 12 }), (steps) => {
      localPageStore.getState().reset();
      let soFar: Array<ReturnType<typeof item> | null> = [];
      for (const s of steps) {
        if (s.kind === 'written back') {
          const result = item(s.at, true);
          localPageStore
            .getState()
            .localPageToRemotePage(
              'db',
              { type: A.UPDATE, data: { id: result.id }, actions: [] },
              result,
              {},
            );
          continue;
        }
        if (s.kind === 'restart') soFar = [];
        else
          for (const [i, v, again] of s.items)
            soFar.push(again && soFar.length ? soFar[soFar.length - 1] : v && i === 5 ? null : item(i, v));
        const before = localPageStore.getState();
        const known = (before.remotePageIdListMap.db ?? []).map((id) => before.remotePageMap.db?.get(id));
        const firstOfEach = new Map<string, unknown>();
        for (const p of [...soFar, ...known]) if (p && !firstOfEach.has(p.id)) firstOfEach.set(p.id, p);
        const list = answerOverStored('db', soFar.slice());
        expect(list).toEqual([...firstOfEach.values()]);
        list.forEach((p, i) => expect(p).toBe([...firstOfEach.values()][i]));
        const given = s.kind === 'answer' && s.items.length === 2 && list.length ? [...list, list[0]] : list;
        localPageStore.getState().setRemoteList('db', given);
        const after = localPageStore.getState();
        expect(after.remotePageIdListMap.db).toEqual(given.map((p) => p!.id));
        const fresh: Record<string, unknown> = {};
        for (const p of given) fresh[p!.id] = p;
        expect(after.remotePageMap.db.keys()).toEqual(Object.keys(fresh));
        for (const id of Object.keys(fresh)) expect(after.remotePageMap.db.get(id)).toBe(fresh[id]);
      }
    }),
    { seed: 5, numRuns: 400 },
  );
});

describe('currentPageList', () => {
  // The rule, read afresh from the stores.
  const shownByRule = (db: string) => {
    const { newLocalPageIdListMap, remotePageIdListMap, localPageMap, remotePageMap } =
      localPageStore.getState();
    const remote = remotePageMap[db] ?? ItemMap.empty<SyncPage>();
    const made = (newLocalPageIdListMap[db] ?? []).map((id) =>
      localPageMap[id] ? pageView(localPageMap[id], undefined, {}) : undefined,
    );
    const served = (remotePageIdListMap[db] ?? []).map((id) =>
      pageView(localPageMap[id], remote.get(id), {}),
    );
    return [...made, ...served].filter(Boolean);
  };

  it('gives what the rule gives over pages of a fetch mixed with local changes and other lists', () => {
    const step = fc.oneof(
      fc.record({ kind: fc.constant('page' as const), size: fc.integer({ min: 1, max: 4 }) }),
      fc.record({ kind: fc.constant('replace' as const), at: fc.nat() }),
      fc.record({ kind: fc.constant('restart' as const) }),
      fc.record({
        kind: fc.constant('edit' as const),
        at: fc.nat(),
        type: fc.constantFrom(A.UPDATE, A.DELETE),
      }),
      fc.record({ kind: fc.constant('create' as const) }),
      // A change to an item made here, or an entry gone once its actions are sent.
      fc.record({ kind: fc.constant('editMade' as const), at: fc.nat() }),
      fc.record({ kind: fc.constant('drop' as const), at: fc.nat() }),
      fc.record({ kind: fc.constant('other' as const) }),
    );
    fc.assert(
      // Not every change is looked at: the list may have changed in several ways since the last look.
      fc.property(fc.array(fc.tuple(step, fc.boolean()), { maxLength: 25 }), (steps) => {
        localPageStore.getState().reset();
        let fetched: { id: string; properties: Record<string, unknown> }[] = [];
        let made = 0;
        for (const [s, look] of steps) {
          const state = localPageStore.getState();
          if (s.kind === 'page') {
            fetched = [
              ...fetched,
              ...Array.from({ length: s.size }, () => ({
                id: `p${made++}`,
                properties: { n: { number: made } },
              })),
            ];
            state.setRemoteList('db', fetched);
          } else if (s.kind === 'replace' && fetched.length) {
            fetched = fetched.map((p, i) =>
              i === s.at % fetched.length ? { ...p, properties: { n: { number: -1 } } } : p,
            );
            state.setRemoteList('db', fetched);
          } else if (s.kind === 'restart') {
            fetched = fetched.slice(0, 1);
            state.setRemoteList('db', fetched);
          } else if (s.kind === 'edit' && fetched.length) {
            const id = fetched[s.at % fetched.length].id;
            const entry = { type: s.type, data: { id, properties: { n: { number: 7 } } }, actions: ['a'] };
            state.set({ localPageMap: { ...state.localPageMap, [id]: entry as never } });
          } else if (s.kind === 'create') {
            const id = `local-${made++}`;
            state.set({
              localPageMap: {
                ...state.localPageMap,
                [id]: { type: A.CREATE, data: { id, properties: {} }, actions: ['c'] } as never,
              },
              newLocalPageIdListMap: {
                ...state.newLocalPageIdListMap,
                db: [id, ...(state.newLocalPageIdListMap.db ?? [])],
              },
            });
          } else if (s.kind === 'editMade' && state.newLocalPageIdListMap.db?.length) {
            const ids = state.newLocalPageIdListMap.db;
            const id = ids[s.at % ids.length];
            const entry = {
              type: A.CREATE,
              data: { id, properties: { n: { number: s.at } } },
              actions: ['c'],
            };
            state.set({ localPageMap: { ...state.localPageMap, [id]: entry as never } });
          } else if (s.kind === 'drop' && Object.keys(state.localPageMap).length) {
            const ids = Object.keys(state.localPageMap);
            const localPageMap = { ...state.localPageMap };
            delete localPageMap[ids[s.at % ids.length]];
            state.set({ localPageMap });
          } else if (s.kind === 'other') {
            state.setRemoteList('elsewhere', [{ id: `o${made++}`, properties: {} }]);
          }
          if (!look) continue;
          const shown = currentPageList('db');
          expect(shown).toEqual(shownByRule('db'));
          // The list handed out is the caller's own.
          shown.push({ id: 'junk', properties: {} });
          expect(currentPageList('db')).toEqual(shownByRule('db'));
        }
      }),
      { numRuns: 150 },
    );
  });
});
