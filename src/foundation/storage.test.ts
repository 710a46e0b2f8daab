import { describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { persist, createJSONStorage } from 'zustand/middleware';
import {
  createDeferredStorage,
  deferredStorage,
  flushWritesOnPageEnd,
  LARGE_RECORD,
  localStorageAdapter,
  openRecordStorage,
  persistOptions,
  readRecordVault,
  recordStorage,
} from './storage';
import type { RecordVault } from './recordVault';
import { wholeText, type RecordValue } from './recordText';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { settle } from '../../tests/support/testUtil';

describe('deferredStorage', () => {
  it('holds calls until resolved, then runs them in call order; later calls run at once', async () => {
    const d = createDeferredStorage();
    const log: string[] = [];
    const real = {
      getItem: (k: string) => (log.push(`get ${k}`), `v-${k}`),
      setItem: (k: string, v: string) => void log.push(`set ${k}=${v}`),
      removeItem: (k: string) => void log.push(`remove ${k}`),
    };
    const got = d.storage.getItem('a');
    void d.storage.setItem('b', '1');
    void d.storage.removeItem('c');
    await settle(1);
    expect(log).toEqual([]);
    d.resolve(real);
    expect(await got).toBe('v-a');
    expect(log).toEqual(['get a', 'set b=1', 'remove c']);
    await d.storage.setItem('d', '2');
    expect(log.at(-1)).toBe('set d=2');
  });
});

function makeStore(storage: Storage, name = 'layout') {
  const d = createDeferredStorage();
  const store = create<{ siderCollapsed: boolean; width: number; set: (p: object) => void }>()(
    persist((set) => ({ siderCollapsed: false, width: 220, set: (p) => set(p) }), {
      name,
      version: 0,
      storage: createJSONStorage(() => d.storage),
      partialize: (s) => ({ siderCollapsed: s.siderCollapsed }),
    }),
  );
  return { store, resolve: () => d.resolve(storage) };
}

describe('persisted-store record', () => {
  it.each([
    ['missing record', null, false],
    ['empty state', '{"state":{},"version":0}', false],
    ['saved field', '{"state":{"siderCollapsed":true},"version":0}', true],
    ['record without a version', '{"state":{"siderCollapsed":true}}', true],
    ['another version', '{"state":{"siderCollapsed":true},"version":1}', false],
    ['invalid JSON', '{"state":', false],
  ])('hydrates a %s', async (_name, record, expected) => {
    const ls = new MemoryStorage();
    if (record !== null) ls.setItem('layout', record);
    const spy = vi.spyOn(ls, 'setItem');
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store, resolve } = makeStore(ls);
    resolve();
    await settle(1);
    expect(store.getState().siderCollapsed).toBe(expected);
    expect(store.getState().width).toBe(220);
    expect(spy).not.toHaveBeenCalled(); // hydration writes nothing
    quiet.mockRestore();
  });

  it('writes the whole record, persisted fields only, on every change', async () => {
    const ls = new MemoryStorage();
    const { store, resolve } = makeStore(ls);
    resolve();
    await settle(1);
    store.getState().set({ siderCollapsed: true, width: 300 });
    store.setState({ width: 310 });
    await settle(1);
    expect(JSON.parse(ls.getItem('layout')!)).toEqual({ state: { siderCollapsed: true }, version: 0 });
  });
});

