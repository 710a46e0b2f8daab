// Values shaped as Notion's own published API examples send them: every property present,
// rich text in several runs, guests carried in the value itself. Each row was a fault.
import { describe, expect, it } from 'vitest';
import { toDisplayData, formatNumber } from '../notion/display';
import { peopleStore } from '../notion/peopleStore';
import type { NotionDatabase, NotionPage, PropertyValueRecord } from '../notion/types';
import { CalculateScheme, DisplayType as D } from '../notion/vocabulary';
import { aggregate } from './aggregation';
import { groupHeadingParts } from './groupHeading';
import { buildChecklist } from './grouping';
import type { ConnectedBlock, GroupHeadingRow } from './types';

const run = (text: string, extra: object = {}) => ({
  type: 'text',
  text: { content: text, link: null },
  annotations: { bold: false, italic: false, color: 'default' },
  plain_text: text,
  href: null,
  ...extra,
});

const guest = {
  object: 'user',
  id: '71e95936-2737-4e11-b03d-f174f6f13087',
  name: 'Ada Guest',
  avatar_url: 'https://s3.example.test/ada.png',
  type: 'person',
  person: { email: 'ada@example.test' },
};
const member = { object: 'user', id: 'e79a0b74-3aba-4149-9f74-0bb5791a6ee6' };

// A page of Notion's "Grocery list" example, every property present as the API sends it.
const kale: NotionPage = {
  id: '59833787-2cf9-4fdf-8782-e53db20768a5',
  url: 'https://www.notion.so/Tuscan-kale-598337872cf94fdf8782e53db20768a5',
  properties: {
    Name: {
      id: 'title',
      type: 'title',
      title: [run('Tuscan '), run('kale', { annotations: { bold: true } })],
    },
    Description: {
      id: '_Tc_',
      type: 'rich_text',
      rich_text: [run('A dark '), run('green'), run(' leafy vegetable')],
    },
    Notes: { id: 'n0te', type: 'rich_text', rich_text: [] },
    Price: { id: 'BJXS', type: 'number', number: null },
    Discount: { id: 'disc', type: 'number', number: 0.07 },
    Store: { id: 'st0r', type: 'select', select: null },
    Shoppers: { id: 'shop', type: 'people', people: [guest, member] },
    Owner: { id: 'ownr', type: 'created_by', created_by: guest },
  },
};

const withValues = (id: string, values: Record<string, unknown>): NotionPage => ({
  id,
  properties: Object.fromEntries(
    Object.entries(kale.properties).map(([name, entry]) => {
      const type = entry.type as string;
      return [name, name in values ? ({ ...entry, [type]: values[name] } as PropertyValueRecord) : entry];
    }),
  ),
});

const database: NotionDatabase = {
  id: 'db',
  properties: {
    Name: { id: 'title', name: 'Name', type: 'title' },
    Shoppers: { id: 'shop', name: 'Shoppers', type: 'people' },
    Status: {
      id: 'stat',
      name: 'Status',
      type: 'status',
      status: {
        options: [
          { id: 'todo', name: 'To do', color: 'red' },
          { id: 'st-done', name: 'Done', color: 'green' },
        ],
        groups: [{ id: 'g', name: 'Complete', option_ids: [] }],
      },
    },
    Bought: { id: 'buy', name: 'Bought', type: 'checkbox' },
  },
};

const block = (config: ConnectedBlock['config']): ConnectedBlock => ({
  blockId: 'db',
  workspaceId: 'w',
  _id: 'x',
  blockType: 'database',
  type: 'todo',
  config,
});

