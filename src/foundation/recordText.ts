import type { StorageValue } from 'zustand/middleware';

/**
 * A record's JSON text in pieces: the text is their concatenation. From one write to the next,
 * the pieces of the parts that did not change are the same strings, so a storage that keeps
 * pieces writes only the new ones.
 */
export class RecordText {
  readonly length: number;

  constructor(readonly pieces: readonly string[]) {
    let length = 0;
    for (const piece of pieces) length += piece.length;
    this.length = length;
  }

  toString(): string {
    return this.pieces.length === 1 ? this.pieces[0] : this.pieces.join('');
  }
}

/** What a persisted store hands its storage: a text, whole or in pieces. */
export type RecordValue = string | RecordText;

export function wholeText(value: RecordValue): string {
  return typeof value === 'string' ? value : value.toString();
}

export function piecesOf(value: RecordValue): readonly string[] {
  return typeof value === 'string' ? [value] : value.pieces;
}

// Texts of objects (and of their members) come in pieces once they are long. A piece is at
// least MIN_PIECE characters; shorter texts are joined with their neighbours.
type Text = string | Pieces;
class Pieces {
  constructor(readonly list: string[]) {}
}

const MIN_PIECE = 8192;
// The members of a long object or array are laid out in groups, cut where a member's first
// characters hash to a multiple of 8 once the group holds MIN_PIECE characters (and at
// MAX_GROUP at the latest): the cuts depend on the members themselves, not their places, so
// an item added, changed or removed changes only its own group.
const MAX_GROUP = 65536;
const CUT_MASK = 7;

class Joiner {
  private readonly list: string[] = [];
  private pending = '';

  add(text: Text): void {
    if (typeof text !== 'string') {
      for (const piece of text.list) this.add(piece);
    } else if (text.length < MIN_PIECE) {
      this.pending += text;
    } else {
      if (this.pending) this.list.push(this.pending);
      this.pending = '';
      this.list.push(text);
    }
  }

  done(): Text {
    if (!this.list.length) return this.pending;
    if (this.pending) this.list.push(this.pending);
    this.pending = '';
    return this.list.length === 1 ? this.list[0] : new Pieces(this.list);
  }
}

function cutsAfter(part: string): boolean {
  // FNV-1a over the first characters (an object member's start is its key).
  let hash = 0x811c9dc5;
  const end = Math.min(part.length, 48);
  for (let i = 0; i < end; i += 1) hash = Math.imul(hash ^ part.charCodeAt(i), 0x01000193);
  return ((hash >>> 24) & CUT_MASK) === 0;
}

interface Group {
  parts: string[];
  first: boolean;
  text: string;
}
/** The groups of the last text of each long object, by its place in the record and its first member. */
const groupsByPath = new Map<string, Map<string, Group>>();

