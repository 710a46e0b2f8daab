import type { ConnectedBlock } from '../src/lists/types';
import type { NotionDatabase, NotionPage, NotionProperty } from '../src/notion/types';
import { richText } from '../tests/service/fixtures/notionShapes';

/** A small deterministic random source, so every run sees the same data. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const colors = ['default', 'gray', 'brown', 'orange', 'yellow', 'green', 'blue', 'purple', 'pink', 'red'];
const option = (name: string, index: number) => ({
  id: `opt-${name}`,
  name,
  color: colors[index % colors.length],
});
const priorities = ['Urgent', 'High', 'Medium', 'Low', 'Someday'].map(option);
const tags = ['home', 'work', 'errand', 'call', 'read', 'write', 'buy', 'fix'].map(option);
const states = ['Not started', 'Waiting', 'In progress', 'Done', 'Archived'].map(option);

const properties: NotionProperty[] = [
  { id: 'title', name: 'Name', type: 'title', title: {} },
  { id: 'nts', name: 'Notes', type: 'rich_text', rich_text: {} },
  { id: 'pts', name: 'Points', type: 'number', number: { format: 'number' } },
  { id: 'pri', name: 'Priority', type: 'select', select: { options: priorities } },
  { id: 'tag', name: 'Tags', type: 'multi_select', multi_select: { options: tags } },
  {
    id: 'sts',
    name: 'State',
    type: 'status',
    status: {
      options: states,
      groups: [
        { id: 'g1', name: 'To-do', option_ids: ['opt-Not started', 'opt-Waiting'] },
        { id: 'g2', name: 'In progress', option_ids: ['opt-In progress'] },
        { id: 'g3', name: 'Complete', option_ids: ['opt-Done', 'opt-Archived'] },
      ],
    },
  },
  { id: 'due', name: 'Due', type: 'date', date: {} },
  { id: 'own', name: 'Owner', type: 'people', people: {} },
  { id: 'lnk', name: 'Link', type: 'url', url: {} },
  { id: 'mail', name: 'Mail', type: 'email', email: {} },
  { id: 'tel', name: 'Phone', type: 'phone_number', phone_number: {} },
  { id: 'fml', name: 'Score', type: 'formula', formula: { expression: 'x' } },
  { id: 'rel', name: 'Parent', type: 'relation', relation: { database_id: 'bench-db' } },
  { id: 'uid', name: 'Key', type: 'unique_id', unique_id: { prefix: 'T' } },
  { id: 'ctm', name: 'Created', type: 'created_time', created_time: {} },
  { id: 'leb', name: 'Edited by', type: 'last_edited_by', last_edited_by: {} },
  { id: 'fil', name: 'Files', type: 'files', files: {} },
  { id: 'rup', name: 'Total', type: 'rollup', rollup: {} },
];

export const benchDatabase: NotionDatabase = {
  id: 'bench-db',
  title: [{ plain_text: 'Bench' }],
  properties: Object.fromEntries(properties.map((p) => [p.name, p])),
};

export const benchFieldMap: Record<string, string> = Object.fromEntries(
  properties.map((p) => [p.id, p.name]),
);

export function benchBlock(config: ConnectedBlock['config']): ConnectedBlock {
  return { blockId: 'benchdb', workspaceId: 'w', _id: 'srv', blockType: 'database', type: 'todo', config };
}

/** `count` items with values of every property type above, some of them empty. */
export function makeItems(count: number, seed = 7): NotionPage[] {
  const next = random(seed);
  const pick = <T>(list: T[]) => list[Math.floor(next() * list.length)];
  const items: NotionPage[] = [];
  for (let i = 0; i < count; i++) {
    const id = `0000${i}`.slice(-5) + '-item-aaaa-bbbb-cccccccccccc';
    const day = 1 + Math.floor(next() * 28);
    const month = 1 + Math.floor(next() * 12);
    const empty = next() < 0.15;
    items.push({
      object: 'page',
      id,
      created_time: '2024-01-01T00:00:00.000Z',
      last_edited_time: '2024-02-01T00:00:00.000Z',
      url: `https://www.notion.so/${id}`,
      properties: {
        Name: { id: 'title', type: 'title', title: [richText(`Task number ${i}`)] },
        Notes: {
          id: 'nts',
          type: 'rich_text',
          rich_text: empty ? [] : [richText('Some notes about the task')],
        },
        Points: { id: 'pts', type: 'number', number: empty ? null : Math.floor(next() * 100) / 4 },
        Priority: { id: 'pri', type: 'select', select: empty ? null : pick(priorities) },
        Tags: { id: 'tag', type: 'multi_select', multi_select: tags.filter(() => next() < 0.2) },
        State: { id: 'sts', type: 'status', status: pick(states) },
        Due: {
          id: 'due',
          type: 'date',
          date: empty
            ? null
            : { start: `2024-${`0${month}`.slice(-2)}-${`0${day}`.slice(-2)}`, end: null, time_zone: null },
        },
        Owner: { id: 'own', type: 'people', people: empty ? [] : [{ object: 'user', id: `user-${i % 7}` }] },
        Link: { id: 'lnk', type: 'url', url: empty ? null : `https://example.com/${i}` },
        Mail: { id: 'mail', type: 'email', email: empty ? null : `someone${i % 30}@example.com` },
        Phone: { id: 'tel', type: 'phone_number', phone_number: empty ? null : '+1 555 0100' },
        Score: { id: 'fml', type: 'formula', formula: { type: 'number', number: i % 13 } },
        Parent: {
          id: 'rel',
          type: 'relation',
          relation: i > 0 && next() < 0.3 ? [{ id: items[i - 1].id }] : [],
          has_more: false,
        },
        Key: { id: 'uid', type: 'unique_id', unique_id: { prefix: 'T', number: i + 1 } },
        Created: { id: 'ctm', type: 'created_time', created_time: '2024-01-01T00:00:00.000Z' },
        'Edited by': {
          id: 'leb',
          type: 'last_edited_by',
          last_edited_by: { object: 'user', id: `user-${i % 5}` },
        },
        Files: {
          id: 'fil',
          type: 'files',
          files: empty
            ? []
            : [
                {
                  name: 'photo.png',
                  type: 'external',
                  external: { url: `https://img.example.com/${i}.png` },
                },
              ],
        },
        Total: { id: 'rup', type: 'rollup', rollup: { type: 'number', number: 3, function: 'sum' } },
      },
    });
  }
  return items;
}
