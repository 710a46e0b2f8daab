import type { PersistOptions, PersistStorage, StorageValue } from 'zustand/middleware';
import { warmRecord, type RecordValue } from '../foundation/recordText';
import type { ItemMap } from '../foundation/itemMap';
import {
  deferredStorage,
  holdWrite,
  persistOptions,
  recordText,
  reportStorageProblem,
} from '../foundation/storage';
import { noteDamage } from './records';
import { queueRecords as names } from './recordNames';

/** Names of the records that were not in the storage when the page loaded. */
export const missingRecords = new Set<string>();

// The queue, the overlays that show its changes and the changes kept for a signed-out account
// are saved together or not at all: a restart never shows a change that is not queued, nor
// queues one that does not show. Written in this order, the queue last: a page that ends between
// two writes leaves overlay entries without actions, which the load drops.
const together: readonly string[] = [names.localBlocks, names.localPages, names.unsentChanges, names.actions];

/**
 * What of a record may give way when the storage is full: its copies of the service's data. Of
 * the lists, those with a change still to send stay, since whether the service has a list
 * decides what its disconnect sends; of the items, those with a change still to send stay, so
 * that they show after a restart offline, and each list that loses copies is marked as kept in
 * part.
 */
const lighter: Record<string, (state: Record<string, unknown>) => Record<string, unknown>> = {
  [names.localPages]: (state) => {
    const pending = (state.localPageMap ?? {}) as Record<string, unknown>;
    const lists = (state.remotePageIdListMap ?? {}) as Record<string, string[]>;
    const copies = (state.remotePageMap ?? {}) as Record<string, ItemMap<unknown>>;
    const remotePageIdListMap: Record<string, string[]> = {};
    const remotePageMap: Record<string, Record<string, unknown>> = {};
    const partial = { ...((state.partialRemoteLists ?? {}) as Record<string, true>) };
    for (const [db, ids] of Object.entries(lists)) {
      const kept = ids.filter(
        (id) => Object.prototype.hasOwnProperty.call(pending, id) && copies[db]?.get(id),
      );
      if (kept.length < ids.length) partial[db] = true;
      if (!kept.length) continue;
      remotePageIdListMap[db] = kept;
      remotePageMap[db] = Object.fromEntries(kept.map((id) => [id, copies[db].get(id)]));
    }
    return { ...state, remotePageIdListMap, remotePageMap, partialRemoteLists: partial };
  },
  [names.localBlocks]: (state) => {
    const pending = (state.localBlockMap ?? {}) as Record<string, unknown>;
    const copies = (state.remoteBlockMap ?? {}) as Record<string, unknown>;
    const ids = ((state.remoteBlockIdList ?? []) as string[]).filter((id) =>
      Object.prototype.hasOwnProperty.call(pending, id),
    );
    return {
      ...state,
      remoteBlockIdList: ids,
      remoteBlockMap: Object.fromEntries(ids.filter((id) => copies[id]).map((id) => [id, copies[id]])),
    };
  },
};

/**
 * The records whose write makes a change queued: a change to them is written at the end of its
 * task. Changes to the others alone (the service's copies) wait for the frame to be drawn.
 */
const queueRecords: readonly string[] = [names.unsentChanges, names.actions];

/** The latest state of each record of the group, serialised when it is written. */
const latest = new Map<string, { value: StorageValue<unknown>; depth: number }>();
const dirty = new Set<string>();
/** What the storage holds of each record of the group, as far as this page knows. */
const stored = new Map<string, RecordValue | null>();
/** Of each record of the group, the state its stored text was written from. */
const storedStates = new Map<string, unknown>();
/** The fields of a record that hold the service's copies only: a change to them alone need not go with the queue. */
const copiesOnly: Record<string, readonly string[]> = {
  [names.localPages]: ['remotePageIdListMap', 'remotePageMap', 'partialRemoteLists'],
};
let scheduled = false;
let writing: Promise<void> = Promise.resolve();
/** Changes of the group handed to the storage so far, and how many of them it holds. */
let changes = 0;
let savedChanges = 0;
/** The changes the writes chained so far take in. */
let chainedChanges = 0;
/** The storage refused the group's last write: the error capture has heard of it already. */
let refusing = false;
const unsavedListeners: Array<(error: unknown) => void> = [];

/** Adds a listener of changes that could not be saved on this device (the storage is full). */
export function onUnsavedChanges(listener: (error: unknown) => void): () => void {
  unsavedListeners.push(listener);
  return () => {
    const i = unsavedListeners.indexOf(listener);
    if (i >= 0) unsavedListeners.splice(i, 1);
  };
}

/** Whether the record's latest state differs from the one it was last written from in its service's copies only. */
function onlyCopiesChanged(name: string): boolean {
  const copies = copiesOnly[name];
  const before = storedStates.get(name) as Record<string, unknown> | undefined;
  if (!copies || !before) return false;
  const now = latest.get(name)!.value.state as Record<string, unknown>;
  const keys = new Set([...Object.keys(now), ...Object.keys(before)]);
  return [...keys].every(
    (key) => copies.includes(key) || (key in now && key in before && now[key] === before[key]),
  );
}

function textOf(name: string, light: boolean): RecordValue {
  const { value, depth } = latest.get(name)!;
  const lighten = light ? lighter[name] : undefined;
  return lighten
    ? recordText(
        { ...value, state: lighten(value.state as Record<string, unknown>) },
        depth,
        `${name}~`,
        name,
      )
    : recordText(value, depth, name);
}

