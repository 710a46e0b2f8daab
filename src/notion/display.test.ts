import { beforeEach, describe, expect, it } from 'vitest';
import { appStateStore } from '../foundation/appStateStore';
import {
  allowedDisplayTypes,
  allowsFit,
  allowsPlaceholder,
  allowsSecondary,
  allowsSize,
  DisplayType as D,
  displayTypeLabels,
  paletteColor,
  PositionType,
  toDisplayData,
} from './display';
import { peopleStore } from './peopleStore';
import type { PropertyValueRecord, RelationOption } from './types';

const people = {
  ann: { id: 'ann', name: 'Ann', avatar_url: 'https://img/ann.png' },
  bob: { id: 'bob', name: 'Bob', avatar_url: null },
  anon: { id: 'anon', name: '', avatar_url: 'https://img/anon.png' },
};

beforeEach(() => {
  peopleStore.setState({ userMap: people, userListMap: { w: Object.keys(people) } });
  appStateStore.setState({ primaryColor: 'rgb(1, 2, 3)' });
});

const v = (type: string, value: unknown, id = 'prop'): PropertyValueRecord => ({ id, type, [type]: value });
const relationNames: Record<string, RelationOption> = {
  r1: { id: 'r1', name: 'First' },
  r2: { id: 'r2', name: '' },
  r3: { id: 'r3', name: 'Third' },
};
const option = (name: string, color: string) => ({ id: `o-${name}`, name, color });

type Case = [string, PropertyValueRecord | undefined, D | undefined, unknown];

