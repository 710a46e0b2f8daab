import { describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { persist, createJSONStorage } from 'zustand/middleware';
import { createDeferredStorage, localStorageAdapter } from './storage';
import { MemoryStorage } from '../../tests/support/memoryStorage';

const flush = () => new Promise((r) => setTimeout(r, 0));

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
    await flush();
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
    await flush();
    expect(store.getState().siderCollapsed).toBe(expected);
    expect(store.getState().width).toBe(220);
    expect(spy).not.toHaveBeenCalled(); // hydration writes nothing
    quiet.mockRestore();
  });

  it('writes the whole record, persisted fields only, on every change', async () => {
    const ls = new MemoryStorage();
    const { store, resolve } = makeStore(ls);
    resolve();
    await flush();
    store.getState().set({ siderCollapsed: true, width: 300 });
    store.setState({ width: 310 });
    await flush();
    expect(JSON.parse(ls.getItem('layout')!)).toEqual({ state: { siderCollapsed: true }, version: 0 });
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
    await flush();

    notion.setState({ pages: Array(100).fill('page-data') }); // ~1 200 characters
    people.setState({ users: Array(40).fill('user') }); // ~300 characters
    await flush();
    expect(ls.getItem('notion')).not.toBeNull();

    actions.setState({ queue: Array(50).fill('action-1') }); // ~550 characters: only fits without the caches
    await flush();
    expect(JSON.parse(ls.getItem('actions')!).state.queue).toHaveLength(50);
    expect([ls.getItem('notion'), ls.getItem('people')]).toEqual([null, null]);
    expect(reported).toEqual([]);

    notion.setState({ pages: Array(200).fill('page-data') }); // no room even now
    await flush();
    expect(reported).toEqual(['notion']);
    expect(JSON.parse(ls.getItem('actions')!).state.queue).toHaveLength(50);
    expect(notion.getState().pages).toHaveLength(200); // memory keeps the state
  });
});