/** Writes the group's dirty records; `all`: also those that would wait (someone waits for the records). */
async function flushTogether(all = false): Promise<void> {
  const dirtyNames = together.filter((name) => dirty.has(name));
  if (!dirtyNames.length) return;
  dirty.clear();
  // A record whose change is only the service's copies, and whose text is not ready (it may have
  // changed since it was prepared), waits for its turns after the frame: the queue is not held
  // up by it, nor is the page.
  const later = all
    ? []
    : dirtyNames.filter(
        (name) =>
          onlyCopiesChanged(name) &&
          !warmRecord(latest.get(name)!.value, latest.get(name)!.depth, name, performance.now()),
      );
  const names = dirtyNames.filter((name) => !later.includes(name));
  for (const name of later) dirty.add(name);
  if (later.length) holdWrite('records written together', heldChain, warmTogether);
  const upTo = changes;
  // What waits is the service's copies only: the changes that count are saved.
  if (!names.length) {
    savedChanges = upTo;
    return;
  }
  const storage = deferredStorage.storage;
  for (const light of [false, true]) {
    const texts = names.map((name) => [name, textOf(name, light), latest.get(name)!.value.state] as const);
    const written: string[] = [];
    let ok = true;
    for (const [name, text] of texts) {
      if (!(await storage.trySetItem(name, text))) {
        ok = false;
        break;
      }
      written.push(name);
    }
    if (ok) {
      for (const [name, text, state] of texts) {
        stored.set(name, text);
        storedStates.set(name, light ? undefined : state);
      }
      savedChanges = upTo;
      refusing = false;
      return;
    }
    // Not all of them: none of them.
    for (const name of written.reverse()) {
      const before = stored.get(name);
      if (before === undefined) continue;
      if (before === null) await storage.removeItem(name);
      else await storage.trySetItem(name, before);
    }
  }
  // They go again with the next change; meanwhile they live in memory only.
  for (const name of names) dirty.add(name);
  const error = new Error(`the changes could not be saved: the storage is full (${names.join(', ')})`);
  // Writes are tried again with every change while the storage stays full: reported once.
  if (!refusing) reportStorageProblem(error, names.join(','));
  refusing = true;
  for (const listener of unsavedListeners) listener(error);
}

function chain(all = false): void {
  chainedChanges = changes;
  const flush = () => flushTogether(all);
  writing = writing.then(flush, flush);
}

/** The held writes' turn: the records waiting for it are written once their texts are prepared. */
function heldChain(): void {
  chain();
}

/** Chains a write of the changes no write took in yet, if there are any. */
function chainNew(): void {
  if (chainedChanges < changes) chain();
}

/** Serialises what the group's next write needs, until `deadline`; answers whether it is done. */
function warmTogether(deadline: number): boolean {
  for (const name of together) {
    const next = dirty.has(name) ? latest.get(name) : undefined;
    if (next && !warmRecord(next.value, next.depth, name, deadline)) return false;
  }
  return true;
}

function saveTogether(name: string, value: StorageValue<unknown>, depth: number): Promise<void> {
  latest.set(name, { value, depth });
  dirty.add(name);
  changes += 1;
  // Written with the next change of the queue, or once the frame is drawn, whichever is first.
  if (!queueRecords.includes(name)) holdWrite('records written together', chainNew, warmTogether);
  else if (!scheduled) {
    scheduled = true;
    // One change writes several stores in one go: they are saved as one.
    queueMicrotask(() => {
      scheduled = false;
      chain();
    });
  }
  return writing;
}

/**
 * Waits until the changes of the queue and the overlays made so far are written; answers whether
 * the storage holds them (false: it is full, and they live in memory only). A request whose
 * outcome only its record can tell after a restart waits for this before it goes.
 */
export async function savedTogether(): Promise<boolean> {
  const mine = changes;
  if (savedChanges >= mine) return true;
  // The write of the change is scheduled for the end of its task: it joins the chain first.
  if (scheduled) await Promise.resolve();
  if (chainedChanges < mine) chain(true);
  await writing;
  return savedChanges >= mine;
}

function cachedJSONStorage<P>(depth: number): PersistStorage<P> {
  const storage = () => deferredStorage.storage;
  return {
    getItem: async (name) => {
      const text = await storage().getItem(name);
      if (together.includes(name)) stored.set(name, text);
      if (text === null) {
        missingRecords.add(name);
        return null;
      }
      try {
        return JSON.parse(text) as StorageValue<P>;
      } catch {
        // Unreadable: loaded as missing, so the store still loads and what depends on it goes on.
        noteDamage(name, 'not JSON');
        missingRecords.add(name);
        return null;
      }
    },
    setItem: (name, value) =>
      together.includes(name)
        ? saveTogether(name, value as StorageValue<unknown>, depth)
        : storage().setItem(name, recordText(value, depth, name)),
    removeItem: (name) => storage().removeItem(name),
  };
}

/**
 * The shared persisted-store options with a serializer that reuses the text of unchanged objects;
 * `sound` keeps what is sound of a stored state and notes what it drops.
 */
export function syncPersistOptions<S, P>(
  name: string,
  partialize: (state: S) => P,
  depth: number,
  sound: (stored: unknown, name: string) => Partial<P>,
): PersistOptions<S, P> {
  const base = persistOptions<S, P>(name, partialize);
  return {
    ...base,
    storage: cachedJSONStorage<P>(depth),
    merge: (stored, current) => ({ ...current, ...sound(stored, name) }),
    // What the store loaded is what its record holds, as far as a later change is concerned.
    onRehydrateStorage: (initial) => {
      const settled = base.onRehydrateStorage?.(initial);
      return (state, error) => {
        if (state && together.includes(name) && !storedStates.has(name))
          storedStates.set(name, partialize(state));
        settled?.(state, error);
      };
    },
  };
}