const cases: Case[] = [
  // created_by / last_edited_by
  [
    'creator as avatar',
    v('created_by', { id: 'ann' }),
    D.AVATAR,
    { type: D.AVATAR, url: 'https://img/ann.png', name: 'Ann', pageId: 'prop', userId: 'ann' },
  ],
  [
    'creator without picture',
    v('last_edited_by', { id: 'bob' }),
    D.AVATAR,
    { type: D.AVATAR, url: undefined, name: 'Bob', pageId: 'prop', userId: 'bob' },
  ],
  [
    'missing creator as avatar',
    v('created_by', { id: 'ghost' }),
    D.AVATAR,
    { type: D.AVATAR, url: undefined, name: 'ghost', pageId: 'prop', userId: 'ghost' },
  ],
  [
    'nameless creator as avatar',
    v('created_by', { id: 'anon' }),
    D.AVATAR,
    { type: D.AVATAR, url: 'https://img/anon.png', name: 'anon', pageId: 'prop', userId: 'anon' },
  ],
  [
    'creator as people',
    v('created_by', { id: 'ann' }),
    D.PEOPLE_FULL,
    { type: D.PEOPLE_FULL, peopleList: [{ name: 'Ann', url: 'https://img/ann.png', id: 'ann' }] },
  ],
  ['missing creator as people', v('created_by', { id: 'ghost' }), D.PEOPLE_FULL, { type: D.PEOPLE_FULL }],
  ['creator as text', v('created_by', { id: 'bob' }), D.TEXT, { type: D.TEXT, text: 'Bob' }],
  ['missing creator as text', v('created_by', { id: 'ghost' }), undefined, { type: D.TEXT }],
  // people
  [
    'people as avatar group',
    v('people', [{ id: 'ann' }, { id: 'bob' }, { id: 'ghost' }, { id: 'anon' }]),
    D.AVATAR_GROUP,
    {
      type: D.AVATAR_GROUP,
      pageId: 'prop',
      items: [
        { url: 'https://img/ann.png', name: 'Ann', id: 'ann' },
        { url: 'https://img/anon.png', name: 'anon', id: 'anon' },
      ],
    },
  ],
  [
    'people without pictures as avatar group',
    v('people', [{ id: 'bob' }]),
    D.AVATAR_GROUP,
    { type: D.AVATAR_GROUP, pageId: 'prop', items: [] },
  ],
  ['no people as avatar group', v('people', []), D.AVATAR_GROUP, { type: D.AVATAR_GROUP, pageId: 'prop' }],
  [
    'people as people',
    v('people', [{ id: 'anon' }, { id: 'bob' }, { id: 'ghost' }]),
    D.PEOPLE_FULL,
    { type: D.PEOPLE_FULL, peopleList: [{ name: 'Bob', url: undefined, id: 'bob' }] },
  ],
  ['no people as people', v('people', []), D.PEOPLE_FULL, { type: D.PEOPLE_FULL }],
  [
    'people as text',
    v('people', [{ id: 'ann' }, { id: 'ghost' }, { id: 'anon' }, { id: 'bob' }]),
    D.TEXT,
    { type: D.TEXT, text: 'Ann, , Bob' },
  ],
  ['only missing people as text', v('people', [{ id: 'ghost' }]), D.TEXT, { type: D.TEXT, text: '' }],
  ['no people as text', v('people', []), D.TEXT, { type: D.TEXT }],
  // dates
  [
    'date default',
    v('date', { start: '2024-03-05', end: '2024-03-09' }),
    undefined,
    { type: D.TEXT, text: '2024-03-05' },
  ],
  ['date as year', v('date', { start: '2024-03-05', end: null }), D.YEAR, { type: D.TEXT, text: '2024' }],
  ['date as year-month', v('date', { start: '2024-03-05' }), D.YEAR_MONTH, { type: D.TEXT, text: '2024-3' }],
  [
    'date as tag falls back to the day',
    v('date', { start: '2024-03-05' }),
    D.TAG,
    { type: D.TEXT, text: '2024-03-05' },
  ],
  ['empty date', v('date', null), D.NOTION_DATE, { type: D.TEXT }],
  ['created time', v('created_time', '2024-03-05T10:00:00.000Z'), D.YEAR, { type: D.TEXT, text: '2024' }],
  ['no edited time', v('last_edited_time', null), D.YEAR, { type: D.TEXT }],
  // texts
  ['email', v('email', 'a@b.c'), D.TAG, { type: D.TEXT, text: 'a@b.c' }],
  ['empty email', v('email', null), undefined, { type: D.TEXT }],
  ['url', v('url', 'https://x'), undefined, { type: D.TEXT, text: 'https://x' }],
  ['empty url', v('url', ''), undefined, { type: D.TEXT }],
  ['phone', v('phone_number', '+1 555'), undefined, { type: D.TEXT, text: '+1 555' }],
  ['no phone', v('phone_number', null), undefined, { type: D.TEXT }],
  ['number', v('number', 0.1 + 0.2), undefined, { type: D.TEXT, text: '0.30000000000000004' }],
  ['zero', v('number', 0), undefined, { type: D.TEXT, text: '0' }],
  ['no number', v('number', null), undefined, { type: D.TEXT }],
  // checkbox
  ['checked as checkbox', v('checkbox', true), D.CHECKBOX, { type: D.CHECKBOX, checked: true }],
  ['unchecked as checkbox', v('checkbox', false), D.CHECKBOX, { type: D.CHECKBOX, checked: false }],
  ['checked as star', v('checkbox', true), D.STAR, { type: D.STAR, checked: true }],
  ['unchecked as star', v('checkbox', false), D.STAR, { type: D.STAR, checked: false }],
  [
    'checked as dot carries the primary colour',
    v('checkbox', true),
    D.DOT,
    { type: D.DOT, color: 'rgb(1, 2, 3)' },
  ],
  ['unchecked as dot', v('checkbox', false), D.DOT, { type: D.DOT }],
  ['checked as text', v('checkbox', true), D.TEXT, { type: D.TEXT, text: '✓' }],
  ['unchecked as text', v('checkbox', false), undefined, { type: D.TEXT, text: '☐' }],
  // files
  [
    'files as list',
    v('files', [
      { name: 'a.png', type: 'external', external: { url: 'https://a' } },
      { name: 'b.pdf', type: 'file', file: { url: 'https://b' } },
      { name: 'c', type: 'other' },
    ]),
    D.FILE_LIST,
    {
      type: D.FILE_LIST,
      fileList: [
        { name: 'a.png', url: 'https://a' },
        { name: 'b.pdf', url: 'https://b' },
        { name: 'c', url: null },
      ],
    },
  ],
  [
    'files as carousel',
    v('files', [{ name: 'a.png', type: 'external', external: { url: 'https://a' } }]),
    D.IMAGE_CAROUSEL,
    { type: D.IMAGE_CAROUSEL, fileList: [{ name: 'a.png', url: 'https://a' }] },
  ],
  ['no files as grid', v('files', []), D.FILE_GRID, { type: D.FILE_GRID }],
  [
    'files as avatar group',
    v('files', [
      { name: 'a', type: 'file', file: { url: 'https://a' } },
      { name: 'c', type: 'other' },
    ]),
    D.AVATAR_GROUP,
    { type: D.AVATAR_GROUP, pageId: 'prop', items: [{ url: 'https://a', name: 'a' }] },
  ],
  ['no files as avatar group', v('files', []), D.AVATAR_GROUP, { type: D.AVATAR_GROUP, pageId: 'prop' }],
  [
    'files as text',
    v('files', [
      { name: 'a', type: 'file' },
      { name: 'b', type: 'external' },
    ]),
    undefined,
    { type: D.TEXT, text: 'a, b' },
  ],
  ['no files as text', v('files', []), undefined, { type: D.TEXT }],
  // options
  ['select as dot', v('select', option('Hot', 'red')), D.DOT, { type: D.DOT, color: 'red' }],
  ['no select as dot', v('select', null), D.DOT, { type: D.DOT }],
  [
    'status as tag',
    v('status', option('Doing', 'blue')),
    D.TAG,
    { type: D.TAG, color: 'blue', name: 'Doing' },
  ],
  ['no select as tag', v('select', null), D.TAG, { type: D.TAG }],
  ['select as text', v('select', option('Hot', 'red')), undefined, { type: D.TEXT, text: 'Hot' }],
  ['no status as text', v('status', null), undefined, { type: D.TEXT }],
  [
    'multi-select as dots',
    v('multi_select', [option('A', 'red'), option('B', 'green')]),
    D.DOT_LIST,
    { type: D.DOT_LIST, colors: ['red', 'green'] },
  ],
  [
    'multi-select as tags',
    v('multi_select', [option('A', 'red')]),
    D.TAG_LIST,
    { type: D.TAG_LIST, tagList: [{ name: 'A', color: 'red' }] },
  ],
  ['empty multi-select as tags', v('multi_select', []), D.TAG_LIST, { type: D.TAG_LIST }],
  [
    'multi-select as text',
    v('multi_select', [option('A', 'red'), option('B', 'green')]),
    D.TEXT,
    { type: D.TEXT, text: 'A, B' },
  ],
  ['empty multi-select as text', v('multi_select', []), D.TEXT, { type: D.TEXT }],
  // rich text
  [
    'title runs joined directly, not trimmed',
    v('title', [{ plain_text: 'foo' }, { plain_text: '', text: { content: 'bar ' } }]),
    D.TEXT,
    { type: D.TEXT, text: 'foobar ' },
  ],
  ['empty title', v('title', []), D.TEXT, { type: D.TEXT }],
  [
    'rich text runs joined directly',
    v('rich_text', [{ plain_text: 'a' }, { plain_text: 'b' }]),
    D.TEXT,
    { type: D.TEXT, text: 'ab' },
  ],
  ['empty rich text', v('rich_text', []), D.TEXT, { type: D.TEXT }],
  // relation
  [
    'relation as list',
    v('relation', [{ id: 'r1' }, { id: 'gone' }, { id: 'r2' }]),
    D.LIST,
    {
      type: D.LIST,
      list: [
        { id: 'r1', text: 'First' },
        { id: 'r2', text: '' },
      ],
    },
  ],
  [
    'relation to items not loaded as list',
    v('relation', [{ id: 'gone' }]),
    D.LIST,
    { type: D.LIST, list: [] },
  ],
  [
    'relation as text',
    v('relation', [{ id: 'r3' }, { id: 'r2' }, { id: 'r1' }]),
    D.TEXT,
    { type: D.TEXT, text: 'Third, First' },
  ],
  [
    'relation to items not loaded as text',
    v('relation', [{ id: 'gone' }]),
    D.TEXT,
    { type: D.TEXT, text: '' },
  ],
  // unique id
  ['unique id', v('unique_id', { prefix: 'TASK', number: 12 }), D.TEXT, { type: D.TEXT, text: 'TASK-12' }],
  [
    'unique id without prefix',
    v('unique_id', { prefix: null, number: 12 }),
    D.TEXT,
    { type: D.TEXT, text: '12' },
  ],
  [
    'unique id number 0',
    v('unique_id', { prefix: 'TASK', number: 0 }),
    D.TEXT,
    { type: D.TEXT, text: 'TASK' },
  ],
  ['empty unique id', v('unique_id', { prefix: '', number: null }), D.TEXT, { type: D.TEXT }],
  // formula results
  ['formula string', v('formula', { type: 'string', string: 'hi' }), D.TEXT, { type: D.TEXT, text: 'hi' }],
  ['empty formula string', v('formula', { type: 'string', string: '' }), D.TEXT, { type: D.TEXT }],
  ['formula number', v('formula', { type: 'number', number: 42 }), D.TEXT, { type: D.TEXT, text: '42' }],
  [
    'formula true as text',
    v('formula', { type: 'boolean', boolean: true }),
    D.TEXT,
    { type: D.TEXT, text: '✓' },
  ],
  [
    'formula false as text',
    v('formula', { type: 'boolean', boolean: false }),
    D.TEXT,
    { type: D.TEXT, text: '☐' },
  ],
  [
    'formula true as checkbox',
    v('formula', { type: 'boolean', boolean: true }),
    D.CHECKBOX,
    { type: D.CHECKBOX, checked: true },
  ],
  ['formula false as dot', v('formula', { type: 'boolean', boolean: false }), D.DOT, { type: D.DOT }],
  [
    'formula date',
    v('formula', { type: 'date', date: { start: '2024-03-05' } }),
    D.YEAR_MONTH,
    { type: D.TEXT, text: '2024-3' },
  ],
  ['formula without result', v('formula', null), D.TEXT, undefined],
  ['formula result handed in directly', { type: 'number', number: 7 }, D.TEXT, { type: D.TEXT, text: '7' }],
  // not drawn
  ['rollup', v('rollup', { type: 'number', number: 3 }), D.TEXT, undefined],
  ['button', v('button', {}), D.TEXT, undefined],
  ['verification', v('verification', { state: 'verified' }), D.TEXT, undefined],
  ['unknown type', v('place', { lat: 1 }), D.TEXT, undefined],
  ['value without type', { id: 'x', checkbox: true }, D.CHECKBOX, undefined],
  ['no value', undefined, D.TEXT, undefined],
];

