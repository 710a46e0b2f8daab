/**
 * Where the records that local storage cannot hold are kept: the web view's IndexedDB, one
 * object store of texts by key. Only the storage adapter (storage.ts) uses it.
 */
export interface RecordVault {
  /** Every record it holds. */
  readAll(): Promise<Map<string, string>>;
  read(key: string): Promise<string | null>;
  /** Resolves once the write has committed. */
  write(key: string, text: string): Promise<void>;
  remove(key: string): Promise<void>;
}

const DATABASE = 'tovemark-records';
const STORE = 'records';

function done(request: IDBRequest): Promise<unknown> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function committed(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error ?? new Error('the records transaction was aborted'));
    tx.onerror = () => reject(tx.error);
  });
}

function vaultOver(db: IDBDatabase): RecordVault {
  const run = (mode: IDBTransactionMode, act: (store: IDBObjectStore) => void): Promise<void> => {
    const tx = db.transaction(STORE, mode);
    act(tx.objectStore(STORE));
    return committed(tx);
  };
  return {
    async readAll() {
      const tx = db.transaction(STORE, 'readonly');
      const store = tx.objectStore(STORE);
      const [keys, values] = (await Promise.all([done(store.getAllKeys()), done(store.getAll())])) as [IDBValidKey[], unknown[]];
      const all = new Map<string, string>();
      keys.forEach((key, i) => {
        if (typeof key === 'string' && typeof values[i] === 'string') all.set(key, values[i] as string);
      });
      return all;
    },
    async read(key) {
      const tx = db.transaction(STORE, 'readonly');
      const value = await done(tx.objectStore(STORE).get(key));
      return typeof value === 'string' ? value : null;
    },
    write: (key, text) => run('readwrite', (store) => store.put(text, key)),
    remove: (key) => run('readwrite', (store) => store.delete(key)),
  };
}

/** Opens the vault of this origin; nothing where the web view offers no IndexedDB. */
export function openRecordVault(factory: IDBFactory | undefined = globalThis.indexedDB): Promise<RecordVault | null> {
  if (!factory) return Promise.resolve(null);
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(DATABASE, 1);
    } catch (e) {
      reject(e);
      return;
    }
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(vaultOver(request.result));
    request.onerror = () => reject(request.error);
  });
}
