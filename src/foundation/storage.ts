import { createJSONStorage, type PersistOptions } from 'zustand/middleware';

/** The calls a persisted store makes on its storage. */
export interface StorageLike {
  getItem(key: string): string | null | Promise<string | null>;
  setItem(key: string, value: string): void | Promise<void>;
  removeItem(key: string): void | Promise<void>;
  /**
   * Writes like `setItem` but reports nothing: answers whether the value was written. Records
   * that must be saved together or not at all are written through it.
   */
  trySetItem?(key: string, value: string): boolean | Promise<boolean>;
}

export interface AsyncStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
  trySetItem(key: string, value: string): Promise<boolean>;
}

/** `trySetItem` of a storage, or its `setItem` taken as having written unless it throws. */
export async function trySet(storage: StorageLike, key: string, value: string): Promise<boolean> {
  if (storage.trySetItem) return storage.trySetItem(key, value);
  try {
    await storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export interface DeferredStorage {
  storage: AsyncStorage;
  /** Hands in the real storage; calls made before wait for it and then run in their order. */
  resolve: (real: StorageLike) => void;
}

export function createDeferredStorage(): DeferredStorage {
  let resolveReal!: (real: StorageLike) => void;
  let resolved = false;
  const ready = new Promise<StorageLike>((r) => {
    resolveReal = r;
  });
  return {
    storage: {
      getItem: (key) => ready.then((s) => s.getItem(key)),
      setItem: (key, value) => ready.then((s) => s.setItem(key, value)),
      removeItem: (key) => ready.then((s) => s.removeItem(key)),
      trySetItem: (key, value) => ready.then((s) => trySet(s, key, value)),
    },
    resolve: (real) => {
      if (resolved) return;
      resolved = true;
      resolveReal(real);
    },
  };
}

/** The storage every persisted store goes through; the boot resolves it with local storage. */
export const deferredStorage: DeferredStorage = createDeferredStorage();

/** Options of zustand's persist middleware for a store saved under `name` as {state, version: 0}. */
export function persistOptions<S, P = Partial<S>>(
  name: string,
  partialize: (state: S) => P,
): PersistOptions<S, P> {
  return {
    name,
    version: 0,
    storage: createJSONStorage<P>(() => deferredStorage.storage),
    partialize,
  };
}

let reporter: (error: unknown, key: string) => void = (error, key) => console.error(`storage: ${key}`, error);

/** Where problems of the stored records go; the boot hands in the error capture. */
export function setStorageReporter(report: (error: unknown, key: string) => void): void {
  reporter = report;
}

export function reportStorageProblem(error: unknown, key: string): void {
  reporter(error, key);
}

/** Records that hold data fetched from the service, dropped first when the storage is full. */
export const REFETCHABLE_KEYS = ['notion', 'people'] as const;

export function isQuotaError(e: unknown): boolean {
  if (!(e instanceof Error) && !(typeof e === 'object' && e !== null)) return false;
  const err = e as { name?: string; code?: number };
  return (
    err.name === 'QuotaExceededError' ||
    err.name === 'NS_ERROR_DOM_QUOTA_REACHED' ||
    err.code === 22 ||
    err.code === 1014
  );
}

/**
 * Adapter over the web view's local storage. A write that hits the quota first drops the
 * refetchable caches (other than the record being written) and tries once more; a write that
 * still fails goes to `onWriteError` and leaves the state in memory as it is.
 */
export function localStorageAdapter(
  ls: Storage,
  onWriteError: (error: unknown, key: string) => void,
): StorageLike {
  /** Writes, first dropping the refetchable caches when the quota is hit; answers the error, if any. */
  const write = (key: string, value: string): unknown => {
    try {
      ls.setItem(key, value);
      return undefined;
    } catch (e) {
      if (!isQuotaError(e)) return e;
      const evictable = REFETCHABLE_KEYS.filter((k) => k !== key && ls.getItem(k) !== null);
      if (evictable.length === 0) return e;
      for (const k of evictable) ls.removeItem(k);
    }
    try {
      ls.setItem(key, value);
      return undefined;
    } catch (e) {
      return e;
    }
  };
  return {
    getItem: (key) => ls.getItem(key),
    removeItem: (key) => ls.removeItem(key),
    setItem: (key, value) => {
      const error = write(key, value);
      if (error !== undefined) onWriteError(error, key);
    },
    trySetItem: (key, value) => write(key, value) === undefined,
  };
}
