// A page that runs the sync engine as the app's root layout does (storage, token, online
// watcher, background sync and its event hooks), with a handle for the browser test.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { setApiConfig } from '../../../src/foundation/api';
import { deferredStorage, localStorageAdapter } from '../../../src/foundation/storage';
import { useOnlineWatcher } from '../../../src/foundation/stores/networkStore';
import { actionStore } from '../../../src/sync/actionStore';
import { useBackgroundSync, useBlockListEvents, useNotionPageEvents } from '../../../src/app/backgroundSync';
import { localFirstPageApi } from '../../../src/sync/localFirstApi';
import { localPageStore } from '../../../src/sync/localStores';
import { currentPageList } from '../../../src/sync/views';

deferredStorage.resolve(localStorageAdapter(localStorage, (e) => console.error(e)));
const service = new URLSearchParams(location.search).get('service') ?? '';
setApiConfig({ baseURL: service, headers: { Authorization: `Bearer ${localStorage.getItem('code') ?? ''}` } });

function SyncRoot() {
  useOnlineWatcher();
  useBackgroundSync();
  useBlockListEvents();
  useNotionPageEvents();
  return null;
}

const stores = [actionStore, localPageStore];
const hydrated = () => stores.every((s) => s.persist.hasHydrated());

(window as any).__sync = {
  ready: () => hydrated(),
  fetch: (db: string, ws: string) => localFirstPageApi.fetchDatabaseItemList(db, ws),
  update: (db: string, ws: string, id: string, properties: Record<string, unknown>) =>
    localFirstPageApi.updateDatabaseItem(db, ws, id, { properties }),
  items: (db: string) => currentPageList(db),
  actions: () => actionStore.getState(),
};

const start = () => createRoot(document.getElementById('root')!).render(createElement(SyncRoot));
if (hydrated()) start();
else {
  const off = actionStore.persist.onFinishHydration(() => {
    off();
    start();
  });
}
