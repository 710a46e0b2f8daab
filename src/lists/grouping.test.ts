import { describe, expect, it } from 'vitest';
import type { NotionDatabase, NotionPage, NotionProperty, PropertyValueRecord } from '../notion/types';
import { CalculateScheme, DateFormatType } from '../notion/vocabulary';
import { aggregate } from './aggregation';
import { buildChecklist, checklistDeriver } from './grouping';
import type { BlockConfig, ChecklistRow, ConnectedBlock } from './types';

const options = (...names: string[]) => names.map((name) => ({ id: `o-${name}`, name, color: 'gray' }));

const schema: NotionProperty[] = [
  { id: 'ttl', name: 'Name', type: 'title' },
  { id: 'pri', name: 'Priority', type: 'select', select: { options: options('High', 'Medium', 'Low') } },
  { id: 'tag', name: 'Tags', type: 'multi_select', multi_select: { options: options('A', 'B', 'C') } },
  { id: 'due', name: 'Due', type: 'date' },
  { id: 'pts', name: 'Points', type: 'number' },
  { id: 'chk', name: 'Done', type: 'checkbox' },
  { id: 'own', name: 'Owner', type: 'people' },
];
const database: NotionDatabase = { id: 'db', properties: Object.fromEntries(schema.map((p) => [p.name, p])) };
const fieldMap = Object.fromEntries(schema.map((p) => [p.id, p.name]));

const block = (config: BlockConfig): ConnectedBlock => ({
  blockId: 'db',
  workspaceId: 'w',
  _id: 's',
  blockType: 'database',
  type: 'todo',
  config,
});
const byField = (key: string, extra: Partial<NonNullable<BlockConfig['groupBy']>> = {}): BlockConfig => ({
  groupBy: { scheme: 'field', keys: [key], ...extra },
});

function items(...entries: [string, Record<string, unknown>][]): Record<string, NotionPage> {
  return Object.fromEntries(
    entries.map(([id, values]) => {
      const properties: Record<string, PropertyValueRecord> = {
        Name: { id: 'ttl', type: 'title', title: [{ plain_text: id }] },
      };
      for (const [name, value] of Object.entries(values)) {
        const property = database.properties[name];
        properties[name] = { id: property.id, type: property.type, [property.type]: value };
      }
      return [id, { id, properties }];
    }),
  );
}

/** The rows as short texts: "# extra" headings, "## label extra" group headings, ids. */
function shape(rows: ChecklistRow[]): string[] {
  return rows.map((row) => {
    if ('type' in row && row.type === 'title') return `#${row.extra === undefined ? '' : ` ${row.extra}`}`;
    if ('type' in row && row.type === 'subtitle')
      return `## ${row.text}${row.extra === undefined ? '' : ` ${row.extra}`}`;
    if ('done' in row) return `${row.id} done`;
    return (row as { id: string }).id;
  });
}

const run = (config: BlockConfig, map: Record<string, NotionPage>, ids = Object.keys(map)) =>
  shape(buildChecklist(block(config), database, ids, fieldMap, map).list);

