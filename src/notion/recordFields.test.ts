import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ConnectedBlock } from '../lists/types';
import {
  applyDefaultValues,
  databaseTitle,
  idWithoutDashes,
  pageTitle,
  propertyGroupValue,
  propertyValue,
  relationMap,
  resolveRenderAsLink,
  resolveTitleProperty,
} from './recordFields';
import type { DefaultValuePair, NotionDatabase, NotionProperty, PropertyValueRecord } from './types';

const db = (properties: NotionProperty[]): NotionDatabase => ({
  id: 'a-b-c',
  title: [{ plain_text: 'Road' }, { plain_text: 'map' }],
  properties: Object.fromEntries(properties.map((p) => [p.name, p])),
});
const prop = (name: string, type: string, extra: Partial<NotionProperty> = {}): NotionProperty => ({
  id: `id-${name}`,
  name,
  type,
  ...extra,
});
const block = (renderAsLink?: NonNullable<ConnectedBlock['config']>['renderAsLink']): ConnectedBlock => ({
  blockId: 'abc',
  workspaceId: 'w',
  _id: 'x',
  blockType: 'database',
  type: 'todo',
  config: renderAsLink ? { renderAsLink } : undefined,
});

describe('ids and titles', () => {
  it('drops every dash of an id', () => {
    expect(idWithoutDashes('1a2b-3c4d-5e6f')).toBe('1a2b3c4d5e6f');
  });

  it('joins the database title without blanks', () => {
    expect(databaseTitle(db([]))).toBe('Roadmap');
    expect(databaseTitle(undefined)).toBeUndefined();
  });

  it.each<[string, Record<string, PropertyValueRecord> | undefined, string | undefined]>([
    [
      'plain text joined and trimmed',
      { Name: { type: 'title', title: [{ plain_text: ' foo' }, { plain_text: 'bar ' }] } },
      'foobar',
    ],
    [
      'text.content where plain_text is empty',
      {
        Name: { type: 'title', title: [{ plain_text: '', text: { content: 'typed' } }, { plain_text: '' }] },
      },
      'typed',
    ],
    [
      'the first title value in map order',
      {
        A: { type: 'rich_text', rich_text: [] },
        B: { type: 'title', title: [{ plain_text: 'b' }] },
        C: { type: 'title', title: [{ plain_text: 'c' }] },
      },
      'b',
    ],
    ['no title value', { A: { type: 'rich_text', rich_text: [{ plain_text: 'x' }] } }, undefined],
    ['a title value that is no list', { A: { type: 'title', title: null } }, undefined],
    ['no properties', undefined, undefined],
  ])('pageTitle: %s', (_name, properties, expected) => {
    expect(pageTitle(properties)).toBe(expected);
  });

  it('resolves the first title property', () => {
    expect(resolveTitleProperty(db([prop('Notes', 'rich_text'), prop('Name', 'title')]).properties)).toEqual({
      id: 'id-Name',
      key: 'Name',
      valid: true,
    });
    expect(resolveTitleProperty({})).toEqual({ id: '', key: '', valid: false });
  });
});

describe('resolveRenderAsLink', () => {
  const schema = db([
    prop('Name', 'title'),
    prop('Home', 'url'),
    prop('Docs', 'url'),
    prop('Notes', 'rich_text'),
  ]);
  it.each<[string, ConnectedBlock, NotionDatabase | undefined, { key: string; valid: boolean }]>([
    ['auto takes the first url property', block(), schema, { key: 'Home', valid: true }],
    ['explicit auto', block({ scheme: 'auto' }), schema, { key: 'Home', valid: true }],
    ['custom url property', block({ scheme: 'custom', key: 'Docs' }), schema, { key: 'Docs', valid: true }],
    [
      'custom property that is no url',
      block({ scheme: 'custom', key: 'Notes' }),
      schema,
      { key: '', valid: false },
    ],
    [
      'custom property that is gone',
      block({ scheme: 'custom', key: 'Gone' }),
      schema,
      { key: '', valid: false },
    ],
    ['never', block({ scheme: 'never' }), schema, { key: '', valid: false }],
    ['no url property', block(), db([prop('Name', 'title')]), { key: '', valid: false }],
    ['no database', block(), undefined, { key: '', valid: false }],
  ])('%s', (_name, b, database, expected) => {
    expect(resolveRenderAsLink(b, database)).toEqual(expected);
  });
});

