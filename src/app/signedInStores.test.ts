// @vitest-environment jsdom
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it, vi } from 'vitest';

/** The page's modules that create a store, found by what they call. */
function storeModules(): string[] {
  const root = join(__dirname, '..');
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) {
        if (/\bregisterStore\(/.test(readFileSync(path, 'utf8')) && !path.endsWith('foundation/testing.ts'))
          found.push(`../${relative(root, path).replace(/\.tsx?$/, '')}`);
      }
    }
  };
  walk(root);
  return found;
}

/** The persisted stores that keep their records over a sign-out. */
const SURVIVORS = ['theme', 'settings', 'layout', 'updater', 'unsent-changes'];

type Store = ReturnType<typeof import('../foundation/testing').registeredStores>[number] & {
  persist?: { getOptions: () => { name?: string } };
};
const recordOf = (store: Store) => store.persist?.getOptions().name;

describe('sign-out and the signed-in stores', () => {
  it('resets every persisted store but the survivors, in the account records order, and the signed-in stores reach each one', async () => {
    vi.resetModules();
    // The boot hands the stores their storage; sign-out waits until they have read their records.
    const { deferredStorage } = await import('../foundation/storage');
    deferredStorage.resolve({ getItem: () => null, setItem: () => {}, removeItem: () => {} });
    const { registeredStores } = await import('../foundation/testing');
    const { ACCOUNT_RECORDS, signOut } = await import('../foundation/signOut');
    // The entry's part, then the signed-in page's, as a page that signs in loads them.
    await import('../account/accountInfoStore');
    const { loadSignedInPage } = await import('./screens');
    await loadSignedInPage();
    const reached = new Set(registeredStores().map((s) => recordOf(s as Store)));
    // Every other store of the page, as its screens would load them.
    const modules = storeModules();
    expect(modules.length).toBeGreaterThan(10);
    for (const m of modules) await import(/* @vite-ignore */ m);

    const persisted = (registeredStores() as Store[]).filter((s) => recordOf(s) !== undefined);
    const account = persisted.filter((s) => !SURVIVORS.includes(recordOf(s)!));
    expect(account.map(recordOf).sort()).toEqual([...ACCOUNT_RECORDS].sort());
    for (const name of ACCOUNT_RECORDS) expect(reached, name).toContain(name);

    const order: string[] = [];
    for (const store of persisted) {
      const state = store.getState() as { reset?: () => void };
      if (state.reset) store.setState({ reset: () => order.push(recordOf(store)!) });
    }
    await signOut();
    expect(order).toEqual([...ACCOUNT_RECORDS]);
  });

  it('a sign-out while the signed-in page loads waits until its stores have read their records, so none comes back', async () => {
    vi.resetModules();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const stored = JSON.stringify({
      state: { blockIdList: ['b1'], blockMap: { b1: { blockId: 'b1' } } },
      version: 0,
    });
    const { deferredStorage } = await import('../foundation/storage');
    deferredStorage.resolve({
      getItem: async (key: string) => (key === 'connected-block' ? held.then(() => stored) : null),
      setItem: () => {},
      removeItem: () => {},
    });
    const { signOut } = await import('../foundation/signOut');
    const { loadSignedInPage } = await import('./screens');
    const out = signOut();
    const { connectedBlockStore } = await loadSignedInPage();
    release();
    await out;
    expect(connectedBlockStore.persist.hasHydrated()).toBe(true);
    expect(connectedBlockStore.getState().blockIdList).toEqual([]);
  });
});