describe('buildChecklist group order', () => {
  it('orders select groups by the options, items without a value first and unheaded', () => {
    const map = items(
      ['i1', { Priority: { id: 'o-Low' } }],
      ['i2', { Priority: null }],
      ['i3', { Priority: { id: 'o-High' } }],
      ['i4', { Priority: { id: 'o-Medium' } }],
      ['i5', { Priority: { id: 'o-Low' } }],
      ['i6', {}],
    );
    expect(run(byField('pri'), map)).toEqual([
      '#',
      'i2',
      'i6',
      '## High',
      'i3',
      '## Medium',
      'i4',
      '## Low',
      'i1',
      'i5',
      'placeholder0',
    ]);
  });

  it('puts one-option groups before two-option groups and joins names with ", "', () => {
    const map = items(
      ['i1', { Tags: [{ id: 'o-B' }, { id: 'o-A' }] }],
      ['i2', { Tags: [{ id: 'o-C' }] }],
      ['i3', { Tags: [{ id: 'o-A' }] }],
      ['i4', { Tags: [] }],
      ['i5', { Tags: [{ id: 'o-A' }, { id: 'o-C' }] }],
      ['i6', { Tags: [{ id: 'o-A' }] }],
    );
    expect(run(byField('tag'), map)).toEqual([
      '#',
      'i4',
      '## A',
      'i3',
      'i6',
      '## C',
      'i2',
      '## A, C',
      'i5',
      '## B, A',
      'i1',
      'placeholder0',
    ]);
  });

  it('shows ascending years with the year format', () => {
    const map = items(
      ['i1', { Due: { start: '2025-05-01' } }],
      ['i2', { Due: { start: '2023-01-01' } }],
      ['i3', { Due: null }],
      ['i4', { Due: { start: '2024-06-01', end: '2024-06-03' } }],
      ['i5', { Due: { start: '2023-12-31' } }],
    );
    expect(run(byField('due', { dateFormatType: DateFormatType.YEAR }), map)).toEqual([
      '#',
      'i3',
      '## 2023',
      'i2',
      'i5',
      '## 2024',
      'i4',
      '## 2025',
      'i1',
      'placeholder0',
    ]);
  });

  it('keeps days in the order they first occur with the default day format', () => {
    const map = items(
      ['i1', { Due: { start: '2024-06-02' } }],
      ['i2', { Due: { start: '2024-01-01' } }],
      ['i3', { Due: { start: '2024-06-02' } }],
      ['i4', { Due: { start: '2023-12-31' } }],
    );
    expect(run(byField('due'), map)).toEqual([
      '#',
      '## 2024-06-02',
      'i1',
      'i3',
      '## 2024-01-01',
      'i2',
      '## 2023-12-31',
      'i4',
      'placeholder0',
    ]);
  });

  it('puts whole-number labels first in numeric order, then the rest as they occur', () => {
    const map = items(
      ['a', { Points: 3.5 }],
      ['b', { Points: 10 }],
      ['c', { Points: -1 }],
      ['d', { Points: 2 }],
      ['e', { Points: 4294967295 }],
      ['f', { Points: 0 }],
      ['g', { Points: 2 }],
    );
    expect(run(byField('pts'), map)).toEqual([
      '#',
      '## 0',
      'f',
      '## 2',
      'd',
      'g',
      '## 10',
      'b',
      '## 3.5',
      'a',
      '## -1',
      'c',
      '## 4294967295',
      'e',
      'placeholder0',
    ]);
  });

  it('groups people by their ids and a property name works as a key', () => {
    const map = items(
      ['a', { Owner: [{ id: 'u2' }] }],
      ['b', { Owner: [{ id: 'u1' }] }],
      ['c', { Owner: [{ id: 'u2' }] }],
    );
    expect(run(byField('Owner'), map)).toEqual(['#', '## u2', 'a', 'c', '## u1', 'b', 'placeholder0']);
  });

  it('groups by the shown text of a title', () => {
    const map = items(['a', {}], ['b', {}]);
    map.b.properties.Name = { id: 'ttl', type: 'title', title: [{ plain_text: 'a' }] };
    expect(run(byField('ttl'), map)).toEqual(['#', '## a', 'a', 'b', 'placeholder0']);
  });

  it('lists everything unheaded when the group property is gone or grouping is off', () => {
    const map = items(['a', { Priority: { id: 'o-Low' } }], ['b', {}]);
    expect(run(byField('gone'), map)).toEqual(['#', 'a', 'b', 'placeholder0']);
    expect(run({ groupBy: { scheme: 'never', keys: ['pri'] } }, map)).toEqual([
      '#',
      'a',
      'b',
      'placeholder0',
    ]);
    expect(run({}, map)).toEqual(['#', 'a', 'b', 'placeholder0']);
  });
});

