import fc from 'fast-check';
import { expect, it } from 'vitest';
import { stringifyRecord } from './recordText';

it('writes the same text as JSON.stringify, also when parts are reused across records', () => {
  const shared = { id: 'p', properties: { A: { title: [{ plain_text: 'x"y' }] } } };
  const big = Object.fromEntries(Array.from({ length: 3000 }, (_, i) => [`k${i}`, { i, s: 'é\u2028' }]));
  const records = [
    { state: { a: { p: shared }, big, list: [1, 'two', null, { u: undefined }], n: null, skip: undefined }, version: 0 },
    { state: { b: { p: shared }, c: { q: shared }, big: { ...big, k5: { i: -1 } } }, version: 0 },
  ];
  for (const r of records) expect(stringifyRecord(r, 4)).toBe(JSON.stringify(r));
  fc.assert(
    fc.property(fc.jsonValue(), fc.integer({ min: 0, max: 5 }), (state, depth) => {
      const r = { state, version: 0 };
      expect(JSON.parse(stringifyRecord(r, depth))).toEqual(JSON.parse(JSON.stringify(r)));
    }),
    { seed: 7, numRuns: 300 },
  );
});
