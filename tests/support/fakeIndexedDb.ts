// An IndexedDB in memory with the calls the records vault makes: databases with versions and
// object stores of out-of-line keys (numbers, strings, arrays of them); put, delete, get,
// getAll, getAllKeys. Requests answer in tasks of their own; a transaction stays open while
// requests are pending (so an answer may make more) and then commits, applying its writes at
// once. `stopAfter(k)` ends the page after k more committed steps: later transactions never
// commit nor answer, as when the process is gone.
type Key = number | string | Key[];

function compare(a: Key, b: Key): number {
  const rank = (k: Key) => (typeof k === 'number' ? 0 : typeof k === 'string' ? 1 : 2);
  if (rank(a) !== rank(b)) return rank(a) - rank(b);
  if (Array.isArray(a) && Array.isArray(b)) {
    for (let i = 0; i < Math.min(a.length, b.length); i += 1) {
      const c = compare(a[i], b[i]);
      if (c) return c;
    }
    return a.length - b.length;
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

type Store = Map<string, { key: Key; value: unknown }>;
interface Database {
  version: number;
  stores: Map<string, Store>;
}

/** Steps of a page shared by its storages: committed transactions, and what counts as one elsewhere. */
export class Steps {
  private left = Infinity;
  private ended?: () => void;
  /** Resolves when the page has ended. */
  readonly end = new Promise<void>((resolve) => (this.ended = resolve));

  stopAfter(k: number): void {
    this.left = k;
    if (k <= 0) this.ended!();
  }

  get stopped(): boolean {
    return this.left <= 0;
  }

  /** Takes one step; answers false when the page has ended before it. */
  take(): boolean {
    if (this.left <= 0) return false;
    this.left -= 1;
    if (this.left <= 0) this.ended!();
    return true;
  }
}

class Request<T = unknown> {
  result!: T;
  error: unknown = null;
  onsuccess: (() => void) | null = null;
  onerror: (() => void) | null = null;
}

class ObjectStore {
  constructor(
    private readonly store: Store,
    private readonly tx: Transaction,
  ) {}
  private read<T>(fn: () => T): Request<T> {
    return this.tx.request(fn);
  }
  private sorted() {
    return [...this.store.values()].sort((a, b) => compare(a.key, b.key));
  }
  get(key: Key) {
    return this.read(() => structuredClone(this.store.get(JSON.stringify(key))?.value));
  }
  getAll() {
    return this.read(() => this.sorted().map((e) => structuredClone(e.value)));
  }
  getAllKeys() {
    return this.read(() => this.sorted().map((e) => e.key));
  }
  put(value: unknown, key: Key) {
    const copy = structuredClone(value);
    this.tx.writes.push(() => this.store.set(JSON.stringify(key), { key, value: copy }));
    return this.read(() => key);
  }
  delete(key: Key) {
    this.tx.writes.push(() => this.store.delete(JSON.stringify(key)));
    return this.read(() => undefined);
  }
}

class Transaction {
  writes: Array<() => void> = [];
  error: unknown = null;
  oncomplete: (() => void) | null = null;
  onabort: (() => void) | null = null;
  onerror: (() => void) | null = null;
  private pending = 0;
  private finished = false;
  constructor(
    private readonly db: Database,
    names: string[],
    private readonly mode: IDBTransactionMode,
    private readonly steps: Steps,
  ) {
    for (const name of names)
      if (!db.stores.has(name)) throw new DOMException(`no object store ${name}`, 'NotFoundError');
    this.settle();
  }
  request<T>(fn: () => T): Request<T> {
    if (this.finished) throw new DOMException('the transaction has finished', 'TransactionInactiveError');
    const request = new Request<T>();
    this.pending += 1;
    setTimeout(() => {
      request.result = fn();
      request.onsuccess?.();
      this.pending -= 1;
      this.settle();
    }, 0);
    return request;
  }
  /** Commits once a task has passed with no request pending. */
  private settle() {
    setTimeout(() => {
      if (this.pending || this.finished) return;
      this.finished = true;
      if (this.mode === 'readwrite' && !this.steps.take()) return;
      for (const write of this.writes) write();
      this.oncomplete?.();
    }, 0);
  }
  objectStore(name: string) {
    return new ObjectStore(this.db.stores.get(name)!, this);
  }
}

class Connection {
  constructor(
    private readonly db: Database,
    private readonly steps: Steps,
  ) {}
  get objectStoreNames() {
    return { contains: (name: string) => this.db.stores.has(name) };
  }
  createObjectStore(name: string) {
    this.db.stores.set(name, new Map());
  }
  transaction(names: string | string[], mode: IDBTransactionMode = 'readonly') {
    return new Transaction(this.db, typeof names === 'string' ? [names] : names, mode, this.steps);
  }
}

/** The databases of one origin; each page opens them through `factory(steps)`. */
export class FakeIndexedDb {
  readonly databases = new Map<string, Database>();

  factory(steps = new Steps()): IDBFactory {
    const open = (name: string, version = 1) => {
      const request = new Request<Connection>() as Request<Connection> & {
        onupgradeneeded: (() => void) | null;
      };
      request.onupgradeneeded = null;
      setTimeout(() => {
        const db = this.databases.get(name) ?? { version: 0, stores: new Map() };
        if (version < db.version) {
          request.error = new DOMException('version is lower', 'VersionError');
          request.onerror?.();
          return;
        }
        this.databases.set(name, db);
        request.result = new Connection(db, steps);
        if (version > db.version) {
          db.version = version;
          request.onupgradeneeded?.();
        }
        request.onsuccess?.();
      }, 0);
      return request;
    };
    return { open } as unknown as IDBFactory;
  }

  /** Every value of a store, by its key's JSON. */
  dump(database: string, store: string): Record<string, unknown> {
    const s = this.databases.get(database)?.stores.get(store);
    return Object.fromEntries([...(s ?? new Map()).entries()].map(([k, e]) => [k, e.value]));
  }
}
