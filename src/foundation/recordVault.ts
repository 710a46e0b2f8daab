import { piecesOf, type RecordValue } from './recordText';

/**
 * Where the records that local storage cannot hold are kept: the web view's IndexedDB. A record
 * is a list of pieces whose concatenation is its text; a write puts only the pieces the vault
 * does not hold yet and drops those no longer used, all in one transaction. Only the storage
 * adapter (storage.ts) uses it.
 */
export interface RecordVault {
  /** Every record it holds. */
  readAll(): Promise<Map<string, string>>;
  read(key: string): Promise<string | null>;
  /**
   * Resolves once the write has committed, with its own time on the page (`put`, from
   * performance.now()) and the characters it put.
   */
  write(key: string, value: RecordValue): Promise<VaultWrite>;
  remove(key: string): Promise<void>;
}

const DATABASE = 'tovemark-records';
const VERSION = 2;
/** Version 1: whole texts by key (still read; a write or removal of the key clears it). */
const TEXTS = 'records';
/** A record's list of piece ids, by key. */
const HEADS = 'heads';
/** The pieces, by [key, id]. */
const PIECES = 'pieces';

interface VaultWrite {
  put: { start: number; duration: number };
  written: number;
}

interface Head {
  pieces: number[];
}

function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function committed(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error ?? new Error('the records transaction was aborted'));
    tx.onerror = () => reject(tx.error);
  });
}

function isHead(value: unknown): value is Head {
  return (
    typeof value === 'object' &&
    value !== null &&
    Array.isArray((value as Head).pieces) &&
    (value as Head).pieces.every((id) => Number.isInteger(id))
  );
}

/** What the vault holds of one record: its pieces' ids by text, every id stored, the next free id. */
interface Known {
  ids: Map<string, number>;
  stored: Set<number>;
  next: number;
}

/** A record's text from its head and its pieces; null when a piece is missing. */
function assemble(head: Head, pieces: Map<number, string>): string | null {
  const texts: string[] = [];
  for (const id of head.pieces) {
    const text = pieces.get(id);
    if (text === undefined) return null;
    texts.push(text);
  }
  return texts.join('');
}

function knownOf(head: Head | undefined, pieces: Map<number, string>): Known {
  const known: Known = { ids: new Map(), stored: new Set(pieces.keys()), next: 0 };
  for (const id of pieces.keys()) known.next = Math.max(known.next, id + 1);
  for (const id of head?.pieces ?? []) {
    const text = pieces.get(id);
    if (text !== undefined && !known.ids.has(text)) known.ids.set(text, id);
  }
  return known;
}

function vaultOver(db: IDBDatabase): RecordVault {
  const known = new Map<string, Known>();

  /** The head of `key` with its pieces by id, and its version-1 text. */
  const readRecord = async (key: string) => {
    const tx = db.transaction([HEADS, PIECES, TEXTS], 'readonly');
    const [stored, whole] = await Promise.all([
      done(tx.objectStore(HEADS).get(key)),
      done(tx.objectStore(TEXTS).get(key)),
    ]);
    const head = isHead(stored) ? stored : undefined;
    const ids = [...new Set(head?.pieces ?? [])];
    const texts = await Promise.all(ids.map((id) => done(tx.objectStore(PIECES).get([key, id]))));
    const byId = new Map<number, string>();
    ids.forEach((id, i) => {
      if (typeof texts[i] === 'string') byId.set(id, texts[i] as string);
    });
    return { head, byId, whole: typeof whole === 'string' ? whole : null };
  };

  const knownFor = async (key: string): Promise<Known> => {
    const hit = known.get(key);
    if (hit) return hit;
    const { head, byId } = await readRecord(key);
    const found = knownOf(head, byId);
    known.set(key, found);
    return found;
  };

  return {
    async readAll() {
      const tx = db.transaction([HEADS, PIECES, TEXTS], 'readonly');
      const [headKeys, heads, pieceKeys, pieces, textKeys, texts] = await Promise.all([
        done(tx.objectStore(HEADS).getAllKeys()),
        done(tx.objectStore(HEADS).getAll()),
        done(tx.objectStore(PIECES).getAllKeys()),
        done(tx.objectStore(PIECES).getAll()),
        done(tx.objectStore(TEXTS).getAllKeys()),
        done(tx.objectStore(TEXTS).getAll()),
      ]);
      const all = new Map<string, string>();
      textKeys.forEach((key, i) => {
        if (typeof key === 'string' && typeof texts[i] === 'string') all.set(key, texts[i] as string);
      });
      const byRecord = new Map<string, Map<number, string>>();
      pieceKeys.forEach((k, i) => {
        const [key, id] = k as [string, number];
        if (typeof pieces[i] !== 'string') return;
        let map = byRecord.get(key);
        if (!map) byRecord.set(key, (map = new Map()));
        map.set(id, pieces[i] as string);
      });
      headKeys.forEach((key, i) => {
        const head = heads[i];
        if (typeof key !== 'string' || !isHead(head)) return;
        const byId = byRecord.get(key) ?? new Map<number, string>();
        const text = assemble(head, byId);
        // A head is only written with its pieces: a record without them is not there.
        if (text !== null) all.set(key, text);
        known.set(key, knownOf(head, byId));
      });
      return all;
    },

    async read(key) {
      const { head, byId, whole } = await readRecord(key);
      return head ? assemble(head, byId) : whole;
    },

    async write(key, value) {
      const before = await knownFor(key);
      const start = performance.now();
      let written = 0;
      const tx = db.transaction([HEADS, PIECES, TEXTS], 'readwrite');
      const pieces = tx.objectStore(PIECES);
      const after: Known = { ids: new Map(), stored: new Set(), next: before.next };
      const order: number[] = [];
      for (const text of piecesOf(value)) {
        let id = after.ids.get(text) ?? before.ids.get(text);
        if (id === undefined) {
          id = after.next;
          after.next += 1;
          pieces.put(text, [key, id]);
          written += text.length;
        }
        after.ids.set(text, id);
        after.stored.add(id);
        order.push(id);
      }
      for (const id of before.stored) if (!after.stored.has(id)) pieces.delete([key, id]);
      tx.objectStore(HEADS).put({ pieces: order } satisfies Head, key);
      tx.objectStore(TEXTS).delete(key);
      // Ids are never used twice, also when this transaction fails.
      before.next = after.next;
      const put = { start, duration: performance.now() - start };
      await committed(tx);
      known.set(key, after);
      return { put, written };
    },

    async remove(key) {
      const before = await knownFor(key);
      const tx = db.transaction([HEADS, PIECES, TEXTS], 'readwrite');
      tx.objectStore(HEADS).delete(key);
      for (const id of before.stored) tx.objectStore(PIECES).delete([key, id]);
      tx.objectStore(TEXTS).delete(key);
      await committed(tx);
      known.set(key, { ids: new Map(), stored: new Set(), next: before.next });
    },
  };
}

/** Opens the vault of this origin; nothing where the web view offers no IndexedDB. */
export function openRecordVault(
  factory: IDBFactory | undefined = globalThis.indexedDB,
): Promise<RecordVault | null> {
  if (!factory) return Promise.resolve(null);
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(DATABASE, VERSION);
    } catch (e) {
      reject(e);
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      for (const name of [TEXTS, HEADS, PIECES])
        if (!db.objectStoreNames.contains(name)) db.createObjectStore(name);
    };
    request.onsuccess = () => resolve(vaultOver(request.result));
    request.onerror = () => reject(request.error);
  });
}