describe('a record written with its text reused', () => {
  type Items = { items: Record<string, number>; set: (items: Record<string, number>) => void };
  const storeOf = (name: string) =>
    create<Items>()(
      persist(
        (set) => ({ items: {}, set: (items) => set({ items }) }),
        persistOptions<Items, Pick<Items, 'items'>>(name, (s) => ({ items: s.items }), 3),
      ),
    );
  const writesOf = (spy: { mock: { calls: unknown[][] } }, key: string) =>
    spy.mock.calls.filter(([k]) => k === key).map(([, v]) => String(v));

  it('is written once per drawn frame, with the latest state, however often it changed', async () => {
    const spy = vi.spyOn(deferredStorage.storage, 'setItem');
    const store = storeOf('held-burst');
    for (let i = 1; i <= 3; i += 1) store.getState().set({ a: i });
    expect(writesOf(spy, 'held-burst')).toEqual([]);
    await vi.waitFor(() => expect(writesOf(spy, 'held-burst')).toHaveLength(1));
    expect(writesOf(spy, 'held-burst')[0]).toBe(JSON.stringify({ state: { items: { a: 3 } }, version: 0 }));
    await vi.waitFor(() =>
      expect(localStorage.getItem('held-burst')).toBe(
        JSON.stringify({ state: { items: { a: 3 } }, version: 0 }),
      ),
    );
    spy.mockRestore();
  });

  it('is written at once when the page goes away, and not at all once removed', async () => {
    const spy = vi.spyOn(deferredStorage.storage, 'setItem');
    const page = new EventTarget();
    flushWritesOnPageEnd(page);
    const [ending, removed, other] = ['held-end', 'held-removed', 'held-other'].map(storeOf);
    ending.getState().set({ last: 1 });
    removed.getState().set({ gone: 1 });
    void removed.persist.clearStorage();
    page.dispatchEvent(new Event('pagehide'));
    expect(writesOf(spy, 'held-end')).toEqual([
      JSON.stringify({ state: { items: { last: 1 } }, version: 0 }),
    ]);
    // A write held after the removal goes in the same turn as the removed one would have.
    other.getState().set({ b: 1 });
    await vi.waitFor(() => expect(writesOf(spy, 'held-other')).toHaveLength(1));
    expect(writesOf(spy, 'held-removed')).toEqual([]);
    spy.mockRestore();
  });
  it("a large record's first write is prepared in short turns, one record at a time, then written whole", async () => {
    const spy = vi.spyOn(deferredStorage.storage, 'setItem');
    const [large, small] = ['held-large', 'held-small'].map(storeOf);
    const items = Object.fromEntries(
      Array.from({ length: 3000 }, (_, i) => [`k${i}`, { i, text: 'x'.repeat(200) }]),
    );
    // The held writes' turns are timers of no delay.
    const turns: number[] = [];
    // Each look at the clock costs 0.02 ms: a turn of the preparation ends after a few hundred members.
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 0.02));
    const timer = vi.spyOn(globalThis, 'setTimeout');
    large.getState().set(items as never);
    small.getState().set({ a: 1 });
    await vi.waitFor(() => expect(writesOf(spy, 'held-small')).toHaveLength(1), { timeout: 5000 });
    for (const call of timer.mock.calls) if (call[1] === 0) turns.push(1);
    now.mockRestore();
    timer.mockRestore();
    expect(writesOf(spy, 'held-large')).toEqual([JSON.stringify({ state: { items }, version: 0 })]);
    // Written after the large one, which took several turns.
    expect(spy.mock.calls.findIndex(([k]) => k === 'held-large')).toBeLessThan(
      spy.mock.calls.findIndex(([k]) => k === 'held-small'),
    );
    // Without preparing, three turns: the large write, the small one, the end.
    expect(turns.length).toBeGreaterThan(5);
    spy.mockRestore();
  });

  it('answers every caller of a write: those a later write took the place of, and those of a removed record', async () => {
    const storage = persistOptions<Items, Pick<Items, 'items'>>(
      'held-callers',
      (s) => ({ items: s.items }),
      3,
    ).storage!;
    const value = (a: number) => ({ state: { items: { a } }, version: 0 });
    const settled: string[] = [];
    const calls = [1, 2, 3].map((a) =>
      Promise.resolve(storage.setItem('held-callers', value(a))).then(() => settled.push(`write ${a}`)),
    );
    await Promise.all(calls);
    expect(settled).toEqual(['write 1', 'write 2', 'write 3']);
    expect(localStorage.getItem('held-callers')).toBe(JSON.stringify(value(3)));
    const dropped = Promise.resolve(storage.setItem('held-callers', value(4))).then(() =>
      settled.push('removed'),
    );
    await storage.removeItem('held-callers');
    await dropped;
    expect(settled).toContain('removed');
    expect(localStorage.getItem('held-callers')).toBeNull();
  });
});