describe('buildChecklist rows', () => {
  const totals: BlockConfig = {
    ...byField('pri'),
    checkable: { scheme: 'auto' },
    calculate: { field: 'pts', scheme: CalculateScheme.SUM, format: '%s pts' },
  };

  it('puts done items in a "Done" group with totals, in display order, and ends with the placeholder', () => {
    const map = items(
      ['a', { Priority: { id: 'o-Low' }, Points: 1, Done: false }],
      ['b', { Priority: { id: 'o-High' }, Points: 2, Done: true }],
      ['c', { Priority: { id: 'o-High' }, Points: 4, Done: false }],
      ['d', { Points: 8, Done: true }],
    );
    expect(run(totals, map, ['a', 'missing', 'b', 'c', 'd'])).toEqual([
      '# 15 pts',
      '## High 4 pts',
      'c',
      '## Low 1 pts',
      'a',
      '## Done 10 pts',
      'b done',
      'd done',
      'placeholder',
    ]);
  });

  it('gives the scheme of the group property', () => {
    const result = buildChecklist(block(byField('pri')), database, [], fieldMap, {});
    expect(result.scheme).toBe(database.properties.Priority);
    expect(buildChecklist(block({}), database, [], fieldMap, {}).scheme).toBeUndefined();
  });

  it('shows the heading without a total and the empty placeholder while items are not loaded', () => {
    expect(buildChecklist(block(totals), undefined, undefined, {}, {}).list).toEqual([
      { type: 'title' },
      { id: 'placeholder0', type: 'placeholder' },
    ]);
  });

  it('never makes a "Done" group when the list is not checkable', () => {
    const map = items(['a', { Done: true }], ['b', { Done: false }]);
    expect(run({ checkable: { scheme: 'never' } }, map)).toEqual(['#', 'a', 'b', 'placeholder0']);
  });

  it('hands out the rows with the items as data', () => {
    const map = items(['a', { Done: true }], ['b', {}]);
    const { list } = buildChecklist(block({}), database, ['b', 'a'], fieldMap, map);
    expect(list).toEqual([
      { type: 'title' },
      { id: 'b', data: map.b },
      { type: 'subtitle', id: 'done', text: 'Done' },
      { id: 'a', data: map.a, done: true },
      { id: 'placeholder', type: 'placeholder' },
    ]);
    expect((list[1] as { data: NotionPage }).data).toBe(map.b);
  });
});