describe('toDisplayData', () => {
  it.each(cases)('%s', (_name, value, displayType, expected) => {
    const layout = displayType === undefined ? undefined : { displayType };
    expect(toDisplayData(value, layout, relationNames)).toEqual(expected);
  });

  it('reads users and the primary colour at the time of the call', () => {
    const value = v('created_by', { id: 'cy' });
    expect(toDisplayData(value, { displayType: D.TEXT })).toEqual({ type: D.TEXT });
    peopleStore.setState({ userMap: { cy: { id: 'cy', name: 'Cy', avatar_url: null } } });
    expect(toDisplayData(value, { displayType: D.TEXT })).toEqual({ type: D.TEXT, text: 'Cy' });
    expect(toDisplayData(v('checkbox', true), { displayType: D.DOT }, {}, 'red')).toEqual({
      type: D.DOT,
      color: 'red',
    });
    appStateStore.setState({ primaryColor: 'rgb(9, 9, 9)' });
    expect(toDisplayData(v('checkbox', true), { displayType: D.DOT })).toEqual({
      type: D.DOT,
      color: 'rgb(9, 9, 9)',
    });
  });

  it('survives values of the wrong shape', () => {
    for (const type of [
      'people',
      'files',
      'multi_select',
      'relation',
      'title',
      'rich_text',
      'select',
      'date',
      'unique_id',
      'created_by',
    ]) {
      for (const raw of [null, undefined, 'text', 7, {}, [null]]) {
        for (const displayType of Object.values(D)) {
          expect(() => toDisplayData(v(type, raw), { displayType })).not.toThrow();
        }
      }
    }
  });
});

