import { createJSONStorage, type PersistOptions, type PersistStorage, type StorageValue } from 'zustand/middleware';
import { stringifyRecord } from './recordText';
import { openRecordVault, type RecordVault } from './recordVault';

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

/**
 * Options of zustand's persist middleware for a store saved under `name` as {state, version: 0}.
 * With `depth`, a write reuses the JSON text of the objects that did not change since the last
 * one, down to that depth (the text is the same as JSON.stringify's).
 */
export function persistOptions<S, P = Partial<S>>(
  name: string,
  partialize: (state: S) => P,
  depth?: number,
): PersistOptions<S, P> {
  return {
    name,
    version: 0,
    storage: depth === undefined ? createJSONStorage<P>(() => deferredStorage.storage) : recordTextStorage<P>(depth),
    partialize,
  };
}

function recordTextStorage<P>(depth: number): PersistStorage<P> {
  const storage = deferredStorage.storage;
  return {
    getItem: async (name) => {
      const text = await storage.getItem(name);
      return text === null ? null : (JSON.parse(text) as StorageValue<P>);
    },
    setItem: (name, value) => storage.setItem(name, stringifyRecord(value, depth, name)),
    removeItem: (name) => storage.removeItem(name),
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

/** Records longer than this (in characters) are kept in the vault from their first write. */
export const LARGE_RECORD = 1 << 20;

interface Lane {
  /** The text to write next (null: remove the record), when a write is waiting. */
  next?: { text: string | null };
  waiting: Array<(error: unknown) => void>;
  busy: boolean;
  /** Settles when the writes asked for so far have run. */
  idle: Promise<void>;
}

/**
 * The storage of the persisted stores: local storage, and for every record local storage cannot
 * hold (longer than `LARGE_RECORD`, or refused for its quota) the vault, under the same key and
 * with the same text. `held` is what the vault held at boot. A record lives in one of the two:
 * moving it copies the text local storage held into the vault, then removes it from local
 * storage, then writes the new text, so a page that ends at any step leaves either one copy or
 * two equal ones, and never loses what was stored. Once in the vault a record stays there.
 * Writes of a vault record run one at a time, each with the latest text given. The `pinned`
 * keys stay in local storage, where the boot reads them.
 */
export function recordStorage(
  ls: Storage,
  vault: RecordVault,
  held: Map<string, string>,
  pinned: readonly string[],
  onWriteError: (error: unknown, key: string) => void,
): StorageLike {
  const routed = new Set(held.keys());
  // A copy local storage still holds is the one a move was copying: the vault's is as new.
  for (const key of routed) if (ls.getItem(key) !== null) ls.removeItem(key);
  const lanes = new Map<string, Lane>();

  const drain = async (key: string, lane: Lane) => {
    lane.busy = true;
    while (lane.next) {
      const { text } = lane.next;
      lane.next = undefined;
      const waiting = lane.waiting;
      lane.waiting = [];
      let error: unknown;
      try {
        const old = ls.getItem(key);
        if (old !== null) {
          if (text !== null) await vault.write(key, old);
          ls.removeItem(key);
        }
        if (text === null) await vault.remove(key);
        else await vault.write(key, text);
      } catch (e) {
        error = e ?? new Error('the record could not be written');
      }
      for (const answer of waiting) answer(error);
    }
    lane.busy = false;
  };

  /** Writes (or, for null, removes) a vault record; answers the error, if any. */
  const toVault = (key: string, text: string | null): Promise<unknown> => {
    routed.add(key);
    const lane = lanes.get(key) ?? { waiting: [], busy: false, idle: Promise.resolve() };
    lanes.set(key, lane);
    lane.next = { text };
    const answered = new Promise<unknown>((resolve) => lane.waiting.push(resolve));
    if (!lane.busy) lane.idle = drain(key, lane);
    return answered;
  };

  /** Writes a record where it belongs; answers the error, if any. */
  const write = (key: string, text: string): unknown => {
    if (pinned.includes(key)) {
      try {
        ls.setItem(key, text);
        return undefined;
      } catch (e) {
        return e;
      }
    }
    if (routed.has(key) || text.length > LARGE_RECORD) return toVault(key, text);
    try {
      ls.setItem(key, text);
      return undefined;
    } catch (e) {
      return isQuotaError(e) ? toVault(key, text) : e;
    }
  };

  return {
    getItem: async (key) => {
      if (!routed.has(key)) return ls.getItem(key);
      const boot = held.get(key);
      if (boot !== undefined) {
        // Read once, at hydration; the text need not stay in memory.
        held.delete(key);
        if (!lanes.get(key)?.busy) return boot;
      }
      await lanes.get(key)?.idle;
      return vault.read(key);
    },
    removeItem: async (key) => {
      held.delete(key);
      if (!routed.has(key)) return ls.removeItem(key);
      const error = await toVault(key, null);
      if (error !== undefined) onWriteError(error, key);
    },
    setItem: async (key, value) => {
      held.delete(key);
      const error = await write(key, value);
      if (error !== undefined) onWriteError(error, key);
    },
    trySetItem: async (key, value) => {
      held.delete(key);
      return (await write(key, value)) === undefined;
    },
  };
}

export interface OpenedVault {
  vault: RecordVault;
  /** What it held when it was opened. */
  held: Map<string, string>;
}

/** Opens the vault and reads what it holds: nothing where the web view has no IndexedDB. */
export async function readRecordVault(open: () => Promise<RecordVault | null> = openRecordVault): Promise<OpenedVault | null> {
  const vault = await open();
  return vault && { vault, held: await vault.readAll() };
}

/**
 * The real storage of the boot: local storage with the vault for large records, or local
 * storage alone where the vault cannot be opened or read (then reported).
 */
export async function openRecordStorage(
  ls: Storage,
  pinned: readonly string[],
  onWriteError: (error: unknown, key: string) => void,
  opened: Promise<OpenedVault | null> = readRecordVault(),
): Promise<StorageLike> {
  try {
    const found = await opened;
    if (found) return recordStorage(ls, found.vault, found.held, pinned, onWriteError);
  } catch (e) {
    onWriteError(e, 'records database');
  }
  return localStorageAdapter(ls, onWriteError);
}
