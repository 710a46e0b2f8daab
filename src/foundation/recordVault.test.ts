import { describe, expect, it } from 'vitest';
import { FakeIndexedDb, Steps } from '../../tests/support/fakeIndexedDb';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { stringifyRecord, type RecordText } from './recordText';
import { openRecordVault, type RecordVault } from './recordVault';
import { LARGE_RECORD, readRecordVault, recordStorage } from './storage';

const DB = 'tovemark-records';

/** `n` cached items as the Notion data store keeps them, about 400 characters each. */
function itemMap(n: number): Record<string, unknown> {
  const map: Record<string, unknown> = {};
  for (let i = 0; i < n; i += 1) {
    map[`item-${i}`] = {
      id: `item-${i}`,
      properties: {
        Name: { title: [{ plain_text: `Item ${i} `.padEnd(300, '.') }] },
        Done: { checkbox: i % 3 === 0 },
      },
    };
  }
  return map;
}

/** The "notion" record of one list of those items. */
const listOf = (map: Record<string, unknown>) => ({
  state: { databaseItemIdListMap: { db: Object.keys(map) }, databaseItemMap: map },
  version: 0,
});

async function vaultOf(idb: FakeIndexedDb, steps?: Steps): Promise<RecordVault> {
  return (await openRecordVault(idb.factory(steps)))!;
}

describe('the records vault', () => {
  it('keeps a record as pieces: the same text read back, and a write puts only the pieces that changed', async () => {
    const idb = new FakeIndexedDb();
    const vault = await vaultOf(idb);
    const first = listOf(itemMap(3000));
    const before = stringifyRecord(first, 3, 'notion');
    expect((await vault.write('notion', before)).written).toBe(before.length);
    const state = first.state;
    const ticked = {
      ...state.databaseItemMap,
      'item-1500': { id: 'item-1500', properties: { Done: { checkbox: true } } },
    };
    const after = stringifyRecord({ state: { ...state, databaseItemMap: ticked }, version: 0 }, 3, 'notion');
    const { written } = await vault.write('notion', after);
    expect(written).toBeGreaterThan(0);
    expect(written).toBeLessThan(after.length / 10);

    const again = await vaultOf(idb);
    const held = await again.readAll();
    expect(held.get('notion')).toBe(
      JSON.stringify({ state: { ...state, databaseItemMap: ticked }, version: 0 }),
    );
    expect(await again.read('notion')).toBe(held.get('notion'));
    // No piece is left that the record does not use.
    expect(Object.keys(idb.dump(DB, 'pieces')).length).toBe(new Set(after.pieces).size);
    // A page that read it afresh writes the same pieces: nothing is put again.
    const reread = stringifyRecord(JSON.parse(held.get('notion')!), 3, 'notion');
    expect((await again.write('notion', reread)).written).toBe(0);
  });

  it('reads a record of a version-1 database and writes it as pieces from then on', async () => {
    const idb = new FakeIndexedDb();
    const v1 = (await new Promise<IDBDatabase>((resolve) => {
      const open = idb.factory().open(DB, 1);
      open.onupgradeneeded = () => open.result.createObjectStore('records');
      open.onsuccess = () => resolve(open.result);
    })) as IDBDatabase;
    const tx = v1.transaction('records', 'readwrite');
    tx.objectStore('records').put('{"state":{"old":true},"version":0}', 'notion');
    await new Promise((r) => (tx.oncomplete = r));

    const vault = await vaultOf(idb);
    expect((await vault.readAll()).get('notion')).toBe('{"state":{"old":true},"version":0}');
    await vault.write('notion', '{"state":{"new":true},"version":0}');
    expect(idb.dump(DB, 'records')).toEqual({});
    expect(await (await vaultOf(idb)).read('notion')).toBe('{"state":{"new":true},"version":0}');
    await vault.remove('notion');
    expect([idb.dump(DB, 'heads'), idb.dump(DB, 'pieces'), await (await vaultOf(idb)).readAll()]).toEqual([
      {},
      {},
      new Map(),
    ]);
  });
});

/** Local storage whose changes count as steps of the page: none lands once the page has ended. */
function stepped(ls: MemoryStorage, steps: Steps): Storage {
  return {
    get length() {
      return ls.length;
    },
    key: (i) => ls.key(i),
    clear: () => ls.clear(),
    getItem: (k) => ls.getItem(k),
    setItem: (k, v) => {
      if (steps.take()) ls.setItem(k, v);
    },
    removeItem: (k) => {
      if (steps.take()) ls.removeItem(k);
    },
  };
}

describe('a record written, moved or removed, the page ended after any step', () => {
  const small = '{"state":{"v":"small"},"version":0}';
  const items = itemMap(3000);
  const big = stringifyRecord(listOf(items), 3, 'notion');
  const bigger = stringifyRecord(
    listOf({
      ...items,
      'item-7': { id: 'item-7', properties: {} },
      'item-new': { id: 'item-new', properties: {} },
    }),
    3,
    'notion',
  );
  const v1 = async (idb: FakeIndexedDb, text: string) => {
    // A version-1 record, as the vault kept it before: the whole text under its key.
    await vaultOf(idb);
    idb.databases
      .get(DB)!
      .stores.get('records')!
      .set(JSON.stringify('notion'), { key: 'notion', value: text });
  };
  const cases: Array<
    [
      string,
      (ls: MemoryStorage, idb: FakeIndexedDb) => Promise<unknown>,
      string | null,
      RecordText | null,
      number,
    ]
  > = [
    ['moved from local storage as it grows', async (ls) => ls.setItem('notion', small), small, big, 3],
    [
      'a vault record rewritten',
      async (_ls, idb) => (await vaultOf(idb)).write('notion', big),
      big.toString(),
      bigger,
      1,
    ],
    ['a version-1 record rewritten', (_ls, idb) => v1(idb, big.toString()), big.toString(), bigger, 1],
    [
      'a vault record removed',
      async (_ls, idb) => (await vaultOf(idb)).write('notion', big),
      big.toString(),
      null,
      1,
    ],
  ];
  expect(big.length).toBeGreaterThan(LARGE_RECORD);

  it.each(cases)('%s', async (_name, setUp, old, next, steps) => {
    for (let k = 0; k <= steps; k += 1) {
      const ls = new MemoryStorage();
      const idb = new FakeIndexedDb();
      await setUp(ls, idb);
      const page = new Steps();
      const opened = (await readRecordVault(() => openRecordVault(idb.factory(page))))!;
      const storage = recordStorage(stepped(ls, page), opened.vault, opened.held, ['code'], () => {});
      page.stopAfter(k);
      const wrote = next === null ? storage.removeItem('notion') : storage.setItem('notion', next);
      await (k < steps ? page.end : wrote);

      // The next page: one copy, the old or the new text, never a mix nor nothing.
      const after = (await readRecordVault(() => openRecordVault(idb.factory())))!;
      const inVault = after.held.has('notion');
      const restarted = recordStorage(ls, after.vault, after.held, ['code'], () => {});
      const text = await restarted.getItem('notion');
      expect([old, next === null ? null : next.toString()], `stopped after step ${k}`).toContain(text);
      if (k >= steps) expect(text).toBe(next === null ? null : next.toString());
      expect(ls.getItem('notion') === null || !inVault, `one place after step ${k}`).toBe(true);
    }
  });
});
