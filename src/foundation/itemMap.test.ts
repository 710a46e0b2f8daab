import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { ItemMap } from './itemMap';
import { stringifyRecord, warmRecord } from './recordText';

type Plain = Record<string, unknown>;
type Step = { kind: 'with'; changes: Plain } | { kind: 'without'; keys: string[] };

// Few keys, so that steps often touch the same ones; some are array indexes, which a plain
// object puts first.
const key = fc.oneof(
  { weight: 6, arbitrary: fc.integer({ min: 0, max: 400 }).map((n) => `id-${n}`) },
  { weight: 1, arbitrary: fc.constantFrom('0', '7', '12', '__proto__x', 'constructor') },
);
const value = fc.oneof(fc.integer(), fc.record({ id: fc.string(), n: fc.integer() }));
const step: fc.Arbitrary<Step> = fc.oneof(
  {
    weight: 4,
    arbitrary: fc
      .array(fc.tuple(key, value), { maxLength: 150 })
      .map((pairs) => ({ kind: 'with' as const, changes: Object.fromEntries(pairs) })),
  },
  {
    weight: 1,
    arbitrary: fc.array(key, { maxLength: 20 }).map((keys) => ({ kind: 'without' as const, keys })),
  },
);

function applyPlain(map: Plain, s: Step): Plain {
  if (s.kind === 'with') return { ...map, ...s.changes };
  const next = { ...map };
  for (const k of s.keys) delete next[k];
  return next;
}
const applyItems = (map: ItemMap<unknown>, s: Step) =>
  s.kind === 'with' ? map.with(s.changes) : map.without(s.keys);

function expectSame(map: ItemMap<unknown>, plain: Plain, probe: string[]) {
  expect(JSON.stringify(map)).toBe(JSON.stringify(plain));
  expect(map.size).toBe(Object.keys(plain).length);
  for (const k of probe) {
    expect(map.has(k)).toBe(Object.prototype.hasOwnProperty.call(plain, k));
    expect(map.get(k)).toBe(Object.prototype.hasOwnProperty.call(plain, k) ? plain[k] : undefined);
  }
}

describe('ItemMap', () => {
  it('reads and writes as a plain object made by spreads, every version alike, also after branching from an old one', () => {
    fc.assert(
      fc.property(
        fc.array(fc.tuple(fc.nat(), step), { minLength: 1, maxLength: 12 }),
        fc.array(key, { maxLength: 30 }),
        (steps, probe) => {
          // Each step goes on from one of the versions made so far: the latest, or an older one.
          const versions: Array<[ItemMap<unknown>, Plain]> = [[ItemMap.empty(), {}]];
          for (const [pick, s] of steps) {
            const [map, plain] = versions[pick % 3 === 0 ? pick % versions.length : versions.length - 1];
            versions.push([applyItems(map, s), applyPlain(plain, s)]);
          }
          for (const [map, plain] of versions) {
            const keys = [...probe, ...Object.keys(plain)];
            expectSame(map, plain, keys);
            // Its text in a record is JSON.stringify's of the plain object.
            const record = { state: { databaseItemMap: map, other: { a: 1 } }, version: 0 };
            const text = JSON.stringify({ state: { databaseItemMap: plain, other: { a: 1 } }, version: 0 });
            expect(stringifyRecord(record, 3, 'items').toString()).toBe(text);
          }
        },
      ),
      { seed: 11, numRuns: 300 },
    );
  });

  it('shares the chunks it did not change, and gives itself back when nothing changed', () => {
    const page = (from: number) =>
      Object.fromEntries(Array.from({ length: 100 }, (_, i) => [`id-${from + i}`, { n: from + i }]));
    let map = ItemMap.empty<{ n: number }>();
    for (let p = 0; p < 20; p += 1) map = map.with(page(p * 100));
    const next = map.with(page(2000));
    const kept = next.chunks().filter((chunk) => map.chunks().includes(chunk)).length;
    expect(kept).toBeGreaterThanOrEqual(map.chunks().length - 1);
    expect(next.with({ 'id-5': next.get('id-5')! })).not.toBe(next);
    expect(next.without(['absent'])).toBe(next);
    expect(next.with({})).toBe(next);
    // The older map does not see what was added after it.
    expect(map.has('id-2050')).toBe(false);
    expect(next.get('id-2050')).toEqual({ n: 2050 });
    expect(ItemMap.of(next)).toBe(next);
  });

  it.each<[string, (m: ItemMap<unknown>) => ItemMap<unknown>, (p: Plain) => Plain]>([
    [
      'a key removed and put again goes last, the map it was removed from still has it in its place',
      (m) => m.without(['id-3']).with({ 'id-3': 'again' }),
      (p) => {
        const { ['id-3']: _gone, ...rest } = p;
        return { ...rest, 'id-3': 'again' };
      },
    ],
    [
      'a whole chunk removed',
      (m) => m.without(Array.from({ length: 128 }, (_, i) => `id-${i}`)),
      (p) => Object.fromEntries(Object.entries(p).filter(([k]) => Number(k.slice(3)) >= 128)),
    ],
    [
      'an old key changed and new ones added in one step',
      (m) => m.with({ 'id-299': 'x', 'id-7': 'y', 'id-5000': 'z' }),
      (p) => ({ ...p, 'id-299': 'x', 'id-7': 'y', 'id-5000': 'z' }),
    ],
  ])('%s', (_name, change, plainChange) => {
    const start: Plain = Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`id-${i}`, i]));
    const base = ItemMap.from(start);
    const next = change(base);
    const keys = [...Object.keys(start), 'id-5000'];
    expectSame(next, plainChange(start), keys);
    expectSame(base, start, keys);
    const record = (state: unknown) => ({ state: { databaseItemMap: state }, version: 0 });
    expect(stringifyRecord(record(next), 3, 'cases').toString()).toBe(
      JSON.stringify(record(plainChange(start))),
    );
  });

  it('a record holding a map that grows by pages: the same text as JSON.stringify, and only the last chunks are new pieces', () => {
    const item = (i: number) => ({ id: `id-${i}`, title: `Item ${i} `.padEnd(300, '.') });
    const page = (from: number) =>
      Object.fromEntries(Array.from({ length: 100 }, (_, i) => [`id-${from + i}`, item(from + i)]));
    let map = ItemMap.empty<unknown>();
    let plain: Plain = {};
    let before: readonly string[] = [];
    for (let p = 0; p < 30; p += 1) {
      map = map.with(page(p * 100));
      plain = { ...plain, ...page(p * 100) };
      const record = { state: { databaseItemMap: map }, version: 0 };
      // Warmed in turns first, as before a held write: the text stays the same.
      while (!warmRecord(record, 3, 'grow', performance.now() + 1));
      const text = stringifyRecord(record, 3, 'grow');
      expect(text.toString()).toBe(JSON.stringify({ state: { databaseItemMap: plain }, version: 0 }));
      const old = new Set(before);
      const fresh = text.pieces.filter((piece) => !old.has(piece)).reduce((n, piece) => n + piece.length, 0);
      // The page's items and the chunk they joined (128 items at most), never the whole map.
      if (p > 5) expect(fresh).toBeLessThan(2 * 128 * 330);
      before = text.pieces;
    }
  });
});
