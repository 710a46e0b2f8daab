// Loads the sync modules afresh over a given storage, as a page load does, for tests.
import { vi } from 'vitest';
import type { AxiosAdapter } from 'axios';

/** Where the page's requests go: an adapter in the same process, or a service at a URL. */
export interface ServiceTarget {
  token: string;
  adapter?: AxiosAdapter;
  url?: string;
}

async function untilHydrated(stores: Array<{ persist: { hasHydrated: () => boolean } }>) {
  for (let i = 0; i < 1000 && !stores.every((s) => s.persist.hasHydrated()); i += 1) {
    await new Promise((r) => setTimeout(r, 0));
  }
  if (!stores.every((s) => s.persist.hasHydrated())) throw new Error('stores did not hydrate');
}

export async function loadPage(
  storage: Storage,
  service: ServiceTarget,
  token = service.token,
  report?: (error: unknown, key: string) => void,
) {
  vi.resetModules();
  const storageModule = await import('../../src/foundation/storage');
  const api = await import('../../src/foundation/api');
  const { eventBus } = await import('../../src/foundation/eventBus');
  const { newLocalId } = await import('../../src/foundation/localId');
  const { networkStore } = await import('../../src/foundation/stores/networkStore');
  const { actionStore } = await import('../../src/sync/actionStore');
  const localStores = await import('../../src/sync/localStores');
  const { localBlockStore, localPageStore } = localStores;
  const localFirst = await import('../../src/sync/localFirstApi');
  const views = await import('../../src/sync/views');
  const workers = await import('../../src/sync/workers');
  const requestErrors = await import('../../src/sync/requestErrors');
  const syncState = await import('../../src/sync/syncState');
  const auth = await import('../../src/foundation/signOut');
  const { keptChangesStore } = await import('../../src/sync/keptChanges');
  const { onUnsavedChanges } = await import('../../src/sync/persist');
  // Once the page is left (a reload), whatever of it still runs no longer reaches the storage.
  let alive = true;
  if (report) storageModule.setStorageReporter(report);
  // A write that fails is the storage's to report; the tests look at what was saved.
  const adapter = storageModule.localStorageAdapter(storage, () => {});
  storageModule.deferredStorage.resolve({
    getItem: (key) => adapter.getItem(key),
    setItem: (key, value) => (alive ? adapter.setItem(key, value) : undefined),
    trySetItem: (key, value) => (alive ? adapter.trySetItem!(key, value) : true),
    removeItem: (key) => (alive ? adapter.removeItem(key) : undefined),
  });
  const leave = () => {
    alive = false;
    // Nor does it send anything more: its requests never leave.
    api.setApiConfig({ adapter: () => new Promise(() => {}) });
  };
  const setToken = (t: string) =>
    api.setApiConfig({
      baseURL: service.url ?? 'http://service.test',
      headers: { Authorization: `Bearer ${t}` },
      ...(service.adapter ? { adapter: service.adapter } : {}),
    });
  setToken(token);
  await untilHydrated([actionStore, localBlockStore, localPageStore]);
  return {
    leave,
    api,
    eventBus,
    newLocalId,
    networkStore,
    actionStore,
    ...localStores,
    ...localFirst,
    ...views,
    ...workers,
    ...requestErrors,
    ...syncState,
    auth,
    keptChangesStore,
    onUnsavedChanges,
    setToken,
  };
}

export type Page = Awaited<ReturnType<typeof loadPage>>;