describe('propertyValue and propertyGroupValue', () => {
  const option = { id: 'opt1', name: 'One', color: 'red' };
  const date = { start: '2024-03-05', end: '2024-03-07' };
  it.each<[string, unknown, string, unknown, unknown]>([
    [
      'title',
      [{ text: { content: 'a' } }, { plain_text: 'b' }, { text: { content: 'c' } }],
      'title',
      'ac',
      'ac',
    ],
    ['title that is no list', null, 'title', '', ''],
    ['multi_select', [option, { id: 'opt2' }], 'multi_select', ['opt1', 'opt2'], ['opt1', 'opt2']],
    ['people', [{ id: 'u1', name: 'Ann' }], 'people', ['u1'], ['u1']],
    [
      'rich_text elements stay',
      [{ plain_text: 'x' }],
      'rich_text',
      [{ plain_text: 'x' }],
      [{ plain_text: 'x' }],
    ],
    ['select', option, 'select', 'opt1', 'opt1'],
    ['empty select', null, 'select', undefined, undefined],
    ['created_by', { id: 'u2', object: 'user' }, 'created_by', 'u2', 'u2'],
    ['date', date, 'date', date, '2024-03-05'],
    ['empty date', null, 'date', null, undefined],
    [
      'formula object stays',
      { type: 'number', number: 3 },
      'formula',
      { type: 'number', number: 3 },
      { type: 'number', number: 3 },
    ],
    [
      'unique_id object stays',
      { prefix: 'T', number: 1 },
      'unique_id',
      { prefix: 'T', number: 1 },
      { prefix: 'T', number: 1 },
    ],
    ['number', 4, 'number', 4, 4],
    ['checkbox', false, 'checkbox', false, false],
    ['url', 'https://a', 'url', 'https://a', 'https://a'],
  ])('%s', (_name, value, type, editorValue, groupValue) => {
    expect(propertyValue(value, type)).toEqual(editorValue);
    expect(propertyGroupValue(value, type)).toEqual(groupValue);
  });
});

describe('applyDefaultValues', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('resolves "$tomorrow" on 31 December to the first of January of the next year', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2024, 11, 31, 23, 30));
    const properties: Record<string, PropertyValueRecord> = {};
    applyDefaultValues(
      [['due', { id: 'due', type: 'date', date: { start: '$tomorrow', end: null } }]],
      properties,
    );
    expect(properties).toStrictEqual({ due: { date: { start: '2025-01-01' } } });
  });

  it('resolves "$today" to the local date', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2024, 1, 29, 0, 5));
    const properties: Record<string, PropertyValueRecord> = {};
    applyDefaultValues([['due', { type: 'date', date: { start: '$today' } }]], properties);
    expect(properties).toStrictEqual({ due: { date: { start: '2024-02-29' } } });
  });

  it('copies values only where the item has none, and keeps the rest as given', () => {
    const tag = { id: 'tag', type: 'select', select: { id: 'o1', name: 'A', color: 'red' } };
    const fixed = { id: 'due', type: 'date', date: { start: '2024-05-01', end: null } };
    const noDate = { id: 'when', type: 'date', date: null };
    const defaults: DefaultValuePair[] = [
      ['tag', tag],
      ['due', fixed],
      ['when', noDate],
      ['done', { id: 'done', type: 'checkbox', checkbox: true }],
      ['empty', null],
      ['odd', { type: 'date', date: { start: '$yesterday' } }],
      ['was-null', { id: 'was-null', type: 'checkbox', checkbox: true }],
    ];
    const properties: Record<string, PropertyValueRecord | null> = {
      Name: { title: [{ text: { content: 'New' } }] },
      done: { checkbox: false },
      'was-null': null,
    };
    applyDefaultValues(defaults, properties as Record<string, PropertyValueRecord>);
    expect(properties).toStrictEqual({
      Name: { title: [{ text: { content: 'New' } }] },
      done: { checkbox: false },
      'was-null': { id: 'was-null', type: 'checkbox', checkbox: true },
      tag,
      due: fixed,
      when: noDate,
    });
  });

  it('does nothing without defaults', () => {
    const properties = { a: { checkbox: true } };
    applyDefaultValues(undefined, properties);
    expect(properties).toStrictEqual({ a: { checkbox: true } });
  });
});

describe('relationMap', () => {
  it('maps each related database to its relation properties in schema order', () => {
    const properties = db([
      prop('Owner', 'relation', { relation: { database_id: 'bbbb-2222' } }),
      prop('Name', 'title'),
      prop('Parent', 'relation', { relation: { database_id: 'aaaa-1111' } }),
      prop('Reviewer', 'relation', { relation: { database_id: 'bbbb-2222' } }),
      prop('Broken', 'relation', {}),
    ]).properties;
    const map = relationMap(properties);
    expect(map).toEqual({ bbbb2222: ['id-Owner', 'id-Reviewer'], aaaa1111: ['id-Parent'] });
    expect(Object.keys(map)).toEqual(['bbbb2222', 'aaaa1111']);
    expect(relationMap(undefined)).toEqual({});
  });
});
