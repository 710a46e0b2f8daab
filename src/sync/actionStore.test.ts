import { describe, expect, it, vi } from 'vitest';
import { actionStore } from './actionStore';
import { type Action, ActionTargetType, ActionType, SyncStatus as S } from './types';

const record = (id: string, status: S, createTime = 0): Action => ({
  id,
  createTime,
  targetId: 'x',
  targetType: ActionTargetType.NOTION_PAGE,
  type: ActionType.UPDATE,
  params: [],
  status,
});

function seed(queue: string[], records: Action[]) {
  actionStore.setState({
    queuedActionIdList: queue,
    idToActionMap: Object.fromEntries(records.map((r) => [r.id, r])),
  });
}

describe('actionStore', () => {
  it('append stores a queued copy at the end of the queue', () => {
    seed(['a'], [record('a', S.QUEUED)]);
    const given = {
      id: 'b',
      createTime: 5,
      targetId: 'none',
      targetType: ActionTargetType.CONNECTED_BLOCK,
      type: ActionType.FETCH,
      params: [],
    };
    const stored = actionStore.getState().append(Object.freeze(given));
    expect(stored).toEqual({ ...given, status: S.QUEUED });
    expect(stored).not.toBe(given);
    expect(actionStore.getState().queuedActionIdList).toEqual(['a', 'b']);
  });

  it.each([S.QUEUED, S.SYNCING, S.SYNC_FAILED, S.SYNC_ERROR])(
    'append never replaces a recorded action of the same id (%i)',
    (status) => {
      const kept = {
        ...record('a', status),
        params: ['db', 'ws', 'p', { properties: { Done: { checkbox: true } } }],
      };
      seed(status === S.QUEUED || status === S.SYNC_FAILED ? ['a'] : [], [kept]);
      const stored = actionStore
        .getState()
        .append({ ...record('a', S.QUEUED), params: ['db', 'ws', 'p', { properties: {} }] });
      const { idToActionMap, queuedActionIdList } = actionStore.getState();
      expect(stored.id).not.toBe('a');
      expect(idToActionMap.a).toEqual(kept);
      expect(idToActionMap[stored.id]).toEqual(stored);
      expect(queuedActionIdList.at(-1)).toBe(stored.id);
    },
  );

  it('a random source that repeats within one millisecond: every tick is kept, under ids of its own', async () => {
    const { localFirstPageApi } = await import('./localFirstApi');
    const { localPageStore } = await import('./localPageStore');
    seed([], []);
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    let draws = 0;
    vi.spyOn(crypto, 'getRandomValues').mockImplementation(<T extends ArrayBufferView | null>(a: T): T => {
      // An id drawn again without bound would never end: fail instead.
      if ((draws += 1) > 1000) throw new Error('the random source was drawn without bound');
      (a as unknown as Uint8Array).fill(7);
      return a;
    });
    try {
      for (const checkbox of [true, false, true])
        await localFirstPageApi.updateDatabaseItem('db', 'ws', 'p', { properties: { Done: { checkbox } } });
    } finally {
      vi.restoreAllMocks();
    }
    const { queuedActionIdList, idToActionMap } = actionStore.getState();
    expect(new Set(queuedActionIdList).size).toBe(3);
    expect(
      queuedActionIdList.map((id) => (idToActionMap[id].params[3] as any).properties.Done.checkbox),
    ).toEqual([true, false, true]);
    for (const id of queuedActionIdList) expect(id).toMatch(/^R-[0-9a-z]+$/);
    expect(localPageStore.getState().localPageMap.p.actions).toEqual(queuedActionIdList);
  });

  const moves: Array<[string, string[], string[], S, string[]]> = [
    [
      'failed ids go back in front of those made after them',
      ['c'],
      ['a', 'b'],
      S.SYNC_FAILED,
      ['a', 'b', 'c'],
    ],
    [
      'failed ids go back to their places in the order they were made',
      ['b'],
      ['c', 'a'],
      S.SYNC_FAILED,
      ['a', 'b', 'c'],
    ],
    ['a failed id already queued keeps its place, once', ['a', 'b'], ['b', 'a'], S.SYNC_FAILED, ['a', 'b']],
    ['failed ids without a record stay out', ['c'], ['a', 'gone', 'b'], S.SYNC_FAILED, ['a', 'b', 'c']],
    ['queued leaves the queue', ['a', 'c'], ['a'], S.QUEUED, ['a', 'c']],
    ['syncing removes every occurrence', ['a', 'c', 'a'], ['a'], S.SYNCING, ['c']],
    ['success removes', ['a', 'b', 'c'], ['b', 'c'], S.SYNC_SUCCESS, ['a']],
    ['error removes', ['a', 'b'], ['a'], S.SYNC_ERROR, ['b']],
    ['conflict removes', ['a', 'b'], ['a'], S.CONFLICTD, ['b']],
    ['cancel removes', ['a', 'b'], ['b'], S.CANCELED, ['a']],
  ];
  it.each(moves)('changeStatus: %s', (_n, queue, ids, status, expected) => {
    seed(
      queue,
      ['a', 'b', 'c'].map((id) => record(id, S.QUEUED)),
    );
    const before = actionStore.getState().idToActionMap;
    actionStore.getState().changeStatus(ids, status);
    const { queuedActionIdList, idToActionMap } = actionStore.getState();
    expect(queuedActionIdList).toEqual(expected);
    for (const id of ids.filter((i) => before[i])) {
      expect(idToActionMap[id].status).toBe(status);
      expect(before[id].status).toBe(S.QUEUED);
    }
    expect(idToActionMap.gone).toBeUndefined();
  });

  it('cleanFinishedActions keeps only pending records and leaves the queue', () => {
    const statuses = [
      S.SYNC_SUCCESS,
      S.QUEUED,
      S.SYNCING,
      S.CONFLICTD,
      S.SYNC_FAILED,
      S.SYNC_ERROR,
      S.CANCELED,
    ];
    seed(
      ['x'],
      statuses.map((s) => record(`s${s}`, s)),
    );
    actionStore.getState().cleanFinishedActions();
    expect(Object.keys(actionStore.getState().idToActionMap).sort()).toEqual(['s1', 's2', 's4']);
    expect(actionStore.getState().queuedActionIdList).toEqual(['x']);
  });

  it('requeueInterrupted puts records left in flight back in the queue in the order they were made', () => {
    seed(
      ['q'],
      [
        record('q', S.QUEUED, 5),
        record('late', S.SYNCING, 9),
        record('early', S.SYNCING, 1),
        record('done', S.SYNC_SUCCESS),
      ],
    );
    actionStore.getState().requeueInterrupted();
    const { queuedActionIdList, idToActionMap } = actionStore.getState();
    expect(queuedActionIdList).toEqual(['early', 'q', 'late']);
    expect(idToActionMap.early.status).toBe(S.SYNC_FAILED);
    expect(idToActionMap.done.status).toBe(S.SYNC_SUCCESS);
  });

  it('assignActions lets the given records win', () => {
    seed([], [record('a', S.QUEUED), record('b', S.QUEUED)]);
    const out = actionStore.getState().assignActions({ a: { ...record('a', S.SYNCING), targetId: 'y' } });
    expect(out.a.targetId).toBe('y');
    expect(out.b).toEqual(record('b', S.QUEUED));
    expect(actionStore.getState().idToActionMap).toBe(out);
  });
});

describe('sign-out', () => {
  it('empties the list overlay, the queue and the item overlay, in that order, whichever is loaded first', async () => {
    vi.resetModules();
    const storage = await import('../foundation/storage');
    storage.deferredStorage.resolve({ getItem: () => null, setItem: () => {}, removeItem: () => {} });
    const { localPageStore } = await import('./localPageStore');
    const { localBlockStore } = await import('./localBlockStore');
    const fresh = await import('./actionStore');
    const { signOut } = await import('../foundation/signOut');
    const order: string[] = [];
    localBlockStore.subscribe(() => order.push('local-connected-block'));
    fresh.actionStore.subscribe(() => order.push('actions'));
    localPageStore.subscribe(() => order.push('local-notion-page'));
    const before = fresh.syncGeneration();
    await signOut();
    expect(order).toEqual(['local-connected-block', 'actions', 'local-notion-page']);
    expect(fresh.syncGeneration()).toBe(before + 1);
  });
});
