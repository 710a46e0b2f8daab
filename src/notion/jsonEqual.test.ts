import isEqual from 'lodash-es/isEqual';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { jsonEqual, sameItem } from './jsonEqual';

describe('jsonEqual', () => {
  it.each<[unknown, unknown, boolean]>([
    [{ a: 1, b: [1, { c: null }] }, { b: [1, { c: null }], a: 1 }, true],
    [{ a: undefined }, {}, false],
    [{ a: 1 }, { a: 1, b: 2 }, false],
    [[1, 2], [2, 1], false],
    [[], {}, false],
    [{}, [], false],
    [null, {}, false],
    [NaN, NaN, true],
    [0, '0', false],
    ['x', 'x', true],
  ])('%j and %j: %j', (a, b, expected) => {
    expect(jsonEqual(a, b)).toBe(expected);
  });

  it('agrees with a general deep comparison on JSON data', () => {
    const json = fc.jsonValue({ maxDepth: 3 });
    fc.assert(fc.property(json, json, (a, b) => jsonEqual(a, b) === isEqual(a, b)));
    fc.assert(fc.property(json, (a) => jsonEqual(a, structuredClone(a))));
  });
});

describe('sameItem', () => {
  it('remembers an answer found equal, and only for that stored item', () => {
    const stored = { id: 'a', n: 1 };
    const answer = { id: 'a', n: 1 };
    expect(sameItem(undefined, answer)).toBe(false);
    expect(sameItem(stored, answer)).toBe(true);
    expect(sameItem(stored, answer)).toBe(true);
    expect(sameItem({ id: 'a', n: 2 }, answer)).toBe(false);
  });
});
