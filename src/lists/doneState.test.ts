import { describe, expect, it } from 'vitest';
import type { NotionDatabase, NotionPage, NotionProperty } from '../notion/types';
import { isItemDone, resolveCheckable } from './doneState';
import type { BlockConfig, CheckableInfo, ConnectedBlock } from './types';

const block = (config?: BlockConfig): ConnectedBlock => ({
  blockId: 'db1',
  workspaceId: 'ws1',
  _id: 'srv1',
  blockType: 'database',
  type: 'todo',
  config,
});

const database = (...properties: NotionProperty[]): NotionDatabase => ({
  id: 'db-1',
  properties: Object.fromEntries(properties.map((p) => [p.name, p])),
});

const checkbox = (name: string): NotionProperty => ({
  id: `id-${name}`,
  name,
  type: 'checkbox',
  checkbox: {},
});
const status = (
  name: string,
  options: string[],
  groups: [string, string, string[] | undefined][],
): NotionProperty => ({
  id: `id-${name}`,
  name,
  type: 'status',
  status: {
    options: options.map((o) => ({ id: `o-${o}`, name: o, color: 'gray' })),
    groups: groups.map(([id, groupName, optionIds]) => ({ id, name: groupName, option_ids: optionIds })),
  },
});
const text = (name: string): NotionProperty => ({ id: `id-${name}`, name, type: 'rich_text' });

const standardStatus = status(
  'State',
  ['Not started', 'Doing', 'Done', 'Shipped'],
  [
    ['g-todo', 'To-do', ['o-Not started']],
    ['g-prog', 'In progress', ['o-Doing']],
    ['g-done', 'Complete', ['o-Done', 'o-Shipped']],
  ],
);

const empty: CheckableInfo = { key: '', valid: 'no', validIds: [], notValidIds: [], notValidGroupIds: [] };

describe('resolveCheckable', () => {
  it.each<[string, ConnectedBlock | undefined, NotionDatabase | undefined, CheckableInfo]>([
    [
      'no configuration: the first checkbox',
      block(),
      database(text('Notes'), checkbox('Ticked'), checkbox('Other')),
      { ...empty, key: 'Ticked', type: 'checkbox', valid: 'yes' },
    ],
    [
      'a checkbox wins over an earlier status',
      block({ checkable: { scheme: 'auto' } }),
      database(standardStatus, checkbox('Ticked')),
      { ...empty, key: 'Ticked', type: 'checkbox', valid: 'yes' },
    ],
    [
      'status: every option of the "Complete" group, in any case',
      block(),
      database(status('State', ['A', 'B', 'Done'], [['g1', 'COMPLETE', ['o-A', 'o-B']]])),
      { ...empty, key: 'State', type: 'status', valid: 'yes', validIds: ['o-A', 'o-B'] },
    ],
    [
      'status without a complete group: the option named done',
      block(),
      database(status('State', ['Todo', 'dOnE'], [['g1', 'Open', ['o-Todo']]])),
      { ...empty, key: 'State', type: 'status', valid: 'yes', validIds: ['o-dOnE'] },
    ],
    [
      'status with neither: not checkable',
      block(),
      database(status('State', ['Todo', 'Finished'], [['g1', 'Open', ['o-Todo']]])),
      { ...empty, key: 'State', type: 'status', valid: 'no' },
    ],
    [
      'an empty complete group wins over a done option',
      block(),
      database(status('State', ['Todo', 'Done'], [['g1', 'complete', []]])),
      { ...empty, key: 'State', type: 'status', valid: 'no' },
    ],
    [
      'a complete group without option ids falls back to the done option',
      block(),
      database(status('State', ['Todo', 'Done'], [['g1', 'complete', undefined]])),
      { ...empty, key: 'State', type: 'status', valid: 'yes', validIds: ['o-Done'] },
    ],
    ['scheme never', block({ checkable: { scheme: 'never' } }), database(checkbox('Ticked')), empty],
    ['no database info yet', block(), undefined, empty],
    ['no done property at all', block(), database(text('Notes')), empty],
    [
      'custom: a group and an option that exist',
      block({
        checkable: {
          scheme: 'custom',
          key: 'State',
          done: { groupIds: ['g-prog'], statusIds: ['o-Done', 'o-Doing'] },
        },
      }),
      database(checkbox('Ticked'), standardStatus),
      { ...empty, key: 'State', type: 'status', valid: 'yes', validIds: ['o-Doing', 'o-Done'] },
    ],
    [
      'custom: an option that no longer exists grades partial',
      block({
        checkable: { scheme: 'custom', key: 'State', done: { groupIds: ['g-done'], statusIds: ['o-gone'] } },
      }),
      database(standardStatus),
      {
        ...empty,
        key: 'State',
        type: 'status',
        valid: 'partial',
        validIds: ['o-Done', 'o-Shipped'],
        notValidIds: ['o-gone'],
      },
    ],
    [
      'custom: only missing ids is not checkable',
      block({ checkable: { scheme: 'custom', key: 'State', done: { groupIds: ['g-gone'] } } }),
      database(standardStatus),
      { ...empty, key: 'State', type: 'status', valid: 'no', notValidGroupIds: ['g-gone'] },
    ],
    [
      'custom: no done lists',
      block({ checkable: { scheme: 'custom', key: 'State' } }),
      database(standardStatus),
      { ...empty, key: 'State', type: 'status', valid: 'no' },
    ],
    [
      'custom: a property that is not a status',
      block({ checkable: { scheme: 'custom', key: 'Ticked', done: { statusIds: ['x'] } } }),
      database(checkbox('Ticked')),
      empty,
    ],
    [
      'custom: a property that no longer exists',
      block({ checkable: { scheme: 'custom', key: 'Gone', done: { statusIds: ['x'] } } }),
      database(standardStatus),
      empty,
    ],
  ])('%s', (_name, b, db, expected) => {
    expect(resolveCheckable(b, db)).toStrictEqual(expected);
  });
});

