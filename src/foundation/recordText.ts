import type { StorageValue } from 'zustand/middleware';
import { ItemMap } from './itemMap';
import { appendedTo, isSettled } from './lastList';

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

  // Concatenated rather than joined: the engine links the pieces without copying them, and
  // the storage that takes the text makes the one flat copy.
  toString(): string {
    let text = '';
    for (const piece of this.pieces) text += piece;
    return text;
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
function glue(
  open: string,
  parts: Text[],
  close: string,
  path: string,
  cuts: Array<boolean | undefined> = [],
): Text {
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
    const group =
      old && old.first === first && sameParts(old.parts, slice)
        ? old
        : { parts: slice, first, text: (first ? '' : ',') + slice.join(',') };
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

// The members and groups of the last text of each long array, by its place in the record: an
// array that starts with the same members as the last one there (an id list that grew at its
// end) keeps their texts and the groups before the last, and cuts only from there on.
interface ArrayLayout {
  values: unknown[];
  parts: string[];
  /** The characters of `parts`. */
  length: number;
  groups: Array<{ start: number; text: string }>;
}
const arrayLayoutsByPath = new Map<string, ArrayLayout>();

function longArrayText(value: unknown[], depth: number, path: string): Text {
  const before = arrayLayoutsByPath.get(path);
  arrayLayoutsByPath.delete(path);
  let kept = 0;
  if (before && appendedTo(before.values, value)) {
    // Noted as grown from the last one: its members are not looked at again.
    kept = before.values.length;
  } else if (before && value.length >= before.values.length) {
    while (kept < before.values.length && before.values[kept] === value[kept]) kept += 1;
    if (kept < before.values.length) kept = 0;
  }
  // The last layout's parts are taken over (it is no longer kept).
  const parts: Text[] = kept ? before!.parts : [];
  let length = kept ? before!.length : 0;
  let plain = true;
  for (let i = kept; i < value.length; i += 1) {
    const part = stringifyCached(value[i], depth - 1, path) ?? 'null';
    textWork.elementsSerialised += 1;
    if (typeof part !== 'string') plain = false;
    parts.push(part);
  }
  if (!plain) return glue('[', parts, ']', path);
  const strings = parts as string[];
  // The groups before the last stay: the last one was ended by the array's end.
  const groups = kept && before!.groups.length ? before!.groups.slice(0, -1) : [];
  let start = groups.length ? before!.groups[groups.length].start : 0;
  for (let i = kept; i < strings.length; i += 1) length += strings[i].length;
  // A settled list is never changed: it is kept as it is, and the next one may be noted as grown from it.
  const values = isSettled(value) ? value : value.slice();
  arrayLayoutsByPath.set(path, { values, parts: strings, length, groups });
  if (length < MAX_GROUP) return '[' + strings.join(',') + ']';
  let size = 0;
  const closeGroup = (end: number) => {
    if (end <= start) return;
    groups.push({ start, text: (start ? ',' : '') + strings.slice(start, end).join(',') });
    textWork.groupsJoined += 1;
    start = end;
  };
  for (let i = start; i < strings.length; i += 1) {
    size += strings[i].length + 1;
    if (size >= MAX_GROUP || (size >= MIN_PIECE && cutsAfter(strings[i]))) {
      closeGroup(i + 1);
      size = 0;
    }
  }
  closeGroup(strings.length);
  const out = new Joiner();
  out.add('[');
  for (const group of groups) out.add(group.text);
  out.add(']');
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

// The layout of the last text of each long object, by its place in the record. A member that
// is the same value under the same key at the same index keeps its text and its cut without
// being serialised again; a group whose members all stayed (and whose start did) keeps its
// text without being compared again. Members that moved are found again by their groups'
// first member, as in `glue`.
interface Layout {
  /** The object laid out. */
  object: object;
  keys: string[];
  values: unknown[];
  parts: Array<Text | undefined>;
  cuts: Array<boolean | undefined>;
  /** Groups by the index of their first member. */
  groups: Map<number, LaidGroup>;
  /** The same groups by their first member's text. */
  byFirst: Map<string, LaidGroup>;
  /** The groups in order, when every member is in one (no member in pieces nor left out). */
  order?: LaidGroup[];
  /** Index of each key, made when first needed. */
  index?: Map<string, number>;
}
interface LaidGroup extends Group {
  start: number;
  end: number;
}

// Maps made from another by setting members (`withMembers`): their base and the keys set.
const derived = new WeakMap<object, { base: object; keys: readonly string[] }>();
const INDEX_KEY = /^(0|[1-9][0-9]*)$/;

/**
 * `{ ...base, ...changes }`, noted as made from `base`: the text of the new map then costs what
 * changed, its other members not being looked at again.
 */
export function withMembers<T>(base: Record<string, T>, changes: Record<string, T>): Record<string, T> {
  const next = { ...base, ...changes };
  derived.set(next, { base, keys: Object.keys(changes) });
  return next;
}
const layoutsByPath = new Map<string, Layout>();
const LONG_OBJECT = 64;

/** Counts of the work of the long objects' texts, for the tests. */
export const textWork = {
  membersSerialised: 0,
  /** Elements of long arrays. */
  elementsSerialised: 0,
  groupsJoined: 0,
  membersLookedAt: 0,
  membersWarmedLookedAt: 0,
};

/** Cuts `parts[start..]` into groups until one starts where an old group did; answers the end. */
function laidGroup(layout: Layout, start: number, end: number): LaidGroup {
  const parts = layout.parts.slice(start, end) as string[];
  textWork.groupsJoined += 1;
  return { parts, first: start === 0, text: (start ? ',' : '') + parts.join(','), start, end };
}

/**
 * The text of a map made by `withMembers` from the one laid out last at its place: the members
 * set are serialised, the groups around them cut again until the cuts meet the old ones, and
 * the other groups kept. The groups are the same as a full pass would cut. Undefined when the
 * map cannot be laid out so (a member left out or in pieces, or keys that JSON puts first).
 */
function derivedText(
  value: Record<string, unknown>,
  before: Layout,
  keys: readonly string[],
  depth: number,
  path: string,
): Text | undefined {
  const old = before.order;
  if (!old) return undefined;
  const index = (before.index ??= new Map(before.keys.map((k, i) => [k, i])));
  const set: Array<{ at: number; key: string; child: unknown; part: string }> = [];
  let n = before.keys.length;
  textWork.membersLookedAt += keys.length;
  for (const key of keys) {
    if (INDEX_KEY.test(key)) return undefined;
    const child = value[key];
    const at = index.get(key) ?? n++;
    if (at < before.keys.length && before.values[at] === child) continue;
    const part = memberText(key, child, depth, path);
    textWork.membersSerialised += 1;
    if (typeof part !== 'string') return undefined;
    set.push({ at, key, child, part });
  }
  const oldN = before.keys.length;
  for (const { at, key, child, part } of set) {
    if (at >= oldN && !index.has(key)) {
      index.set(key, before.keys.length);
      before.keys.push(key);
      before.values.push(child);
      before.parts.push(part);
      before.cuts.push(undefined);
    } else {
      before.values[at] = child;
      before.parts[at] = part;
      before.cuts[at] = undefined;
    }
  }
  const changed = [...new Set(set.map((s) => s.at))].sort((a, b) => a - b);
  const parts = before.parts as string[];
  const cuts = before.cuts;
  n = parts.length;
  const order: LaidGroup[] = [];
  let k = 0;
  let c = 0;
  while (c < changed.length) {
    const target = changed[c];
    // Old groups wholly before the change stay (the last one, ended by the end, takes what is added).
    while (k < old.length && old[k].end <= target && old[k].end < oldN) order.push(old[k++]);
    let start = k < old.length ? old[k].start : old.length ? old[old.length - 1].end : 0;
    let size = 0;
    for (let i = start; i < n; i += 1) {
      size += parts[i].length + 1;
      if (!(size >= MAX_GROUP || (size >= MIN_PIECE && (cuts[i] ??= cutsAfter(parts[i]))))) continue;
      order.push(laidGroup(before, start, i + 1));
      start = i + 1;
      size = 0;
      while (c < changed.length && changed[c] < start) c += 1;
      while (k < old.length && old[k].start < start) k += 1;
      // Met an old cut: what follows is laid out as before up to the next change.
      if (k < old.length && old[k].start === start && old[k].end < oldN) break;
    }
    if (start < n && (k >= old.length || old[k].start !== start || old[k].end >= oldN)) {
      order.push(laidGroup(before, start, n));
      c = changed.length;
      k = old.length;
    }
  }
  while (k < old.length) order.push(old[k++]);
  const out = new Joiner();
  out.add('{');
  before.groups = new Map();
  before.byFirst = new Map();
  for (const group of order) {
    before.groups.set(group.start, group);
    before.byFirst.set(group.parts[0], group);
    out.add(group.text);
  }
  out.add('}');
  before.order = order;
  before.object = value;
  return out.done();
}

/** Most maps made one from another between two writes of a record that are followed back. */
const MAX_DERIVED = 1024;

/**
 * The keys set, first set first, in the maps made with `withMembers` since the first map on the
 * way back from `value` that `isBase` takes, and that map; undefined when `value` was not made so
 * from such a map.
 */
function keysSetSince(
  value: object,
  isBase: (map: object) => boolean,
): { base: object; keys: string[] } | undefined {
  const links: Array<readonly string[]> = [];
  let at = value;
  while (!isBase(at)) {
    const made = derived.get(at);
    if (!made || links.length >= MAX_DERIVED) return undefined;
    links.push(made.keys);
    at = made.base;
  }
  if (!links.length) return undefined;
  const keys = new Set<string>();
  for (let i = links.length - 1; i >= 0; i -= 1) for (const key of links[i]) keys.add(key);
  return { base: at, keys: [...keys] };
}

function longObjectText(value: Record<string, unknown>, keys: string[], depth: number, path: string): Text {
  const before = layoutsByPath.get(path);
  const n = keys.length;
  textWork.membersLookedAt += n;
  const now: Layout = {
    object: value,
    keys,
    values: new Array(n),
    parts: new Array(n),
    cuts: new Array(n),
    groups: new Map(),
    byFirst: new Map(),
    order: [],
  };
  const out = new Joiner();
  out.add('{');
  // The open group starts at member `start` (-1: none open); `lastNew` is the last member that
  // did not keep its text; `written` tells whether a member was written before the open group.
  let start = -1;
  let size = 0;
  let lastNew = -1;
  let written = false;
  const closeGroup = (end: number) => {
    if (start < 0) return;
    const first = !written;
    const kept = lastNew < start ? before?.groups.get(start) : undefined;
    let group: LaidGroup;
    if (kept && kept.end === end && kept.first === first) {
      group = kept;
    } else {
      const slice: string[] = [];
      for (let i = start; i < end; i += 1) if (now.parts[i] !== undefined) slice.push(now.parts[i] as string);
      const old = before?.byFirst.get(slice[0]);
      const same = old && old.first === first && sameParts(old.parts, slice);
      if (!same) textWork.groupsJoined += 1;
      group = {
        parts: same ? old.parts : slice,
        first,
        text: same ? old.text : (first ? '' : ',') + slice.join(','),
        start,
        end,
      };
    }
    if (group.start !== start) group = { ...group, start, end };
    now.order?.push(group);
    now.groups.set(start, group);
    now.byFirst.set(group.parts[0], group);
    out.add(group.text);
    written = true;
    start = -1;
    size = 0;
  };
  for (let i = 0; i < n; i += 1) {
    const key = keys[i];
    const child = value[key];
    const same = before !== undefined && before.keys[i] === key && before.values[i] === child;
    let part: Text | undefined;
    if (same) {
      part = before.parts[i];
      now.cuts[i] = before.cuts[i];
    } else {
      part = memberText(key, child, depth, path);
      textWork.membersSerialised += 1;
      lastNew = i;
    }
    now.values[i] = child;
    now.parts[i] = part;
    if (typeof part !== 'string') now.order = undefined;
    if (part === undefined) continue;
    if (typeof part !== 'string') {
      // A member in pieces keeps them: it stands between groups.
      closeGroup(i);
      if (written) out.add(',');
      out.add(part);
      written = true;
      continue;
    }
    if (start < 0) start = i;
    size += part.length + 1;
    if (size >= MAX_GROUP || (size >= MIN_PIECE && (now.cuts[i] ??= cutsAfter(part)))) closeGroup(i + 1);
  }
  closeGroup(n);
  out.add('}');
  layoutsByPath.set(path, now);
  return out.done();
}

function objectText(value: Record<string, unknown>, depth: number, path: string): Text {
  const before = layoutsByPath.get(path);
  const set = before && keysSetSince(value, (map) => map === before.object);
  if (set) {
    const text = derivedText(value, before, set.keys, depth, path);
    if (text !== undefined) return text;
  }
  const keys = Object.keys(value);
  if (keys.length > LONG_OBJECT) return longObjectText(value, keys, depth, path);
  const parts: Text[] = [];
  for (const key of keys) {
    const part = memberText(key, value[key], depth, path);
    if (part !== undefined) parts.push(part);
  }
  return glue('{', parts, '}', path);
}

// An item of an item map is replaced whole when it changes: its text is made in one go, and
// the texts of its parts are not kept.
const ITEM_DEPTH = 0;

/** The members of one chunk of an item map, joined (without the braces), kept while the chunk lives. */
const chunkTexts = new WeakMap<object, string>();

function chunkText(chunk: Readonly<Record<string, unknown>>, depth: number, path: string): string {
  let text = chunkTexts.get(chunk);
  if (text !== undefined) return text;
  const members: string[] = [];
  for (const key in chunk) {
    if (!Object.prototype.hasOwnProperty.call(chunk, key)) continue;
    const child = chunk[key];
    textWork.membersLookedAt += 1;
    const hit = child !== null && typeof child === 'object' ? memberCache.get(child) : undefined;
    let part: Text | undefined;
    if (hit && hit.key === key) part = hit.text;
    else {
      part = memberText(key, child, depth, path);
      textWork.membersSerialised += 1;
    }
    if (part === undefined) continue;
    members.push(typeof part === 'string' ? part : part.list.join(''));
  }
  // Joined, not concatenated: a flat text, which every later write of the record reuses as it is
  // instead of walking a member's worth of links in it each time.
  text = members.join(',');
  chunkTexts.set(chunk, text);
  return text;
}

/** An item map's text: its chunks' texts, each a piece once long, so a write costs the chunks that changed. */
function itemMapText(map: ItemMap<unknown>, depth: number, path: string): Text {
  const out = new Joiner();
  out.add('{');
  let first = true;
  for (const chunk of map.chunks()) {
    const text = chunkText(chunk, depth, path);
    if (!text) continue;
    if (!first) out.add(',');
    out.add(text);
    first = false;
  }
  out.add('}');
  return out.done();
}

function stringifyCached(value: unknown, depth: number, path: string): Text | undefined {
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  const hit = textCache.get(value);
  if (hit !== undefined) return hit;
  let text: Text;
  if (value instanceof ItemMap && depth > 0 && !value.indexKeys) {
    text = itemMapText(value, ITEM_DEPTH, path);
  } else if (depth <= 0 || typeof (value as { toJSON?: unknown }).toJSON === 'function') {
    text = JSON.stringify(value);
  } else if (Array.isArray(value) && value.length > LONG_OBJECT) {
    text = longArrayText(value, depth, path);
  } else if (Array.isArray(value)) {
    text = glue(
      '[',
      value.map((v) => stringifyCached(v, depth - 1, path) ?? 'null'),
      ']',
      path,
    );
  } else {
    text = objectText(value as Record<string, unknown>, depth - 1, path);
    // Laid out: the maps it was made from need not be followed back, nor kept.
    derived.delete(value);
  }
  textCache.set(value, text);
  return text;
}

/** Whether the current turn of `warmRecord` has serialised a member yet (each turn does one at least). */
let warmedOne = false;

/** How far the turns got in a long object: its members `keys[at..]` are still to be looked at. */
interface WarmCursor {
  keys: readonly string[];
  at: number;
}
const warmCursors = new WeakMap<object, WarmCursor>();

/**
 * Where the turns go on in a long object (undefined: the object is not long): where they stopped
 * in it, or, for a map made with `withMembers` from one they looked at, what was left of that one
 * and the keys set since; a turn does not look again at the members the earlier ones passed.
 */
function warmCursor(object: Record<string, unknown>): WarmCursor | undefined {
  let cursor = warmCursors.get(object);
  if (cursor) return cursor;
  const set = keysSetSince(object, (map) => warmCursors.has(map));
  if (set) {
    const from = warmCursors.get(set.base)!;
    cursor = { keys: [...from.keys.slice(from.at), ...set.keys], at: 0 };
  } else {
    const keys = Object.keys(object);
    if (keys.length <= LONG_OBJECT) return undefined;
    cursor = { keys, at: 0 };
  }
  warmCursors.set(object, cursor);
  return cursor;
}

function warm(value: unknown, depth: number, path: string, deadline: number): boolean {
  if (value === null || typeof value !== 'object' || depth <= 0 || textCache.has(value)) return true;
  if (Array.isArray(value)) {
    // Of a long array grown from the one last laid out there, only the members it adds.
    const layout = value.length > LONG_OBJECT ? arrayLayoutsByPath.get(path) : undefined;
    const added = layout && appendedTo(layout.values, value);
    for (const v of added ?? value)
      if (v !== null && typeof v === 'object' && !warm(v, depth - 1, path, deadline)) return false;
    return true;
  }
  if (value instanceof ItemMap) {
    if (value.indexKeys) return true;
    // A short map is serialised at once, as a short object is.
    const inTurns = value.size > LONG_OBJECT;
    for (const chunk of value.chunks()) {
      if (chunkTexts.has(chunk)) continue;
      for (const key in chunk) {
        const child = chunk[key];
        textWork.membersWarmedLookedAt += 1;
        if (child === null || typeof child !== 'object') continue;
        const hit = memberCache.get(child);
        if (hit && hit.key === key) continue;
        if (inTurns && warmedOne && performance.now() >= deadline) return false;
        memberText(key, child, ITEM_DEPTH, path);
        warmedOne = true;
      }
    }
    return true;
  }
  if (typeof (value as { toJSON?: unknown }).toJSON === 'function') return true;
  const object = value as Record<string, unknown>;
  const cursor = warmCursor(object);
  if (!cursor) {
    for (const key of Object.keys(object))
      if (!warm(object[key], depth - 1, `${path}/${key}`, deadline)) return false;
    return true;
  }
  for (; cursor.at < cursor.keys.length; cursor.at += 1) {
    const key = cursor.keys[cursor.at];
    const child = object[key];
    textWork.membersWarmedLookedAt += 1;
    if (child === null || typeof child !== 'object') continue;
    const hit = memberCache.get(child);
    if (hit && hit.key === key) continue;
    if (warmedOne && performance.now() >= deadline) return false;
    memberText(key, child, depth - 1, path);
    warmedOne = true;
  }
  return true;
}

/**
 * Serialises, until `deadline` (a `performance.now()` time) and one at least, the members of the
 * record's long objects whose text is not kept yet, as `stringifyRecord` with the same
 * arguments would. Done
 * in turns before a record's first write (or its first after a load), the write then costs
 * little more than joining the texts. Answers whether nothing is left to serialise.
 */
export function warmRecord(
  record: StorageValue<unknown>,
  depth: number,
  name: string,
  deadline: number,
): boolean {
  warmedOne = false;
  return warm(record.state, depth, name, deadline);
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
