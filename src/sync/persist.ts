import type { PersistOptions, PersistStorage, StorageValue } from 'zustand/middleware';
import { deferredStorage, persistOptions, reportStorageProblem } from '../foundation/storage';
import { noteDamage } from './records';

// The overlay stores hold every cached item and are written whole on each change. Their values
// are never changed in place, so the JSON text of an unchanged object is reused from last time.
const textCache = new WeakMap<object, string>();

// Large objects (every cached item of a database) are written in groups of members: a group
// whose members are the same texts as last time at the same place keeps its joined text, so a
// write after one item changed joins one group again instead of every item. Small objects are
// chained without copying their (possibly large) members.
const GROUP = 256;
interface Group {
  parts: string[];
  text: string;
}
const groupsByPath = new Map<string, Group[]>();

function glue(open: string, parts: string[], close: string, path: string): string {
  if (parts.length <= GROUP) {
    if (parts.length > 16) return open + parts.join(',') + close;
    let text = open;
    for (let i = 0; i < parts.length; i += 1) text += i ? ',' + parts[i] : parts[i];
    return text + close;
  }
  const before = groupsByPath.get(path) ?? [];
  const groups: Group[] = [];
  for (let start = 0, g = 0; start < parts.length; start += GROUP, g += 1) {
    const slice = parts.slice(start, start + GROUP);
    const old = before[g];
    const same = old && old.parts.length === slice.length && old.parts.every((part, i) => part === slice[i]);
    groups.push(same ? old : { parts: slice, text: slice.join(',') });
  }
  groupsByPath.set(path, groups);
  let text = open;
  for (let i = 0; i < groups.length; i += 1) text += i ? ',' + groups[i].text : groups[i].text;
  return text + close;
}

// `"key":text` of an object under its key; an item is always stored under its own id, so the
// pair is worth keeping too.
const memberCache = new WeakMap<object, { key: string; text: string }>();

function memberText(key: string, child: unknown, depth: number, path: string): string | undefined {
  if (child !== null && typeof child === 'object') {
    const hit = memberCache.get(child);
    if (hit && hit.key === key) return hit.text;
    const inner = stringifyCached(child, depth, `${path}/${key}`);
    if (inner === undefined) return undefined;
    const text = JSON.stringify(key) + ':' + inner;
    memberCache.set(child, { key, text });
    return text;
  }
  const inner = stringifyCached(child, depth, path);
  return inner === undefined ? undefined : JSON.stringify(key) + ':' + inner;
}

function stringifyCached(value: unknown, depth: number, path: string): string | undefined {
  if (value === null || typeof value !== 'object' || depth <= 0 || typeof (value as { toJSON?: unknown }).toJSON === 'function') {
    if (value !== null && typeof value === 'object') {
      const hit = textCache.get(value);
      if (hit !== undefined) return hit;
      const text = JSON.stringify(value);
      textCache.set(value, text);
      return text;
    }
    return JSON.stringify(value);
  }
  const hit = textCache.get(value);
  if (hit !== undefined) return hit;
  let text: string;
  if (Array.isArray(value)) {
    text = glue('[', value.map((v) => stringifyCached(v, depth - 1, path) ?? 'null'), ']', path);
  } else {
    const parts: string[] = [];
    for (const key of Object.keys(value)) {
      const child = (value as Record<string, unknown>)[key];
      const part = memberText(key, child, depth - 1, path);
      if (part !== undefined) parts.push(part);
    }
    text = glue('{', parts, '}', path);
  }
  textCache.set(value, text);
  return text;
}

/** The same text as JSON.stringify for plain JSON data, reusing the text of unchanged objects down to `depth`. */
export function stringifyRecord(record: StorageValue<unknown>, depth: number, name = ''): string {
  return '{"state":' + (stringifyCached(record.state, depth, name) ?? '{}') + ',"version":' + JSON.stringify(record.version ?? 0) + '}';
}

/** Names of the records that were not in the storage when the page loaded. */
export const missingRecords = new Set<string>();

// The queue, the overlays that show its changes and the changes kept for a signed-out account
// are saved together or not at all: a restart never shows a change that is not queued, nor
// queues one that does not show. Written in this order, the queue last: a page that ends between
// two writes leaves overlay entries without actions, which the load drops.
const together = ['local-connected-block', 'local-notion-page', 'unsent-changes', 'actions'];

/** What of a record may give way when the storage is full: its copies of the service's data. */
const lighter: Record<string, (state: Record<string, unknown>) => Record<string, unknown>> = {
  'local-notion-page': (state) => ({ ...state, remotePageIdListMap: {}, remotePageMap: {} }),
  'local-connected-block': (state) => ({ ...state, remoteBlockIdList: [], remoteBlockMap: {} }),
};

const latest = new Map<string, { value: StorageValue<unknown>; depth: number }>();
const dirty = new Set<string>();
/** What the storage holds of each record of the group, as far as this page knows. */
const stored = new Map<string, string | null>();
let scheduled = false;
let writing: Promise<void> = Promise.resolve();
const unsavedListeners: Array<(error: unknown) => void> = [];

/** Adds a listener of changes that could not be saved on this device (the storage is full). */
export function onUnsavedChanges(listener: (error: unknown) => void): () => void {
  unsavedListeners.push(listener);
  return () => {
    const i = unsavedListeners.indexOf(listener);
    if (i >= 0) unsavedListeners.splice(i, 1);
  };
}

function textOf(name: string, light: boolean): string {
  const { value, depth } = latest.get(name)!;
  const lighten = light ? lighter[name] : undefined;
  return lighten ? stringifyRecord({ ...value, state: lighten(value.state as Record<string, unknown>) }, depth, `${name}~`) : stringifyRecord(value, depth, name);
}

async function flushTogether(): Promise<void> {
  const names = together.filter((name) => dirty.has(name));
  if (!names.length) return;
  dirty.clear();
  const storage = deferredStorage.storage;
  for (const light of [false, true]) {
    const texts = names.map((name) => [name, textOf(name, light)] as const);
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
      for (const [name, text] of texts) stored.set(name, text);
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
  reportStorageProblem(error, names.join(','));
  for (const listener of unsavedListeners) listener(error);
}

function saveTogether(name: string, value: StorageValue<unknown>, depth: number): Promise<void> {
  latest.set(name, { value, depth });
  dirty.add(name);
  if (!scheduled) {
    scheduled = true;
    // One change writes several stores in one go: they are saved as one.
    queueMicrotask(() => {
      scheduled = false;
      writing = writing.then(flushTogether, flushTogether);
    });
  }
  return writing;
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
      together.includes(name) ? saveTogether(name, value as StorageValue<unknown>, depth) : storage().setItem(name, stringifyRecord(value, depth, name)),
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
  return {
    ...persistOptions<S, P>(name, partialize),
    storage: cachedJSONStorage<P>(depth),
    merge: (stored, current) => ({ ...current, ...sound(stored, name) }),
  };
}
