import type { PersistOptions, PersistStorage, StorageValue } from 'zustand/middleware';
import { deferredStorage, persistOptions } from '../foundation/storage';

// The overlay stores hold every cached item and are written whole on each change. Their values
// are never changed in place, so the JSON text of an unchanged object is reused from last time.
const textCache = new WeakMap<object, string>();

function stringifyCached(value: unknown, depth: number): string | undefined {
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
    text = '[' + value.map((v) => stringifyCached(v, depth - 1) ?? 'null').join(',') + ']';
  } else {
    const parts: string[] = [];
    for (const key of Object.keys(value)) {
      const child = stringifyCached((value as Record<string, unknown>)[key], depth - 1);
      if (child !== undefined) parts.push(JSON.stringify(key) + ':' + child);
    }
    text = '{' + parts.join(',') + '}';
  }
  textCache.set(value, text);
  return text;
}

/** The same text as JSON.stringify for plain JSON data, reusing the text of unchanged objects down to `depth`. */
export function stringifyRecord(record: StorageValue<unknown>, depth: number): string {
  return '{"state":' + (stringifyCached(record.state, depth) ?? '{}') + ',"version":' + JSON.stringify(record.version ?? 0) + '}';
}

function cachedJSONStorage<P>(depth: number): PersistStorage<P> {
  const storage = () => deferredStorage.storage;
  return {
    getItem: async (name) => {
      const text = await storage().getItem(name);
      return text === null ? null : (JSON.parse(text) as StorageValue<P>);
    },
    setItem: (name, value) => storage().setItem(name, stringifyRecord(value, depth)),
    removeItem: (name) => storage().removeItem(name),
  };
}

/** The shared persisted-store options with a serializer that reuses the text of unchanged objects. */
export function syncPersistOptions<S, P>(name: string, partialize: (state: S) => P, depth: number): PersistOptions<S, P> {
  return { ...persistOptions<S, P>(name, partialize), storage: cachedJSONStorage<P>(depth) };
}
