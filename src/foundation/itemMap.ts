/**
 * Items by id, in the order they were first put (as a plain object keeps its keys), held in
 * chunks of at most `CHUNK` items. A map is never changed: `with` and `without` make a new one
 * that shares every chunk it did not touch, so adding a page of items to a long list costs the
 * page, not the list. Its JSON is the plain object's (`toJSON`); the record texts lay it out by
 * its chunks.
 */
const CHUNK = 128;

type Chunk<T> = Readonly<Record<string, T>>;

// Keys that a plain object orders before all others, in ascending number order.
const INDEX_KEY = /^(0|[1-9][0-9]*)$/;
const MAX_INDEX = 2 ** 32 - 2;
const isIndexKey = (key: string) => INDEX_KEY.test(key) && Number(key) <= MAX_INDEX;

const hasOwnKey = (object: object, key: string) => Object.prototype.hasOwnProperty.call(object, key);

/**
 * Which chunk each key was put in, shared by the maps made from one another by adding keys: a
 * key's chunk never changes once noted, and a map reads a key only from a chunk it holds that
 * has the key. Only the map that noted last may note more; another one copies the index first.
 */
interface Index {
  chunkOf: Map<string, number>;
  owner: object | undefined;
}

export class ItemMap<T> {
  /** Whether a key is one a plain object puts first (its JSON is then laid out as a plain object's). */
  readonly indexKeys: boolean;

  private constructor(
    private readonly parts: readonly Chunk<T>[],
    private readonly index: Index,
    readonly size: number,
    indexKeys: boolean,
  ) {
    this.indexKeys = indexKeys;
    index.owner = this;
  }

  static empty<T>(): ItemMap<T> {
    return new ItemMap<T>([], { chunkOf: new Map(), owner: undefined }, 0, false);
  }

  /** The map of a plain object's own members, in its order. */
  static from<T>(record: Readonly<Record<string, T>> | null | undefined): ItemMap<T> {
    return ItemMap.empty<T>().with(record ?? {});
  }

  /** A plain map or an item map as an item map (the same one if it is one already). */
  static of<T>(map: ItemMap<T> | Readonly<Record<string, T>> | null | undefined): ItemMap<T> {
    return map instanceof ItemMap ? map : ItemMap.from(map);
  }

  get(key: string): T | undefined {
    const at = this.index.chunkOf.get(key);
    if (at === undefined || at >= this.parts.length) return undefined;
    const chunk = this.parts[at];
    return hasOwnKey(chunk, key) ? chunk[key] : undefined;
  }

  has(key: string): boolean {
    const at = this.index.chunkOf.get(key);
    return at !== undefined && at < this.parts.length && hasOwnKey(this.parts[at], key);
  }

  /** The keys in order. */
  keys(): string[] {
    const out: string[] = [];
    for (const chunk of this.parts) for (const key in chunk) if (hasOwnKey(chunk, key)) out.push(key);
    return out;
  }

  /** The chunks in order, for the record texts: their members joined are the map's. */
  chunks(): readonly Chunk<T>[] {
    return this.parts;
  }

  /**
   * The map with `changes` laid over it, as `{ ...this, ...changes }` would be: a key it holds
   * keeps its place, a new one goes at the end. Only the chunks that change are copied.
   */
  with(changes: Readonly<Record<string, T>>): ItemMap<T> {
    const parts = this.parts.slice();
    let index = this.index;
    let size = this.size;
    let indexKeys = this.indexKeys;
    const copied = new Set<number>();
    const writable = (at: number): Record<string, T> => {
      if (copied.has(at)) return parts[at] as Record<string, T>;
      copied.add(at);
      const copy: Record<string, T> = {};
      const chunk = parts[at];
      if (chunk) for (const key in chunk) if (hasOwnKey(chunk, key)) copy[key] = chunk[key];
      parts[at] = copy;
      return copy;
    };
    let last = parts.length - 1;
    let lastSize = last >= 0 ? Object.keys(parts[last]).length : CHUNK;
    for (const key in changes) {
      if (!hasOwnKey(changes, key)) continue;
      const value = changes[key];
      const at = index.chunkOf.get(key);
      if (at !== undefined && at < parts.length && hasOwnKey(parts[at], key)) {
        writable(at)[key] = value;
        continue;
      }
      if (at !== undefined || index.owner !== this) {
        // The index is another map's to extend, or notes this key elsewhere: this map gets its own.
        if (index === this.index) index = { chunkOf: new Map(index.chunkOf), owner: undefined };
      }
      if (lastSize >= CHUNK) {
        last = parts.length;
        parts.push({});
        copied.add(last);
        lastSize = 0;
      }
      writable(last)[key] = value;
      index.chunkOf.set(key, last);
      lastSize += 1;
      size += 1;
      if (isIndexKey(key)) indexKeys = true;
    }
    if (!copied.size) return this;
    return new ItemMap(parts, index, size, indexKeys);
  }

  /** The map without `keys`; the others keep their order. */
  without(keys: Iterable<string>): ItemMap<T> {
    const parts = this.parts.slice();
    const copied = new Set<number>();
    let size = this.size;
    for (const key of keys) {
      const at = this.index.chunkOf.get(key);
      if (at === undefined || at >= parts.length || !hasOwnKey(parts[at], key)) continue;
      if (!copied.has(at)) {
        copied.add(at);
        parts[at] = { ...parts[at] };
      }
      delete (parts[at] as Record<string, T>)[key];
      size -= 1;
    }
    if (!copied.size) return this;
    // A key put again later is not in its old chunk: `with` then notes it anew, at the end.
    return new ItemMap(parts, this.index, size, this.indexKeys);
  }

  /** The plain object of the same members, in the order a plain object made so would have. */
  toJSON(): Record<string, T> {
    const out: Record<string, T> = {};
    for (const chunk of this.parts) for (const key in chunk) if (hasOwnKey(chunk, key)) out[key] = chunk[key];
    return out;
  }
}