describe('allowedDisplayTypes', () => {
  it.each<[string, PositionType | undefined, D[]]>([
    ['created_by', undefined, [D.AVATAR, D.PEOPLE_FULL, D.TEXT]],
    ['people', PositionType.LEFT, [D.AVATAR_GROUP, D.PEOPLE_FULL, D.TEXT]],
    ['date', undefined, [D.NOTION_DATE, D.HUMAN_DATE, D.YEAR, D.YEAR_MONTH]],
    ['last_edited_time', undefined, [D.NOTION_DATE, D.HUMAN_DATE, D.YEAR, D.YEAR_MONTH]],
    ['unique_id', undefined, [D.TEXT]],
    ['rich_text', PositionType.COVER, [D.TEXT]],
    [
      'files',
      PositionType.COVER,
      [D.IMAGE_CAROUSEL, D.IMAGE_LIST, D.FILE_LIST, D.FILE_GRID, D.AVATAR_GROUP, D.TEXT],
    ],
    ['files', PositionType.BODY, [D.FILE_LIST, D.FILE_GRID, D.AVATAR_GROUP, D.TEXT]],
    ['files', undefined, [D.FILE_LIST, D.FILE_GRID, D.AVATAR_GROUP, D.TEXT]],
    ['status', undefined, [D.TAG, D.DOT, D.TEXT]],
    ['multi_select', undefined, [D.TAG_LIST, D.DOT_LIST, D.TEXT]],
    ['relation', undefined, [D.LIST, D.TEXT]],
    ['checkbox', undefined, [D.CHECKBOX, D.STAR, D.DOT, D.TEXT]],
    ['formula', undefined, [D.TEXT, D.CHECKBOX, D.STAR, D.DOT]],
    ['rollup', undefined, []],
    ['button', undefined, []],
    ['toString', undefined, []],
  ])('%s in %s', (type, position, expected) => {
    expect(allowedDisplayTypes(type, position)).toEqual(expected);
  });

  it('hands out copies', () => {
    allowedDisplayTypes('status').pop();
    expect(allowedDisplayTypes('status')).toHaveLength(3);
  });

  it('lists the labels in the offering order', () => {
    expect(Object.keys(displayTypeLabels).slice(10, 14)).toEqual([
      D.LIST,
      D.IMAGE,
      D.IMAGE_CAROUSEL,
      D.IMAGE_LIST,
    ]);
    expect(Object.keys(displayTypeLabels)).toHaveLength(20);
  });
});

