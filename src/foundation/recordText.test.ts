import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { noteAppended, settle } from './lastList';
import { stringifyRecord, textWork, warmRecord, withMembers } from './recordText';

it('writes the same text as JSON.stringify, also when parts are reused across records', () => {
  const shared = { id: 'p', properties: { A: { title: [{ plain_text: 'x"y' }] } } };
  const big = Object.fromEntries(Array.from({ length: 3000 }, (_, i) => [`k${i}`, { i, s: 'é\u2028' }]));
  const records = [
    {
      state: { a: { p: shared }, big, list: [1, 'two', null, { u: undefined }], n: null, skip: undefined },
      version: 0,
    },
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

// Items of a list with long titles, keyed by id.
const item = (i: number, done = false) => ({
  id: `id-${i}`,
  properties: {
    Name: { title: [{ plain_text: `Item ${i} `.padEnd(200, '.') }] },
    Done: { checkbox: done },
  },
});
const items = (from: number, to: number) =>
  Object.fromEntries(Array.from({ length: to - from }, (_, k) => [`id-${from + k}`, item(from + k)]));

describe('a record in pieces', () => {
  const record = (map: Record<string, unknown>) => ({
    state: { databaseItemIdListMap: { db: Object.keys(map) }, databaseItemMap: map, search: {} },
    version: 0,
  });
  const base = items(0, 5000);
  const withoutMiddle = Object.fromEntries(Object.entries(base).filter(([k]) => k !== 'id-2500'));

  it.each<[string, Record<string, unknown>, number]>([
    ['one item ticked', { ...base, 'id-2500': item(2500, true) }, 0],
    ['a page of 100 items added at the end', { ...base, ...items(5000, 5100) }, 100],
    ['an item added first', { 'id-new': item(-1), ...base }, 1],
    ['an item removed in the middle', withoutMiddle, 0],
    ['the same items read back as new objects', JSON.parse(JSON.stringify(base)), 0],
  ])(
    '%s: the same text as JSON.stringify, and only the pieces around the change are new',
    (_n, next, added) => {
      const before = stringifyRecord(record(base), 3, 'notion');
      const after = stringifyRecord(record(next), 3, 'notion');
      expect(after.toString()).toBe(JSON.stringify(record(next)));
      expect(after.length).toBe(after.toString().length);
      const old = new Set(before.pieces);
      const fresh = after.pieces.filter((p) => !old.has(p)).reduce((n, p) => n + p.length, 0);
      // The id list (about 50 000 characters here) and a group or two around the change.
      expect(fresh).toBeLessThan(200_000 + added * 300);
      expect(after.length).toBeGreaterThan(1_000_000);
    },
  );

  it('keeps a small record whole', () => {
    expect(stringifyRecord({ state: { queue: ['a'] }, version: 0 }, 3, 'actions').pieces).toEqual([
      '{"state":{"queue":["a"]},"version":0}',
    ]);
  });
});

describe('a map made from the last one with withMembers', () => {
  const record = (map: Record<string, unknown>) => ({
    state: { databaseItemMap: map, other: { a: 1 } },
    version: 0,
  });

  it.each<[string, (m: Record<string, ReturnType<typeof item>>) => Record<string, unknown>, number]>([
    ['one item ticked', () => ({ 'id-2500': item(2500, true) }), 1],
    ['the first item ticked', () => ({ 'id-0': item(0, true) }), 1],
    ['the last item ticked', () => ({ 'id-4999': item(4999, true) }), 1],
    ['a page of 100 items added', () => items(5000, 5100), 100],
    [
      'items ticked here and there and some added',
      () => ({ 'id-7': item(7, true), 'id-3000': item(3000, true), ...items(5000, 5003) }),
      5,
    ],
    ['an item set to the same object', (m) => ({ 'id-10': m['id-10'] }), 0],
    ['an item set to a text', () => ({ 'id-10': 'plain' }), 1],
    ['a member left out', () => ({ 'id-10': undefined }), 1],
    ['an index key, which JSON puts first', () => ({ '42': item(42) }), 1],
  ])(
    '%s: the text and its pieces are those of a full pass, serialising only what was set',
    (name, changes, serialised) => {
      const path = `derived ${name}`;
      const base = items(0, 5000);
      stringifyRecord(record(base), 3, path);
      const next = withMembers(base as Record<string, unknown>, changes(base));
      const work = { ...textWork };
      const text = stringifyRecord(record(next), 3, path);
      const done = {
        serialised: textWork.membersSerialised - work.membersSerialised,
        joined: textWork.groupsJoined - work.groupsJoined,
      };
      expect(text.toString()).toBe(JSON.stringify(record(next)));
      // The same map as a new object goes through the full pass, which cuts where the other did.
      const full = stringifyRecord(record({ ...next }), 3, `${path} full`);
      expect(text.pieces).toEqual(full.pieces);
      if (name.includes('left out') || name.includes('index key')) return;
      expect(done.serialised).toBe(serialised);
      expect(done.joined).toBeLessThanOrEqual(serialised ? 3 + serialised / 20 : 0);
    },
  );

  it('follows several maps made one from another between two writes', () => {
    const base = items(0, 300);
    stringifyRecord(record(base), 3, 'chain');
    let map: Record<string, unknown> = base;
    for (const changes of [items(300, 310), { 'id-5': item(5, true) }, items(305, 320), { 'id-5': item(5) }])
      map = withMembers(map, changes);
    const work = textWork.membersSerialised;
    expect(stringifyRecord(record(map), 3, 'chain').toString()).toBe(JSON.stringify(record(map)));
    // The 20 added and the one set back; the others are not looked at.
    expect(textWork.membersSerialised - work).toBe(21);
  });

  it('stays the same as JSON.stringify over a run of ticks and pages on one map', () => {
    let map: Record<string, unknown> = items(0, 200);
    stringifyRecord(record(map), 3, 'run');
    for (let step = 0; step < 40; step += 1) {
      const changes =
        step % 3
          ? { [`id-${(step * 37) % 200}`]: item(step, true) }
          : items(200 + step * 10, 210 + step * 10);
      map = withMembers(map, changes);
      expect(stringifyRecord(record(map), 3, 'run').toString()).toBe(JSON.stringify(record(map)));
    }
  });
});

describe('a record prepared in turns before its write', () => {
  const item = (i: number) => ({
    id: `id-${i}`,
    properties: { Name: { title: [{ plain_text: `Item ${i}` }] }, tags: [i, 'x'] },
  });
  const record = (n: number) => ({
    state: {
      byDb: { db: Object.fromEntries(Array.from({ length: n }, (_, i) => [`id-${i}`, item(i)])) },
      ids: { db: Array.from({ length: n }, (_, i) => `id-${i}`) },
      n: 1,
    },
    version: 0,
  });

  it('serialises its long objects member by member until the deadline, then writes the same text as JSON.stringify from what it kept', () => {
    const r = record(2000);
    // A deadline already passed: one member is done, not all.
    expect(warmRecord(r, 4, 'warm', performance.now() - 1)).toBe(false);
    let turns = 1;
    while (!warmRecord(r, 4, 'warm', performance.now() + 0.2)) turns += 1;
    expect(turns).toBeGreaterThan(1);
    expect(turns).toBeLessThan(2000);
    // Nothing left: even a passed deadline answers done.
    expect(warmRecord(r, 4, 'warm', performance.now() - 1)).toBe(true);
    const before = { ...textWork };
    expect(stringifyRecord(r, 4, 'warm').toString()).toBe(JSON.stringify(r));
    // The write looked at each member once and reused every text the turns made.
    expect(textWork.membersLookedAt - before.membersLookedAt).toBe(2000);
    const fresh = record(2000);
    expect(stringifyRecord(fresh, 4, 'warm fresh').toString()).toBe(stringifyRecord(r, 4, 'warm').toString());
  });

  it("goes on where the last turn stopped: a long object's members are read about twice in all, not once per turn", () => {
    const n = 2000;
    const map = record(n).state.byDb.db;
    let reads = 0;
    let listings = 0;
    const counted = new Proxy(map, {
      get: (target, key, receiver) => {
        reads += 1;
        return Reflect.get(target, key, receiver);
      },
      ownKeys: (target) => {
        listings += 1;
        return Reflect.ownKeys(target);
      },
    });
    const r = { state: { byDb: { db: counted }, n: 1 }, version: 0 };
    // Every deadline passed: each turn serialises one member.
    let turns = 1;
    while (!warmRecord(r, 4, 'warm cursor', performance.now() - 1)) turns += 1;
    expect(turns).toBe(n);
    expect(listings).toBe(1);
    expect(reads).toBeGreaterThanOrEqual(n);
    expect(reads).toBeLessThan(3 * n);
    expect(stringifyRecord(r, 4, 'warm cursor').toString()).toBe(
      JSON.stringify({ state: { byDb: { db: map }, n: 1 }, version: 0 }),
    );
  });

  it('in a map made with withMembers from one partly prepared, looks only at what was left of that one and the members set since', () => {
    const at = (i: number) => [`id-${i}`, item(i)] as const;
    let map: Record<string, unknown> = Object.fromEntries(Array.from({ length: 500 }, (_, i) => at(i)));
    const r = () => ({ state: { byDb: { db: map }, n: 1 }, version: 0 });
    const before = textWork.membersWarmedLookedAt;
    let total = 500;
    // A list growing by pages while a few turns run between them, none of them finishing it.
    for (let page = 0; page < 20; page += 1) {
      for (let turn = 0; turn < 5; turn += 1)
        expect(warmRecord(r(), 4, 'warm growing', performance.now() - 1)).toBe(false);
      map = withMembers(map, Object.fromEntries(Array.from({ length: 100 }, (_, i) => at(total + i))));
      total += 100;
    }
    let turns = 0;
    while (!warmRecord(r(), 4, 'warm growing', performance.now() - 1)) turns += 1;
    // One member a turn, the last turn answering done.
    expect(100 + turns + 1).toBe(total);
    const looked = textWork.membersWarmedLookedAt - before;
    expect(looked).toBeGreaterThanOrEqual(total);
    expect(looked).toBeLessThan(3 * total);
    expect(stringifyRecord(r(), 4, 'warm growing').toString()).toBe(JSON.stringify(r()));
  });
});

describe('a long array after the last one at its place', () => {
  const record = (ids: unknown[]) => ({ state: { databaseItemIdListMap: { db: ids } }, version: 0 });
  const ids = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => `id-${from + k}`);
  const base = ids(0, 20000);

  it.each<[string, unknown[], number]>([
    ['a page of ids added at the end', [...base, ...ids(20000, 20100)], 100],
    ['the same ids in a new array', base.slice(), 0],
    ['an id added first', ['id-new', ...base], 20001],
    ['an id changed in the middle', base.map((id, i) => (i === 9000 ? 'id-x' : id)), 20000],
    ['the last id removed', base.slice(0, -1), 19999],
    ['objects and nulls added at the end', [...base, { a: [1, 'é'] }, null, 3], 3],
  ])(
    '%s: the text and its pieces are those of a full pass, serialising only the members added',
    (name, next, serialised) => {
      const path = `array ${name}`;
      // A new array each time: the text of one already written is kept with it.
      const before = stringifyRecord(record(base.slice()), 3, path);
      const work = textWork.elementsSerialised;
      const text = stringifyRecord(record(next), 3, path);
      expect(textWork.elementsSerialised - work).toBe(serialised);
      expect(text.toString()).toBe(JSON.stringify(record(next)));
      expect(text.pieces).toEqual(stringifyRecord(record(next), 3, `${path} full`).pieces);
      if (serialised <= 100) {
        // Only the last group and what was added are new text.
        const old = new Set(before.pieces);
        const fresh = text.pieces.filter((p) => !old.has(p)).reduce((n, p) => n + p.length, 0);
        expect(fresh).toBeLessThan(70_000 + serialised * 20);
      }
    },
  );

  it('follows lists noted as grown one from another between writes, also a list grown from an older one', () => {
    const lists: unknown[][] = [settle(ids(0, 3000))];
    let written = 0;
    for (let step = 1; step <= 24; step += 1) {
      // Step 12 goes on from the list of step 7, older than the one written last.
      const from = lists[step === 12 ? 7 : step - 1];
      const added =
        step % 5 === 0 ? [{ id: `o-${step}`, v: [step, null] }, null] : ids(3000 * step, 3000 * step + 90);
      const list = [...from, ...added];
      noteAppended(from, list, added);
      lists.push(list);
      if (step % 3 !== 0) continue;
      const value = record(list);
      if (step % 2 === 0) while (!warmRecord(value, 3, 'array noted', performance.now() + 1));
      const work = textWork.elementsSerialised;
      expect(stringifyRecord(value, 3, 'array noted').toString()).toBe(JSON.stringify(value));
      // Only what came since the last write (all of it after the list of an older one).
      expect(textWork.elementsSerialised - work).toBe(step === 12 ? list.length : list.length - written);
      written = list.length;
    }
  });

  it('stays the same as JSON.stringify over a run of pages, with a list that starts over between', () => {
    let list: unknown[] = [];
    for (let step = 0; step < 30; step += 1) {
      list = step === 15 ? ids(5, 900) : [...list, ...ids(1000 * step, 1000 * step + 700)];
      expect(stringifyRecord(record(list), 3, 'array run').toString()).toBe(JSON.stringify(record(list)));
    }
  });
});
