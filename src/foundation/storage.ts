import {
  createJSONStorage,
  type PersistOptions,
  type PersistStorage,
  type StorageValue,
} from 'zustand/middleware';
import { stringifyRecord, warmRecord, wholeText, type RecordText, type RecordValue } from './recordText';
import { openRecordVault, type RecordVault } from './recordVault';

/** The calls a persisted store makes on its storage. A value is a record's text, whole or in pieces. */
interface StorageLike {
  getItem(key: string): string | null | Promise<string | null>;
  setItem(key: string, value: RecordValue): void | Promise<void>;
  removeItem(key: string): void | Promise<void>;
  /**
   * Writes like `setItem` but reports nothing: answers whether the value was written. Records
   * that must be saved together or not at all are written through it.
   */
  trySetItem?(key: string, value: RecordValue): boolean | Promise<boolean>;
}

interface AsyncStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: RecordValue): Promise<void>;
  removeItem(key: string): Promise<void>;
  trySetItem(key: string, value: RecordValue): Promise<boolean>;
}

/**
 * Puts the own time of a record's write on the performance timeline, where performance
 * observers (the benchmarks) see it: "record text" (serialising), "record put" (handing the
 * text to the storage, on the page), "record saved" (until the storage holds it). The
 * timeline keeps none of them.
 */
function noteWrite(
  name: 'record text' | 'record put' | 'record saved',
  key: string,
  start: number,
  duration: number,
  detail: Record<string, number> = {},
): void {
  try {
    performance.measure(name, { start, duration, detail: { key, ...detail } });
    performance.clearMeasures(name);
  } catch {
    // A timeline without measures: nothing to note.
  }
}

/** The record's text in pieces (see `stringifyRecord`), its own time noted. */
export function recordText(
  value: StorageValue<unknown>,
  depth: number,
  name: string,
  key = name,
): RecordText {
  const start = performance.now();
  const text = stringifyRecord(value, depth, name);
  noteWrite('record text', key, start, performance.now() - start, { length: text.length });
  return text;
}

/** `trySetItem` of a storage, or its `setItem` taken as having written unless it throws. */
async function trySet(storage: StorageLike, key: string, value: RecordValue): Promise<boolean> {
  if (storage.trySetItem) return storage.trySetItem(key, value);
  try {
    await storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

interface DeferredStorage {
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

const hydrations = new Map<string, { settled: Promise<void>; settle: () => void }>();

function hydrationOf(name: string) {
  let h = hydrations.get(name);
  if (!h) {
    let settle!: () => void;
    const settled = new Promise<void>((resolve) => (settle = resolve));
    hydrations.set(name, (h = { settled, settle }));
  }
  return h;
}

/** Settles once the store saved under `name` (through `persistOptions`) has read its record, or failed to. */
export function hydrationSettled(name: string): Promise<void> {
  return hydrationOf(name).settled;
}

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
    storage:
      depth === undefined ? createJSONStorage<P>(() => deferredStorage.storage) : recordTextStorage<P>(depth),
    partialize,
    onRehydrateStorage: () => () => hydrationOf(name).settle(),
  };
}

/** A held write, and what it may do first in turns of `PREPARE_MS` (it answers when it is done). */
interface Held {
  write: () => void;
  prepare?: (deadline: number) => boolean;
}
/** Writes waiting for the page to have drawn its frame: the latest of each record. */
const held = new Map<string, Held>();
let heldTurn: { fallback: ReturnType<typeof setTimeout> } | undefined;
/** The longest a held write waits where no frame comes (a hidden page). */
const HELD_WRITE_MS = 100;
/** The longest turn a held write's preparation takes. */
const PREPARE_MS = 8;

/**
 * The held writes' turn: one record per task, so that two large records do not make one long
 * task; a record whose text is still being prepared takes this turn for that and waits.
 */
function runHeldTurn(): void {
  if (!heldTurn) return;
  clearTimeout(heldTurn.fallback);
  const [key] = held.keys();
  if (key === undefined) {
    heldTurn = undefined;
    return;
  }
  const next = held.get(key)!;
  if (next.prepare && !next.prepare(performance.now() + PREPARE_MS)) {
    // Prepared further with the next turn; the others wait behind it, in their order.
  } else {
    runHeldWrite(key);
  }
  heldTurn.fallback = setTimeout(runHeldTurn, 0);
}

/**
 * Holds a write of `key` until the frame after this one is drawn (at most `HELD_WRITE_MS`):
 * writes of the same record meanwhile are one write, of the latest state. `prepare` is done
 * first, in turns, until it answers that it is done.
 */
export function holdWrite(key: string, write: () => void, prepare?: (deadline: number) => boolean): void {
  held.set(key, { write, prepare });
  if (heldTurn) return;
  heldTurn = { fallback: setTimeout(runHeldTurn, HELD_WRITE_MS) };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(runHeldTurn, 0));
}