describe('checklistDeriver', () => {
  // A small deterministic generator, so a failing sequence can be replayed.
  const random = (seed: number) => () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed / 2 ** 31;
  };
  const configs: BlockConfig[] = [
    { ...byField('pri'), calculate: { field: 'pts', scheme: CalculateScheme.SUM } },
    {
      ...byField('tag'),
      calculate: { field: 'pts', scheme: CalculateScheme.COUNT_EMPTY, format: '%s left' },
    },
    { ...byField('due', { dateFormatType: DateFormatType.YEAR }), checkable: { scheme: 'never' } },
    { ...byField('pts'), calculate: { field: 'pri', scheme: CalculateScheme.COUNT_NOT_EMPTY } },
    { ...byField('pri'), calculate: { field: 'due', scheme: CalculateScheme.COUNT_ALL } },
    {},
  ];

  // Odd seeds: items that lack properties, and fractions summed. Even seeds: every item holds
  // every property, as the service sends them, some empty, and whole numbers only (whose totals
  // add up by parts).
  let points: (number | null)[] = [0, 1, 2.5, 0.1, 10, -3];
  let present = 0.8;
  function randomItem(next: () => number, id: string): NotionPage {
    const pick = <T>(list: T[]) => list[Math.floor(next() * list.length)];
    const values: Record<string, unknown> = {};
    if (next() < present)
      values.Priority = pick([{ id: 'o-High' }, { id: 'o-Low' }, { id: 'o-Medium' }, null]);
    if (next() < present)
      values.Tags = pick([[], [{ id: 'o-A' }], [{ id: 'o-B' }, { id: 'o-A' }], [{ id: 'o-C' }]]);
    if (next() < present)
      values.Due = pick([null, { start: '2023-04-01' }, { start: '2024-06-02' }, { start: '2025-01-01' }]);
    if (next() < present) values.Points = pick(points);
    values.Done = next() < 0.3;
    return items([id, values])[id];
  }

  it('derives, over random pages, changes and removals, what a fresh derivation gives', () => {
    for (let seed = 1; seed <= 40; seed++) {
      const next = random(seed);
      points = seed % 2 ? [0, 1, 2.5, 0.1, 10, -3] : [0, 1, 7, 10, -3, null];
      present = seed % 2 ? 0.8 : 1;
      const derive = checklistDeriver();
      let config = configs[seed % configs.length];
      let current = block(config);
      let db = database;
      let ids: string[] = [];
      let map: Record<string, NotionPage> = {};
      let made = 0;
      let last: ReturnType<typeof derive> | undefined;
      for (let step = 0; step < 40; step++) {
        const roll = next();
        if (roll < 0.5) {
          // A page of new items at the end.
          const page = Array.from({ length: 1 + Math.floor(next() * 6) }, () =>
            randomItem(next, `i${made++}`),
          );
          ids = [...ids, ...page.map((item) => item.id)];
          map = { ...map, ...Object.fromEntries(page.map((item) => [item.id, item])) };
        } else if (roll < 0.7 && ids.length > 0) {
          // An item changed: a new object under its id.
          const id = ids[Math.floor(next() * ids.length)];
          map = { ...map, [id]: randomItem(next, id) };
        } else if (roll < 0.8 && ids.length > 0) {
          const id = ids[Math.floor(next() * ids.length)];
          ids = ids.filter((other) => other !== id);
        } else if (roll < 0.85) {
          ids = [`i${made}`, ...ids];
          map = { ...map, [`i${made}`]: randomItem(next, `i${made}`) };
          made++;
        } else if (roll < 0.9) {
          config = configs[Math.floor(next() * configs.length)];
          current = block(config);
        } else if (roll < 0.95) {
          db = { ...database };
        }
        const got = derive(current, db, ids, fieldMap, map);
        expect(got, `seed ${seed}, step ${step}`).toEqual(buildChecklist(current, db, ids, fieldMap, map));
        // Each total is the rule's over its rows: the heading's over every item row, a group's
        // over the rows up to the next heading.
        const itemRows = got.list.filter((row): row is { id: string; data: NotionPage } => 'data' in row);
        const totals = got.list.map((row, i) => {
          if (!('type' in row) || row.type === 'placeholder') return undefined;
          if (row.type === 'title') return aggregate(config, itemRows);
          const end = got.list.findIndex((other, j) => j > i && !('data' in other));
          return aggregate(config, got.list.slice(i + 1, end) as { data: NotionPage }[]);
        });
        expect(
          got.list.map((row) => ('extra' in row ? row.extra : undefined)),
          `totals, seed ${seed}, step ${step}`,
        ).toEqual(totals);
        // Rows of items that stayed the same objects stay the same rows.
        if (last && roll < 0.5) {
          const before = new Map(
            last.list.filter((row) => 'data' in row).map((row) => [(row as { id: string }).id, row]),
          );
          for (const row of got.list) {
            if (
              'data' in row &&
              before.has(row.id) &&
              (before.get(row.id) as { data: NotionPage }).data === row.data
            ) {
              expect(row).toBe(before.get(row.id));
            }
          }
        }
        last = got;
      }
    }
  });

  it('works out where an item goes once while the rules stay', () => {
    const map = items(
      ['a', { Priority: { id: 'o-Low' }, Due: { start: '2024-01-01' } }],
      ['b', { Priority: { id: 'o-High' } }],
    );
    const derive = checklistDeriver();
    const current = block(byField('pri'));
    const first = derive(current, database, ['a', 'b'], fieldMap, map);
    const c = items(['c', { Priority: { id: 'o-Low' } }]).c;
    const grown = { ...map, c };
    // A getter on the items counts how often their properties are read.
    const reads: Record<string, number> = { a: 0, b: 0, c: 0 };
    for (const item of Object.values(grown)) {
      const { properties } = item;
      Object.defineProperty(item, 'properties', {
        get: () => (reads[item.id]++, properties),
        configurable: true,
      });
    }
    const second = derive(current, database, ['a', 'b', 'c'], fieldMap, grown);
    expect(shape(second.list)).toEqual(['#', '## High', 'b', '## Low', 'a', 'c', 'placeholder0']);
    const byId = (list: ChecklistRow[], id: string) => list.find((row) => 'id' in row && row.id === id);
    expect(byId(second.list, 'a')).toBe(byId(first.list, 'a'));
    expect(byId(second.list, 'group:High')).toBe(byId(first.list, 'group:High'));
    expect(reads.a + reads.b).toBe(0);
    expect(reads.c).toBeGreaterThan(0);
    // The same items again in a new map: nothing is read.
    const before = reads.c;
    derive(current, database, ['a', 'b', 'c'], fieldMap, { ...grown });
    expect(reads).toEqual({ a: 0, b: 0, c: before });
  });
});
