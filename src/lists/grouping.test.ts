import { describe, expect, it } from 'vitest';
import type { NotionDatabase, NotionPage, NotionProperty, PropertyValueRecord } from '../notion/types';
import { CalculateScheme, DateFormatType } from '../notion/vocabulary';
import { buildChecklist } from './grouping';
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
    if ('type' in row && row.type === 'subtitle') return `## ${row.text}${row.extra === undefined ? '' : ` ${row.extra}`}`;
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
      '#', 'i2', 'i6', '## High', 'i3', '## Medium', 'i4', '## Low', 'i1', 'i5', 'placeholder0',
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
      '#', 'i4', '## A', 'i3', 'i6', '## C', 'i2', '## A, C', 'i5', '## B, A', 'i1', 'placeholder0',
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
      '#', 'i3', '## 2023', 'i2', 'i5', '## 2024', 'i4', '## 2025', 'i1', 'placeholder0',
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
      '#', '## 2024-06-02', 'i1', 'i3', '## 2024-01-01', 'i2', '## 2023-12-31', 'i4', 'placeholder0',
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
      '#', '## 0', 'f', '## 2', 'd', 'g', '## 10', 'b', '## 3.5', 'a', '## -1', 'c', '## 4294967295', 'e', 'placeholder0',
    ]);
  });

  it('groups people by their ids and a property name works as a key', () => {
    const map = items(['a', { Owner: [{ id: 'u2' }] }], ['b', { Owner: [{ id: 'u1' }] }], ['c', { Owner: [{ id: 'u2' }] }]);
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
    expect(run({ groupBy: { scheme: 'never', keys: ['pri'] } }, map)).toEqual(['#', 'a', 'b', 'placeholder0']);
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
      '# 15 pts', '## High 4 pts', 'c', '## Low 1 pts', 'a', '## Done 10 pts', 'b done', 'd done', 'placeholder',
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