function sameParts(a: string[], b: string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

/** `cuts[i]`, once known, tells whether a group may end after `parts[i]`. */
function glue(open: string, parts: Text[], close: string, path: string, cuts: Array<boolean | undefined> = []): Text {
  let length = 0;
  let plain = true;
  for (const part of parts) {
    if (typeof part === 'string') length += part.length;
    else plain = false;
  }
  if (plain && length < MAX_GROUP) {
    if (parts.length > 16) return open + parts.join(',') + close;
    let text = open;
    for (let i = 0; i < parts.length; i += 1) text += i ? ',' + parts[i] : parts[i];
    return text + close;
  }
  const before = groupsByPath.get(path);
  const after = new Map<string, Group>();
  const out = new Joiner();
  out.add(open);
  let start = 0;
  const closeGroup = (end: number) => {
    if (end <= start) return;
    const slice = parts.slice(start, end) as string[];
    const first = start === 0;
    const old = before?.get(slice[0]);
    const group = old && old.first === first && sameParts(old.parts, slice) ? old : { parts: slice, first, text: (first ? '' : ',') + slice.join(',') };
    after.set(slice[0], group);
    out.add(group.text);
    start = end;
  };
  let size = 0;
  for (let i = 0; i < parts.length; i += 1) {
    const part = parts[i];
    if (typeof part !== 'string') {
      // A member in pieces keeps them: it stands between groups.
      closeGroup(i);
      if (i) out.add(',');
      out.add(part);
      start = i + 1;
      size = 0;
      continue;
    }
    size += part.length + 1;
    if (size >= MAX_GROUP || (size >= MIN_PIECE && (cuts[i] ??= cutsAfter(part)))) {
      closeGroup(i + 1);
      size = 0;
    }
  }
  closeGroup(parts.length);
  out.add(close);
  groupsByPath.set(path, after);
  return out.done();
}

// Persisted records are written whole on each change, and the stores never change their values
// in place, so the text of an unchanged object is reused from last time.
const textCache = new WeakMap<object, Text>();
// `"key":text` of an object under its key; an item is always stored under its own id, so the
// pair is worth keeping too.
const memberCache = new WeakMap<object, { key: string; text: Text }>();

function prefixed(prefix: string, text: Text): Text {
  if (typeof text === 'string') return prefix + text;
  const out = new Joiner();
  out.add(prefix);
  out.add(text);
  return out.done();
}

function memberText(key: string, child: unknown, depth: number, path: string): Text | undefined {
  if (child !== null && typeof child === 'object') {
    const hit = memberCache.get(child);
    if (hit && hit.key === key) return hit.text;
    const inner = stringifyCached(child, depth, `${path}/${key}`);
    if (inner === undefined) return undefined;
    const text = prefixed(JSON.stringify(key) + ':', inner);
    memberCache.set(child, { key, text });
    return text;
  }
  const inner = stringifyCached(child, depth, path);
  return inner === undefined ? undefined : JSON.stringify(key) + ':' + inner;
}

// The members of the last text of each long object, by its place in the record: a member
// that is the same value under the same key at the same index keeps its text and its cut.
interface Members {
  keys: string[];
  values: unknown[];
  parts: Array<Text | undefined>;
  cuts: Array<boolean | undefined>;
}
const membersByPath = new Map<string, Members>();
const LONG_OBJECT = 64;

function objectText(value: Record<string, unknown>, depth: number, path: string): Text {
  const keys = Object.keys(value);
  if (keys.length <= LONG_OBJECT) {
    const parts: Text[] = [];
    for (const key of keys) {
      const part = memberText(key, value[key], depth, path);
      if (part !== undefined) parts.push(part);
    }
    return glue('{', parts, '}', path);
  }
  const before = membersByPath.get(path);
  const now: Members = { keys, values: new Array(keys.length), parts: new Array(keys.length), cuts: new Array(keys.length) };
  const parts: Text[] = [];
  const cuts: Array<boolean | undefined> = [];
  for (let i = 0; i < keys.length; i += 1) {
    const key = keys[i];
    const child = value[key];
    const same = before !== undefined && before.keys[i] === key && before.values[i] === child;
    const part = same ? before.parts[i] : memberText(key, child, depth, path);
    now.values[i] = child;
    now.parts[i] = part;
    if (part === undefined) continue;
    // Shared with `now`: the cuts glue works out are kept for the next text.
    if (same) now.cuts[i] = before.cuts[i];
    parts.push(part);
    cuts.push(now.cuts[i]);
  }
  const text = glue('{', parts, '}', path, cuts);
  for (let i = 0, k = 0; i < keys.length; i += 1) if (now.parts[i] !== undefined) now.cuts[i] = cuts[k++];
  membersByPath.set(path, now);
  return text;
}

function stringifyCached(value: unknown, depth: number, path: string): Text | undefined {
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  const hit = textCache.get(value);
  if (hit !== undefined) return hit;
  let text: Text;
  if (depth <= 0 || typeof (value as { toJSON?: unknown }).toJSON === 'function') {
    text = JSON.stringify(value);
  } else if (Array.isArray(value)) {
    text = glue('[', value.map((v) => stringifyCached(v, depth - 1, path) ?? 'null'), ']', path);
  } else {
    text = objectText(value as Record<string, unknown>, depth - 1, path);
  }
  textCache.set(value, text);
  return text;
}

/**
 * The text of JSON.stringify(record) for plain JSON data, in pieces, reusing the text of
 * unchanged objects down to `depth`. `name` tells the records apart (their long objects are
 * laid out by their place in the record).
 */
export function stringifyRecord(record: StorageValue<unknown>, depth: number, name = ''): RecordText {
  const out = new Joiner();
  out.add('{"state":');
  out.add(stringifyCached(record.state, depth, name) ?? '{}');
  out.add(',"version":' + JSON.stringify(record.version ?? 0) + '}');
  const text = out.done();
  return new RecordText(typeof text === 'string' ? [text] : text.list);
}