describe('local storage adapter with a full storage', () => {
  const big = (n: number) => 'x'.repeat(n);

  it('drops the refetchable caches so the action queue is saved', () => {
    const ls = new MemoryStorage(1000);
    ls.setItem('notion', big(500));
    ls.setItem('people', big(300));
    ls.setItem('theme', '{"state":{"scheme":"dark"},"version":0}');
    const onError = vi.fn();
    const adapter = localStorageAdapter(ls, onError);
    adapter.setItem('actions', big(400));
    expect(ls.getItem('actions')).toHaveLength(400);
    expect(ls.getItem('notion')).toBeNull();
    expect(ls.getItem('people')).toBeNull();
    expect(ls.getItem('theme')).not.toBeNull();
    expect(onError).not.toHaveBeenCalled();
  });

  it('reports a write that cannot fit even without caches, keeping what is stored', () => {
    const ls = new MemoryStorage(1000);
    ls.setItem('actions', big(100));
    ls.setItem('notion', big(100));
    const onError = vi.fn();
    localStorageAdapter(ls, onError).setItem('actions', big(2000));
    expect(onError).toHaveBeenCalledTimes(1);
    expect(onError.mock.calls[0][1]).toBe('actions');
    expect((onError.mock.calls[0][0] as Error).name).toBe('QuotaExceededError');
    expect(ls.getItem('actions')).toHaveLength(100);
  });

  it('never drops other records for a cache that does not fit', () => {
    const ls = new MemoryStorage(1000);
    ls.setItem('actions', big(600));
    ls.setItem('people', big(100));
    const onError = vi.fn();
    localStorageAdapter(ls, onError).setItem('notion', big(500));
    expect(ls.getItem('actions')).toHaveLength(600);
    expect(ls.getItem('notion')).toBeNull();
    expect(onError).toHaveBeenCalledTimes(1);
  });

  it('reports a failure that is not the quota without dropping anything', () => {
    const ls = new MemoryStorage();
    ls.setItem('notion', 'n');
    vi.spyOn(ls, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const onError = vi.fn();
    localStorageAdapter(ls, onError).setItem('actions', '[]');
    expect(onError).toHaveBeenCalledTimes(1);
    expect(ls.getItem('notion')).toBe('n');
  });
});

describe('persisted stores over a full storage', () => {
  it('keep the action queue saved while the cached Notion data gives way, and report what cannot fit', async () => {
    const ls = new MemoryStorage(2_000);
    const d = createDeferredStorage();
    const reported: string[] = [];
    d.resolve(localStorageAdapter(ls, (_e, key) => reported.push(key)));
    const persisted = <T extends object>(name: string, initial: T) =>
      create<T>()(persist(() => initial, { name, version: 0, storage: createJSONStorage(() => d.storage) }));
    const notion = persisted('notion', { pages: [] as string[] });
    const people = persisted('people', { users: [] as string[] });
    const actions = persisted('actions', { queue: [] as string[] });
    await settle(1);

    notion.setState({ pages: Array(100).fill('page-data') }); // ~1 200 characters
    people.setState({ users: Array(40).fill('user') }); // ~300 characters
    await settle(1);
    expect(ls.getItem('notion')).not.toBeNull();

    actions.setState({ queue: Array(50).fill('action-1') }); // ~550 characters: only fits without the caches
    await settle(1);
    expect(JSON.parse(ls.getItem('actions')!).state.queue).toHaveLength(50);
    expect([ls.getItem('notion'), ls.getItem('people')]).toEqual([null, null]);
    expect(reported).toEqual([]);

    notion.setState({ pages: Array(200).fill('page-data') }); // no room even now
    await settle(1);
    expect(reported).toEqual(['notion']);
    expect(JSON.parse(ls.getItem('actions')!).state.queue).toHaveLength(50);
    expect(notion.getState().pages).toHaveLength(200); // memory keeps the state
  });
});

/** A vault in memory that logs every committed step; `fail` makes the next writes reject. */
class MemoryVault implements RecordVault {
  map = new Map<string, string>();
  writes: string[] = [];
  fail = 0;
  onStep: () => void = () => {};
  readAll = async () => new Map(this.map);
  read = async (key: string) => this.map.get(key) ?? null;
  async write(key: string, value: RecordValue) {
    await settle(1);
    if (this.fail > 0) {
      this.fail -= 1;
      throw new Error('disk full');
    }
    const text = wholeText(value);
    this.map.set(key, text);
    this.writes.push(key);
    this.onStep();
    return { put: { start: 0, duration: 0 }, written: text.length };
  }
  async remove(key: string) {
    await settle(1);
    this.map.delete(key);
    this.onStep();
  }
}

describe('local storage with the vault for large records', () => {
  const large = (c: string) => c.repeat(LARGE_RECORD + 1);
  const setUp = (
    quota = Infinity,
    stored: Record<string, string> = {},
    inVault: Record<string, string> = {},
  ) => {
    const ls = new MemoryStorage(quota);
    for (const [k, v] of Object.entries(stored)) ls.setItem(k, v);
    const vault = new MemoryVault();
    for (const [k, v] of Object.entries(inVault)) vault.map.set(k, v);
    const errors: string[] = [];
    const storage = recordStorage(ls, vault, new Map(vault.map), ['code'], (_e, key) => errors.push(key));
    return { ls, vault, storage, errors };
  };

  it.each([
    ['a small record stays in local storage', Infinity, 'theme', '{"state":{},"version":0}', 'local'],
    ['a record over the limit goes to the vault', Infinity, 'notion', large('n'), 'vault'],
    [
      'a record local storage refuses for its quota goes to the vault',
      500,
      'notion',
      'n'.repeat(600),
      'vault',
    ],
    ['the token stays in local storage, however long', Infinity, 'code', large('c'), 'local'],
  ])('%s, with the same key and text', async (_n, quota, key, text, where) => {
    const { ls, vault, storage, errors } = setUp(quota, { actions: '{"state":{"q":[]},"version":0}' });
    expect(await storage.trySetItem!(key, text)).toBe(true);
    expect(where === 'local' ? ls.getItem(key) : vault.map.get(key)).toBe(text);
    expect(where === 'local' ? vault.map.has(key) : ls.getItem(key) !== null).toBe(false);
    expect(await storage.getItem(key)).toBe(text);
    // Nothing else gave way.
    expect(ls.getItem('actions')).toBe('{"state":{"q":[]},"version":0}');
    expect(errors).toEqual([]);
  });

  it.each([
    ['grows over the limit', Infinity],
    ['hits the quota', 4_000],
  ])('moves a record that %s without two different copies or a lost one at any step', async (_n, quota) => {
    const old = '{"state":{"v":"old"},"version":0}';
    const next = quota === Infinity ? large('x') : 'y'.repeat(5_000);
    const { ls, vault, storage } = setUp(quota, { notion: old });
    // What a page that ended after this step would find: the vault's copy when there is one.
    const seen: Array<[string | null, string | null]> = [];
    const step = () => seen.push([ls.getItem('notion'), vault.map.get('notion') ?? null]);
    vault.onStep = step;
    const remove = ls.removeItem.bind(ls);
    ls.removeItem = (k) => (remove(k), step());
    await storage.setItem('notion', next);
    expect(seen.at(-1)).toEqual([null, next]);
    for (const [local, kept] of seen) {
      if (local !== null && kept !== null) expect(local).toBe(kept);
      expect([old, next]).toContain(kept ?? local);
    }
  });

  it('a page that ended mid-move loads the vault copy and keeps one', async () => {
    const text = large('v');
    const { ls, storage } = setUp(Infinity, { notion: text }, { notion: text });
    expect(ls.getItem('notion')).toBeNull();
    expect(await storage.getItem('notion')).toBe(text);
  });

  it('answers reads in the order asked, from either place, as hydration expects', async () => {
    const { storage } = setUp(Infinity, { theme: 't' }, { notion: 'n', people: 'p' });
    const order: string[] = [];
    await Promise.all(
      ['notion', 'theme', 'people', 'layout'].map((k) =>
        Promise.resolve(storage.getItem(k)).then((v) => order.push(`${k}=${v}`)),
      ),
    );
    expect(order).toEqual(['notion=n', 'theme=t', 'people=p', 'layout=null']);
  });

  it('writes a vault record one write at a time with the latest text; every write is answered', async () => {
    const { vault, storage } = setUp(Infinity, {}, { notion: 'v0' });
    const answers = await Promise.all([1, 2, 3, 4, 5].map((i) => storage.trySetItem!('notion', `v${i}`)));
    expect(answers).toEqual([true, true, true, true, true]);
    expect(vault.map.get('notion')).toBe('v5');
    expect(vault.writes.length).toBeLessThanOrEqual(2);
    expect(await storage.getItem('notion')).toBe('v5');
  });

  it('a vault write that fails keeps what was stored and is reported', async () => {
    const old = '{"state":{},"version":0}';
    const { ls, vault, storage, errors } = setUp(Infinity, { notion: old });
    vault.fail = 1;
    expect(await storage.trySetItem!('notion', large('z'))).toBe(false);
    expect(ls.getItem('notion') ?? vault.map.get('notion')).toBe(old);
    vault.fail = 1;
    await storage.setItem('notion', large('z'));
    expect(errors).toEqual(['notion']);
    expect(await storage.trySetItem!('notion', large('w'))).toBe(true);
    expect([ls.getItem('notion'), vault.map.get('notion')]).toEqual([null, large('w')]);
  });

  it('removes a vault record from both places', async () => {
    const { ls, vault, storage } = setUp(Infinity, {}, { notion: 'n' });
    await storage.removeItem('notion');
    expect([ls.getItem('notion'), vault.map.has('notion'), await storage.getItem('notion')]).toEqual([
      null,
      false,
      null,
    ]);
  });

  it.each([
    ['has no IndexedDB', async () => null, []],
    ['cannot open it', async () => Promise.reject(new Error('denied')), ['records database']],
  ])('boots on local storage alone when the web view %s', async (_n, open, reported) => {
    const errors: string[] = [];
    const ls = new MemoryStorage();
    const storage = await openRecordStorage(
      ls,
      ['code'],
      (_e, key) => errors.push(key),
      readRecordVault(open as () => Promise<RecordVault | null>),
    );
    await storage.setItem('notion', large('n'));
    expect(ls.getItem('notion')).toHaveLength(LARGE_RECORD + 1);
    expect(errors).toEqual(reported);
  });
});

describe('a records database that does not answer in time', () => {
  const later = <T>() => {
    let settle!: { resolve: (v: T) => void; reject: (e: unknown) => void };
    const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
    return { promise, ...settle };
  };
  /** Lets the writes run until `done` holds (a bounded number of turns). */
  const until = async (done: () => boolean) => {
    for (let i = 0; i < 100 && !done(); i += 1) await settle(1);
    expect(done()).toBe(true);
  };
  const setUp = async () => {
    const ls = new MemoryStorage();
    ls.setItem('code', 'token');
    ls.setItem('theme', 'T0');
    // A move of "actions" into the vault ended before the local copy was removed.
    ls.setItem('actions', 'A0');
    const vault = new MemoryVault();
    vault.map.set('notion', 'N-old');
    vault.map.set('actions', 'A0');
    const errors: string[] = [];
    const late = later<{ vault: RecordVault; held: Map<string, string> } | null>();
    const storage = await openRecordStorage(ls, ['code'], (_e, key) => errors.push(key), late.promise, 5);
    return { ls, vault, errors, late, storage };
  };

  it('starts on local storage, holds the writes the vault may own, and never loads its late copy over the page', async () => {
    const { ls, vault, errors, late, storage } = await setUp();
    expect(errors).toEqual(['records database']);
    expect(await Promise.all(['code', 'theme', 'actions', 'notion'].map((k) => storage.getItem(k)))).toEqual([
      'token',
      'T0',
      'A0',
      null,
    ]);
    await storage.setItem('theme', 'T1');
    await storage.setItem('actions', 'A1');
    expect([ls.getItem('theme'), ls.getItem('actions')]).toEqual(['T1', 'A1']);
    let answered = 0;
    const notion = Promise.resolve(storage.setItem('notion', 'N-new')).then(() => (answered += 1));
    const people = Promise.resolve(storage.trySetItem!('people', 'P1')).then((ok) => ((answered += 1), ok));
    await settle(1);
    expect([answered, vault.map.get('notion'), ls.getItem('notion'), ls.getItem('people')]).toEqual([
      0,
      'N-old',
      null,
      null,
    ]);

    late.resolve({ vault, held: new Map(vault.map) });
    await notion;
    expect(await people).toBe(true);
    expect([vault.map.get('notion'), ls.getItem('people')]).toEqual(['N-new', 'P1']);
    // What the page wrote to local storage meanwhile is the newer copy: it goes to the vault.
    await until(() => vault.map.get('actions') === 'A1' && ls.getItem('actions') === null);
    expect(await storage.getItem('actions')).toBe('A1');
    expect(ls.getItem('theme')).toBe('T1');
    expect(errors).toEqual(['records database']);
  });

  it('keeps the held writes in local storage when the database fails late', async () => {
    const { ls, errors, late, storage } = await setUp();
    const people = storage.trySetItem!('people', 'P1');
    late.reject(new Error('denied'));
    expect(await people).toBe(true);
    expect(ls.getItem('people')).toBe('P1');
    expect(errors).toEqual(['records database', 'records database']);
  });
});

describe('the hydration of a store saved through persistOptions', () => {
  it.each([
    ['a sound record', '{"state":{"n":1},"version":0}', 1],
    ['no record', null, 0],
    ['a record that does not parse', '{"state":', 0],
  ])('settles after reading %s', async (_case, record, n) => {
    // A fresh module: its storage is not yet handed in.
    vi.resetModules();
    const storage = await import('./storage');
    const ls = new MemoryStorage();
    if (record !== null) ls.setItem('counted', record);
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = create<{ n: number }>()(
      persist(
        () => ({ n: 0 }),
        storage.persistOptions('counted', (s) => s),
      ),
    );
    const settled = storage.hydrationSettled('counted').then(() => store.getState().n);
    const before = await Promise.race([settled, settle(2).then(() => 'waiting for the storage')]);
    storage.deferredStorage.resolve(storage.localStorageAdapter(ls, () => {}));
    const after = await Promise.race([settled, settle(5).then(() => 'still waiting')]);
    expect([before, after]).toEqual(['waiting for the storage', n]);
    quiet.mockRestore();
  });
});