describe('isItemDone', () => {
  const statusInfo: CheckableInfo = {
    ...empty,
    key: 'State',
    type: 'status',
    valid: 'yes',
    validIds: ['o-Done'],
  };
  const checkboxInfo: CheckableInfo = { ...empty, key: 'Ticked', type: 'checkbox', valid: 'yes' };
  const item = (properties: NotionPage['properties']): NotionPage => ({ id: 'p1', properties });

  it.each<[string, CheckableInfo, NotionPage | undefined, boolean]>([
    ['ticked checkbox', checkboxInfo, item({ Ticked: { type: 'checkbox', checkbox: true } }), true],
    ['unticked checkbox', checkboxInfo, item({ Ticked: { type: 'checkbox', checkbox: false } }), false],
    [
      'status among the done ids',
      statusInfo,
      item({ State: { type: 'status', status: { id: 'o-Done' } } }),
      true,
    ],
    [
      'status not among them',
      statusInfo,
      item({ State: { type: 'status', status: { id: 'o-Doing' } } }),
      false,
    ],
    ['empty status', statusInfo, item({ State: { type: 'status', status: null } }), false],
    // a local change written before the service answered carries no type
    ['entry without a type', checkboxInfo, item({ Ticked: { checkbox: true } }), false],
    ['no entry', checkboxInfo, item({}), false],
    ['no key', { ...checkboxInfo, key: '' }, item({ '': { type: 'checkbox', checkbox: true } }), false],
    // the item's own entry decides, not the type the info expects
    [
      'a checkbox entry under a status key',
      statusInfo,
      item({ State: { type: 'checkbox', checkbox: true } }),
      true,
    ],
    ['another type', checkboxInfo, item({ Ticked: { type: 'rich_text', rich_text: [] } }), false],
    ['no item', checkboxInfo, undefined, false],
  ])('%s', (_name, info, page, expected) => {
    expect(isItemDone(info, page)).toBe(expected);
  });
});