const cases: Array<[string, () => unknown, unknown]> = [
  [
    'a title of several runs reads as Notion shows it',
    () => toDisplayData(kale.properties.Name, { displayType: D.TEXT }),
    { type: D.TEXT, text: 'Tuscan kale' },
  ],
  [
    'rich text runs are joined without added blanks',
    () => toDisplayData(kale.properties.Description, { displayType: D.TEXT }),
    { type: D.TEXT, text: 'A dark green leafy vegetable' },
  ],
  ['a percentage has no float artefacts', () => formatNumber(0.07, 'percent'), '7%'],
  ['a percentage keeps its real digits', () => formatNumber(0.1234, 'percent'), '12.34%'],
  [
    'a guest keeps name and picture in an avatar group',
    () => toDisplayData(kale.properties.Shoppers, { displayType: D.AVATAR_GROUP }),
    {
      type: D.AVATAR_GROUP,
      pageId: 'shop',
      items: [{ url: guest.avatar_url, name: 'Ada Guest', id: guest.id }],
    },
  ],
  [
    'a guest shows by name in a people list and as text',
    () => [
      toDisplayData(kale.properties.Shoppers, { displayType: D.PEOPLE_FULL }),
      toDisplayData(kale.properties.Shoppers, { displayType: D.TEXT }),
    ],
    [
      { type: D.PEOPLE_FULL, peopleList: [{ name: 'Ada Guest', url: guest.avatar_url, id: guest.id }] },
      { type: D.TEXT, text: 'Ada Guest' },
    ],
  ],
  [
    'a guest who created the item shows as its avatar',
    () => toDisplayData(kale.properties.Owner, { displayType: D.AVATAR }),
    { type: D.AVATAR, url: guest.avatar_url, name: 'Ada Guest', pageId: 'ownr', userId: guest.id },
  ],
  [
    'a workspace user still wins over the value',
    () => {
      peopleStore.setState({
        userMap: { [guest.id]: { id: guest.id, name: 'Ada Member', avatar_url: null } },
      });
      return toDisplayData(kale.properties.Shoppers, { displayType: D.TEXT });
    },
    { type: D.TEXT, text: 'Ada Member' },
  ],
  [
    '"Count empty" counts values that Notion sends empty',
    () =>
      ['Notes', 'Price', 'Store', 'Description'].map((name) =>
        aggregate(
          { calculate: { field: kale.properties[name].id, scheme: CalculateScheme.COUNT_EMPTY } },
          [
            kale,
            withValues('b', { Notes: [run('x')], Price: 3, Store: { id: 's', name: 'Shop', color: 'red' } }),
          ].map((data) => ({ data })),
        ),
      ),
    ['1', '1', '1', '0'],
  ],
  [
    '"Count not empty" leaves those out',
    () =>
      aggregate({ calculate: { field: 'BJXS', scheme: CalculateScheme.COUNT_NOT_EMPTY } }, [
        { data: kale },
        { data: withValues('b', { Price: 0 }) },
      ]),
    '1',
  ],
  [
    'a people group heading shows names, a guest from the value',
    () => {
      peopleStore.setState({
        userMap: { [member.id]: { id: member.id, name: 'Mo Member', avatar_url: 'https://a.test/m.png' } },
      });
      const { list } = buildChecklist(
        block({ groupBy: { scheme: 'field', keys: ['shop'] } }),
        database,
        ['a'],
        { shop: 'Shoppers' },
        { a: kale },
      );
      const heading = list.find((row): row is GroupHeadingRow => 'type' in row && row.type === 'subtitle');
      return groupHeadingParts(heading!, database.properties.Shoppers, peopleStore.getState().userMap).map(
        (part) => [part.text, part.avatarUrl],
      );
    },
    [
      ['Ada Guest', guest.avatar_url],
      ['Mo Member', 'https://a.test/m.png'],
    ],
  ],
  [
    'a relation group heading shows the related titles where known',
    () =>
      groupHeadingParts(
        { text: 'r1, r2', values: ['r1', 'r2'] },
        { id: 'rel', name: 'Recipes', type: 'relation' },
        {},
        { r1: { id: 'r1', name: 'Soup' } },
      ).map((part) => part.text),
    ['Soup, r2'],
  ],
  [
    'a status "Done" group and the done group have different keys',
    () => {
      const items = {
        a: {
          id: 'a',
          properties: {
            Status: { id: 'stat', type: 'status', status: { id: 'st-done' } },
            Bought: { id: 'buy', type: 'checkbox', checkbox: false },
          },
        },
        b: {
          id: 'b',
          properties: {
            Status: { id: 'stat', type: 'status', status: { id: 'todo' } },
            Bought: { id: 'buy', type: 'checkbox', checkbox: true },
          },
        },
      } as Record<string, NotionPage>;
      const { list } = buildChecklist(
        block({ groupBy: { scheme: 'field', keys: ['stat'] } }),
        database,
        ['a', 'b'],
        { stat: 'Status' },
        items,
      );
      const headings = list.filter((row): row is GroupHeadingRow => 'type' in row && row.type === 'subtitle');
      return headings.map((row) => [row.text, row.id]);
    },
    [
      ['Done', 'group:Done'],
      ['Done', 'done'],
    ],
  ],
  [
    'a status option added after the schema was loaded is headed by its name, not its id',
    () => {
      const fresh = { id: 'c0f6e9a2-1b2d-4e8a-9f3c-2d1e0b7a6c5d', name: 'Waiting', color: 'yellow' };
      const status = (id: string, value: object): NotionPage => ({
        id,
        properties: { Status: { id: 'stat', type: 'status', status: value } },
      });
      const items = { a: status('a', fresh), b: status('b', { id: 'todo', name: 'To do', color: 'red' }) };
      const { list } = buildChecklist(
        block({ groupBy: { scheme: 'field', keys: ['stat'] }, checkable: { scheme: 'never' } }),
        database,
        ['a', 'b'],
        { stat: 'Status' },
        items,
      );
      return list
        .filter((row): row is GroupHeadingRow => 'type' in row && row.type === 'subtitle')
        .map((r) => r.text);
    },
    ['To do', 'Waiting'],
  ],
  [
    'a people group heading shows a user without a name by picture, not by id',
    () => {
      peopleStore.setState({
        userMap: { [member.id]: { id: member.id, name: null, avatar_url: 'https://a.test/m.png' } },
      });
      return groupHeadingParts(
        { text: member.id, values: [member.id] },
        database.properties.Shoppers,
        peopleStore.getState().userMap,
      ).map((part) => [part.text, part.avatarUrl]);
    },
    [['', 'https://a.test/m.png']],
  ],
];

describe('Notion data as the API sends it', () => {
  it.each(cases)('%s', (_name, actual, expected) => {
    expect(actual()).toEqual(expected);
  });
});
