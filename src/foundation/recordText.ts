import type { StorageValue } from 'zustand/middleware';

// Persisted records are written whole on each change, and the stores never change their values
// in place, so the JSON text of an unchanged object is reused from last time.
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

