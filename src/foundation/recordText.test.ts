import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { stringifyRecord } from './recordText';

it('writes the same text as JSON.stringify, also when parts are reused across records', () => {
  const shared = { id: 'p', properties: { A: { title: [{ plain_text: 'x"y' }] } } };
  const big = Object.fromEntries(Array.from({ length: 3000 }, (_, i) => [`k${i}`, { i, s: 'é\u2028' }]));
  const records = [
    { state: { a: { p: shared }, big, list: [1, 'two', null, { u: undefined }], n: null, skip: undefined }, version: 0 },
    { state: { b: { p: shared }, c: { q: shared }, big: { ...big, k5: { i: -1 } } }, version: 0 },
  ];
  for (const r of records) expect(stringifyRecord(r, 4).toString()).toBe(JSON.stringify(r));
  fc.assert(
    fc.property(fc.jsonValue(), fc.integer({ min: 0, max: 5 }), (state, depth) => {
      const r = { state, version: 0 };
      expect(JSON.parse(stringifyRecord(r, depth).toString())).toEqual(JSON.parse(JSON.stringify(r)));
    }),
    { seed: 7, numRuns: 300 },
  );
});

describe('a record in pieces', () => {
  const item = (i: number, done = false) => ({ id: `id-${i}`, properties: { Name: { title: [{ plain_text: `Item ${i} `.padEnd(200, '.') }] }, Done: { checkbox: done } } });
  const items = (from: number, to: number) => Object.fromEntries(Array.from({ length: to - from }, (_, k) => [`id-${from + k}`, item(from + k)]));
  const record = (map: Record<string, unknown>) => ({ state: { databaseItemIdListMap: { db: Object.keys(map) }, databaseItemMap: map, search: {} }, version: 0 });
  const base = items(0, 5000);
  const withoutMiddle = Object.fromEntries(Object.entries(base).filter(([k]) => k !== 'id-2500'));

  it.each<[string, Record<string, unknown>, number]>([
    ['one item ticked', { ...base, 'id-2500': item(2500, true) }, 0],
    ['a page of 100 items added at the end', { ...base, ...items(5000, 5100) }, 100],
    ['an item added first', { 'id-new': item(-1), ...base }, 1],
    ['an item removed in the middle', withoutMiddle, 0],
    ['the same items read back as new objects', JSON.parse(JSON.stringify(base)), 0],
  ])('%s: the same text as JSON.stringify, and only the pieces around the change are new', (_n, next, added) => {
    const before = stringifyRecord(record(base), 3, 'notion');
    const after = stringifyRecord(record(next), 3, 'notion');
    expect(after.toString()).toBe(JSON.stringify(record(next)));
    expect(after.length).toBe(after.toString().length);
    const old = new Set(before.pieces);
    const fresh = after.pieces.filter((p) => !old.has(p)).reduce((n, p) => n + p.length, 0);
    // The id list (about 50 000 characters here) and a group or two around the change.
    expect(fresh).toBeLessThan(200_000 + added * 300);
    expect(after.length).toBeGreaterThan(1_000_000);
  });

  it('keeps a small record whole', () => {
    expect(stringifyRecord({ state: { queue: ['a'] }, version: 0 }, 3, 'actions').pieces).toEqual(['{"state":{"queue":["a"]},"version":0}']);
  });
});