describe('layout settings by display type', () => {
  it.each<[D | undefined, boolean, boolean, boolean]>([
    // [type, size and secondary, fit, placeholder]
    [D.IMAGE, false, true, false],
    [D.IMAGE_CAROUSEL, false, true, false],
    [D.IMAGE_LIST, false, false, false],
    [D.AVATAR, true, false, true],
    [D.AVATAR_GROUP, true, false, true],
    [D.DOT, true, false, true],
    [D.DOT_LIST, true, false, true],
    [D.TEXT, true, false, false],
    [D.TAG, true, false, false],
    [undefined, true, false, false],
  ])('%s', (type, size, fit, placeholder) => {
    expect([allowsSize(type), allowsSecondary(type), allowsFit(type), allowsPlaceholder(type)]).toEqual([
      size,
      size,
      fit,
      placeholder,
    ]);
  });
});

describe('paletteColor', () => {
  it.each<[string | undefined, boolean, string]>([
    ['blue', false, 'rgb(94, 135, 201)'],
    ['red', false, 'rgb(223, 84, 82)'],
    ['blue', true, 'rgb(190, 190, 190)'],
    ['rgb(1, 2, 3)', false, 'rgb(190, 190, 190)'],
    ['constructor', false, 'rgb(190, 190, 190)'],
    [undefined, false, 'rgb(190, 190, 190)'],
  ])('%j (secondary %j)', (name, secondary, expected) => {
    expect(paletteColor(name, secondary)).toBe(expected);
  });
});
