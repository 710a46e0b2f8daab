import { describe, expect, it } from 'vitest';
import { mergeBlockPatch, mergePagePatch } from './merge';
import { deepFreeze } from '../../tests/support/testUtil';

type Case = [
  name: string,
  base: object | undefined,
  patch: object | undefined,
  block: unknown,
  page?: unknown,
];

// `page` is given where the item merge differs from the list merge.
const cases: Case[] = [
  ['adds and replaces top-level keys', { a: 1, b: 2 }, { b: 3, c: 4 }, { a: 1, b: 3, c: 4 }],
  ['undefined leaves the old value', { a: 1 }, { a: undefined }, { a: 1 }],
  ['null replaces', { a: { x: 1 } }, { a: null }, { a: null }],
  [
    'nested objects merge',
    { config: { display: { title: 'a' }, item: { scheme: 'x' } } },
    { config: { display: { theme: 't' } } },
    { config: { display: { title: 'a', theme: 't' }, item: { scheme: 'x' } } },
  ],
  [
    'layouts list replaced whole for lists, merged by index for items',
    { config: { item: { layouts: [{ field: 'A' }, { field: 'B' }] } } },
    { config: { item: { layouts: [{ field: 'A2' }] } } },
    { config: { item: { layouts: [{ field: 'A2' }] } } },
    { config: { item: { layouts: [{ field: 'A2' }, { field: 'B' }] } } },
  ],
  [
    'multi_select replaced whole in both',
    { properties: { Tags: { multi_select: [{ id: 1 }, { id: 2 }] } } },
    { properties: { Tags: { multi_select: [{ id: 3 }] } } },
    { properties: { Tags: { multi_select: [{ id: 3 }] } } },
  ],
  [
    'index merge keeps holes from the base',
    { properties: { P: { other: [{ a: 1, b: 1 }, 'x'] } } },
    { properties: { P: { other: [{ a: 2 }] } } },
    { properties: { P: { other: [{ a: 2 }] } } },
    { properties: { P: { other: [{ a: 2, b: 1 }, 'x'] } } },
  ],
  ['object over a primitive becomes a copy', { a: 5 }, { a: { b: 1 } }, { a: { b: 1 } }],
  ['object over an array replaces', { a: [1] }, { a: { b: 1 } }, { a: { b: 1 } }],
  ['array over an object replaces', { a: { b: 1 } }, { a: [1] }, { a: [1] }],
  ['missing base', undefined, { a: 1 }, { a: 1 }],
  ['missing patch copies the base', { a: 1 }, undefined, { a: 1 }],
  [
    '__proto__ stays data',
    { a: 1 },
    JSON.parse('{"__proto__": {"polluted": true}}'),
    JSON.parse('{"a":1,"__proto__":{"polluted":true}}'),
  ],
];

describe('patch merges', () => {
  it.each(cases)('%s', (_name, base, patch, block, page) => {
    const frozenBase = deepFreeze(structuredClone(base));
    const frozenPatch = deepFreeze(patch === undefined ? undefined : { ...patch });
    const before = JSON.stringify([frozenBase, frozenPatch]);
    const b = mergeBlockPatch(frozenBase, frozenPatch);
    const p = mergePagePatch(frozenBase, frozenPatch);
    expect(b).toStrictEqual(block);
    expect(p).toStrictEqual(page ?? block);
    expect(JSON.stringify([frozenBase, frozenPatch])).toBe(before);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('the result shares no changed object with its arguments', () => {
    const base = { config: { display: { title: 'a' } }, keep: { x: 1 } };
    const patch = { config: { display: { theme: 't' } }, list: [{ a: 1 }] };
    const out = mergeBlockPatch(base, patch) as Record<string, any>;
    expect(out.config).not.toBe(base.config);
    expect(out.config.display).not.toBe(base.config.display);
    expect(out.list).not.toBe(patch.list);
    expect(out.keep).toBe(base.keep);
    out.list[0].a = 9;
    out.config.display.theme = 'u';
    expect(patch).toEqual({ config: { display: { theme: 't' } }, list: [{ a: 1 }] });
  });
});
