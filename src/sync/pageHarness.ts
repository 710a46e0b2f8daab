// Loads the sync modules afresh over a given storage, as a page load does, for tests.
import { vi } from 'vitest';
import type { FakeService } from './fakeService';

async function untilHydrated(stores: Array<{ persist: { hasHydrated: () => boolean } }>) {
  for (let i = 0; i < 1000 && !stores.every((s) => s.persist.hasHydrated()); i += 1) {
    await new Promise((r) => setTimeout(r, 0));
  }
  if (!stores.every((s) => s.persist.hasHydrated())) throw new Error('stores did not hydrate');
}

export async function loadPage(storage: Storage, service: FakeService, token = service.token) {
  vi.resetModules();
  const storageModule = await import('../foundation/storage');
  const api = await import('../foundation/api');
  const { eventBus } = await import('../foundation/eventBus');
  const { newLocalId } = await import('../foundation/localId');
  const { networkStore } = await import('../foundation/stores/networkStore');
  const { actionStore } = await import('./actionStore');
  const localStores = await import('./localStores');
  const { localBlockStore, localPageStore } = localStores;
  const localFirst = await import('./localFirstApi');
  const views = await import('./views');
  const workers = await import('./workers');
  const background = await import('./backgroundSync');
  storageModule.deferredStorage.resolve(
    storageModule.localStorageAdapter(storage, (e) => {
      throw e;
    }),
  );
  const setToken = (t: string) =>
    api.setApiConfig({ baseURL: 'http://service.test', headers: { Authorization: `Bearer ${t}` }, adapter: service.adapter });
  setToken(token);
  await untilHydrated([actionStore, localBlockStore, localPageStore]);
  return { api, eventBus, newLocalId, networkStore, actionStore, ...localStores, ...localFirst, ...views, ...workers, ...background, setToken };
}

export type Page = Awaited<ReturnType<typeof loadPage>>;

/** Lets pending answers and the writes behind them run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) {
    await new Promise((r) => setImmediate(r));
    await new Promise((r) => setTimeout(r, 0));
  }
}