/** Does the held write of `key` now, if there is one. */
function runHeldWrite(key: string): void {
  const next = held.get(key);
  held.delete(key);
  next?.write();
}

/** Does every held write now: the page is going away, or something must see the records stored. */
export function flushHeldWrites(): void {
  for (const key of [...held.keys()]) runHeldWrite(key);
}

/** Makes the held writes when the page goes away (the window's `pagehide` or `beforeunload`). */
export function flushWritesOnPageEnd(target: Pick<EventTarget, 'addEventListener'>): void {
  for (const event of ['pagehide', 'beforeunload']) target.addEventListener(event, flushHeldWrites);
}

if (typeof window !== 'undefined' && typeof window.addEventListener === 'function')
  flushWritesOnPageEnd(window);

function recordTextStorage<P>(depth: number): PersistStorage<P> {
  const storage = deferredStorage.storage;
  // The callers of writes a later one took the place of, settled with that later write.
  const waiting = new Map<string, { resolve: () => void; reject: (e: unknown) => void }[]>();
  const callersOf = (name: string) => {
    const callers = waiting.get(name) ?? [];
    waiting.delete(name);
    return callers;
  };
  const settle = (
    callers: { resolve: () => void; reject: (e: unknown) => void }[],
    outcome: { error: unknown } | null,
  ) => {
    for (const c of callers) {
      if (outcome) c.reject(outcome.error);
      else c.resolve();
    }
  };
  return {
    getItem: async (name) => {
      runHeldWrite(name);
      const text = await storage.getItem(name);
      return text === null ? null : (JSON.parse(text) as StorageValue<P>);
    },
    // Serialised and handed over once the frame is drawn: a burst of changes is one write.
    setItem: (name, value) =>
      new Promise<void>((resolve, reject) => {
        waiting.set(name, [...(waiting.get(name) ?? []), { resolve, reject }]);
        holdWrite(
          name,
          () => {
            const callers = callersOf(name);
            try {
              storage.setItem(name, recordText(value, depth, name)).then(
                () => settle(callers, null),
                (error) => settle(callers, { error }),
              );
            } catch (error) {
              settle(callers, { error });
            }
          },
          (deadline) => warmRecord(value, depth, name, deadline),
        );
      }),
    removeItem: (name) => {
      held.delete(name);
      settle(callersOf(name), null);
      return storage.removeItem(name);
    },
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

/**
 * Records that hold data fetched from the service, dropped first when the storage is full; named
 * here, so that the storage knows them before their stores are loaded.
 */
export const refetchableRecords = { notion: 'notion', people: 'people' } as const;
const REFETCHABLE_KEYS = Object.values(refetchableRecords);

function isQuotaError(e: unknown): boolean {
  if (!(e instanceof Error) && !(typeof e === 'object' && e !== null)) return false;
  const err = e as { name?: string; code?: number };
  return (
    err.name === 'QuotaExceededError' ||
    err.name === 'NS_ERROR_DOM_QUOTA_REACHED' ||
    err.code === 22 ||
    err.code === 1014
  );
}

function putLocal(ls: Storage, key: string, text: string): void {
  const start = performance.now();
  ls.setItem(key, text);
  noteWrite('record put', key, start, performance.now() - start, { length: text.length });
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
  const write = (key: string, value: RecordValue): unknown => {
    const text = wholeText(value);
    try {
      putLocal(ls, key, text);
      return undefined;
    } catch (e) {
      if (!isQuotaError(e)) return e;
      const evictable = REFETCHABLE_KEYS.filter((k) => k !== key && ls.getItem(k) !== null);
      if (evictable.length === 0) return e;
      for (const k of evictable) ls.removeItem(k);
    }
    try {
      putLocal(ls, key, text);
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

/**
 * Records longer than this (in characters) are kept in the vault from their first write: a
 * write to local storage holds the page for all of its text (about 50 ms for a million
 * characters here).
 */
export const LARGE_RECORD = 1 << 18;

interface Lane {
  /** The text to write next (null: remove the record), when a write is waiting. */
  next?: { text: RecordValue | null };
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
 * keys stay in local storage, where the boot reads them. `newerInLocal` names records the
 * page wrote to local storage before the vault answered: there, their copy is the newer one.
 */
export function recordStorage(
  ls: Storage,
  vault: RecordVault,
  held: Map<string, string>,
  pinned: readonly string[],
  onWriteError: (error: unknown, key: string) => void,
  newerInLocal: ReadonlySet<string> = new Set(),
): StorageLike {
  const routed = new Set(held.keys());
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
        if (text === null) {
          await vault.remove(key);
        } else {
          const start = performance.now();
          const { put, written } = await vault.write(key, text);
          noteWrite('record put', key, put.start, put.duration, { length: text.length, written });
          noteWrite('record saved', key, start, performance.now() - start, { length: text.length, written });
        }
      } catch (e) {
        error = e ?? new Error('the record could not be written');
      }
      for (const answer of waiting) answer(error);
    }
    lane.busy = false;
  };

  /** Writes (or, for null, removes) a vault record; answers the error, if any. */
  const toVault = (key: string, text: RecordValue | null): Promise<unknown> => {
    routed.add(key);
    const lane = lanes.get(key) ?? { waiting: [], busy: false, idle: Promise.resolve() };
    lanes.set(key, lane);
    lane.next = { text };
    const answered = new Promise<unknown>((resolve) => lane.waiting.push(resolve));
    if (!lane.busy) lane.idle = drain(key, lane);
    return answered;
  };

  for (const key of routed) {
    const local = ls.getItem(key);
    // What the page wrote (or removed) there goes to the vault.
    if (newerInLocal.has(key))
      void toVault(key, local).then((error) => error !== undefined && onWriteError(error, key));
    // Otherwise a copy local storage still holds is the one a move was copying: the vault's is as new.
    else if (local !== null) ls.removeItem(key);
  }

  /** Writes a record where it belongs; answers the error, if any. */
  const write = (key: string, text: RecordValue): unknown => {
    if (pinned.includes(key)) {
      try {
        putLocal(ls, key, wholeText(text));
        return undefined;
      } catch (e) {
        return e;
      }
    }
    if (routed.has(key) || text.length > LARGE_RECORD) return toVault(key, text);
    try {
      putLocal(ls, key, wholeText(text));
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
export async function readRecordVault(
  open: () => Promise<RecordVault | null> = openRecordVault,
): Promise<OpenedVault | null> {
  const vault = await open();
  return vault && { vault, held: await vault.readAll() };
}

/** How long the boot waits for the records database before it starts on local storage. */
const RECORDS_WAIT_MS = 8000;

type Opened = { found: OpenedVault | null } | { error: unknown };

/** Local storage with the vault once it is open, or local storage alone (a failure reported). */
function storageOver(
  ls: Storage,
  pinned: readonly string[],
  onWriteError: (error: unknown, key: string) => void,
  opened: Opened,
  newerInLocal?: ReadonlySet<string>,
): StorageLike {
  if ('found' in opened && opened.found)
    return recordStorage(ls, opened.found.vault, opened.found.held, pinned, onWriteError, newerInLocal);
  if ('error' in opened) onWriteError(opened.error, 'records database');
  return localStorageAdapter(ls, onWriteError);
}

/**
 * The real storage of the boot: local storage with the vault for large records, or local
 * storage alone where the vault cannot be opened or read (then reported). A vault that has
 * not answered within `waitMs` is reported, and the page starts on `lateRecordStorage`.
 */
export async function openRecordStorage(
  ls: Storage,
  pinned: readonly string[],
  onWriteError: (error: unknown, key: string) => void,
  opened: Promise<OpenedVault | null> = readRecordVault(),
  waitMs = RECORDS_WAIT_MS,
): Promise<StorageLike> {
  const answer: Promise<Opened> = opened.then(
    (found) => ({ found }),
    (error: unknown) => ({ error }),
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const first = await Promise.race([
    answer,
    new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), waitMs))),
  ]);
  clearTimeout(timer);
  if (first) return storageOver(ls, pinned, onWriteError, first);
  onWriteError(new Error(`the records database did not answer within ${waitMs} ms`), 'records database');
  return lateRecordStorage(ls, pinned, onWriteError, answer);
}

/**
 * The storage of a page that started before the vault answered. The records local storage
 * held at the start (and the pinned ones) are read and written there; every other record is
 * read as missing, and its writes wait for the vault, which may hold it, then go to the real
 * storage in their order. The stores have loaded by then: a vault copy that answers late is not
 * loaded over their state, and what the page wrote meanwhile is kept as the page wrote it.
 */
function lateRecordStorage(
  ls: Storage,
  pinned: readonly string[],
  onWriteError: (error: unknown, key: string) => void,
  answer: Promise<Opened>,
): StorageLike {
  const inLocal = new Set<string>();
  for (let i = 0; i < ls.length; i += 1) inLocal.add(ls.key(i)!);
  const writtenLocal = new Set<string>();
  let real: StorageLike | undefined;
  const ready = answer.then((opened) => {
    real = storageOver(ls, pinned, onWriteError, opened, writtenLocal);
    return real;
  });
  const local = localStorageAdapter(ls, onWriteError);
  /** Whether a write of `key` goes to local storage now. */
  const here = (key: string, value: RecordValue | null) =>
    pinned.includes(key) || (inLocal.has(key) && (value === null || value.length <= LARGE_RECORD));
  /** Writes to local storage; answers false when it refuses for its quota (the vault may take it). */
  const tryLocal = (key: string, value: RecordValue): unknown => {
    try {
      putLocal(ls, key, wholeText(value));
      writtenLocal.add(key);
      return true;
    } catch (e) {
      return isQuotaError(e) && !pinned.includes(key) ? false : e;
    }
  };
  return {
    getItem: (key) => {
      if (real) return real.getItem(key);
      return ls.getItem(key);
    },
    setItem: async (key, value) => {
      if (real) return real.setItem(key, value);
      if (here(key, value)) {
        const result = tryLocal(key, value);
        if (result === true) return;
        if (result !== false) return onWriteError(result, key);
      }
      return (await ready).setItem(key, value);
    },
    trySetItem: async (key, value) => {
      if (real) return trySet(real, key, value);
      if (here(key, value)) {
        const result = tryLocal(key, value);
        if (result !== false) return result === true;
      }
      return trySet(await ready, key, value);
    },
    removeItem: async (key) => {
      if (real) return real.removeItem(key);
      if (here(key, null)) {
        writtenLocal.add(key);
        return local.removeItem(key);
      }
      return (await ready).removeItem(key);
    },
  };
}
