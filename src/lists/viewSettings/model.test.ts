import { describe, expect, it } from 'vitest';
import type { BlockConfig, ItemLayout } from '../../notion/blockTypes';
import { allowedDisplayTypes } from '../../notion/display';
import type { DefaultValuePair } from '../../notion/types';
import {
  CalculateScheme,
  DateFormatType,
  DisplayType as D,
  ItemScheme,
  PositionType as P,
} from '../../notion/vocabulary';
import {
  addDefault,
  addLayout,
  canAddDefault,
  changeDefaultProperty,
  changePending,
  defaultChoices,
  defaultTitleLayout,
  displayChoices,
  groupsByDate,
  newPendingItem,
  removeLayout,
  setCalculateField,
  setCheckable,
  setCustomDisplay,
  setGroupKey,
  setGroupScheme,
  setLayouts,
  setTheme,
  setTitle,
  slotMap,
  updateLayout,
  type PropertyOption,
} from './model';

const options: PropertyOption[] = [
  { value: 'title', type: 'title', label: 'Name' },
  { value: 's', type: 'status', label: 'Status' },
  { value: 'd', type: 'date', label: 'Due' },
  { value: 'f', type: 'files', label: 'Files' },
  { value: 'n', type: 'number', label: 'Count' },
];
const item = (
  field: string,
  positionType: P,
  displayType = D.TEXT,
  extra: Partial<ItemLayout> = {},
): ItemLayout => ({
  field,
  positionType,
  displayType,
  ...extra,
});

describe('section writes', () => {
  const stored: BlockConfig = {
    display: { title: { content: 'Old' }, theme: { type: 'color', color: 'red' } },
    checkable: { scheme: 'custom', key: 'Status', done: { statusIds: ['x'] } },
    item: { scheme: ItemScheme.CUSTOM, layouts: [item('s', P.RIGHT)] },
    groupBy: { scheme: 'field', keys: ['s'], dateFormatType: DateFormatType.YEAR },
    calculate: { field: 'n', scheme: CalculateScheme.SUM, format: '%s pcs' },
  };
  it.each<[string, () => unknown, unknown]>([
    [
      'the title keeps the theme',
      () => setTitle(stored, 'New').display,
      { title: { content: 'New' }, theme: stored.display!.theme },
    ],
    [
      'the theme keeps the title',
      () => setTheme(stored, 'green').display,
      { title: { content: 'Old' }, theme: { type: 'color', color: 'green' } },
    ],
    [
      '"Auto" over a custom rule writes only the scheme',
      () => setCheckable(stored, 'auto').checkable,
      { scheme: 'auto' },
    ],
    [
      'custom display off keeps the layouts',
      () => setCustomDisplay(stored, false).item,
      { scheme: 'none', layouts: stored.item!.layouts },
    ],
    ['new layouts keep the scheme', () => setLayouts(stored, []).item, { scheme: 'custom', layouts: [] }],
    [
      '"Field" presets the first non-title property',
      () => setGroupScheme('field', options),
      { scheme: 'field', keys: ['s'] },
    ],
    [
      '"Field" without properties has no keys',
      () => setGroupScheme('field', options.slice(0, 1)),
      { scheme: 'field', keys: [] },
    ],
    ['"None" writes only the scheme', () => setGroupScheme('never', options), { scheme: 'never' }],
    [
      '"Group By" keeps the other keys',
      () => setGroupKey(stored.groupBy!, 'd'),
      { scheme: 'field', keys: ['d'], dateFormatType: DateFormatType.YEAR },
    ],
    [
      '"Group By" changes nothing while not grouped by a field',
      () => setGroupKey({ scheme: 'never' }, 'd'),
      { scheme: 'never' },
    ],
    [
      'a new total field resets the scheme and keeps the format',
      () => setCalculateField(stored.calculate!, 's'),
      { field: 's', scheme: 'count-all', format: '%s pcs' },
    ],
    [
      '"None" as total field is null',
      () => setCalculateField(stored.calculate!, '__none__'),
      { field: null, scheme: 'count-all', format: '%s pcs' },
    ],
  ])('%s', (_name, actual, expected) => {
    expect(actual()).toEqual(expected);
  });

  it('shows "Date format" for date, created and edited times only', () => {
    const withTimes = [...options, { value: 'c', type: 'created_time', label: 'Created' }];
    expect(groupsByDate({ scheme: 'field', keys: ['d'] }, withTimes)).toBe(true);
    expect(groupsByDate({ scheme: 'field', keys: ['c'] }, withTimes)).toBe(true);
    expect(groupsByDate({ scheme: 'field', keys: ['s'] }, withTimes)).toBe(false);
    expect(groupsByDate({ scheme: 'never', keys: ['d'] }, withTimes)).toBe(false);
  });
});

describe('default values', () => {
  it('adds the first non-title property without a pair, and is disabled once every one has one', () => {
    let pairs: DefaultValuePair[] = [];
    expect(canAddDefault(pairs, options)).toBe(true);
    pairs = addDefault(pairs, options);
    pairs = addDefault(pairs, options);
    expect(pairs).toEqual([
      ['s', undefined],
      ['d', undefined],
    ]);
    pairs = addDefault(addDefault(pairs, options), options);
    expect(pairs.map(([id]) => id)).toEqual(['s', 'd', 'f', 'n']);
    expect(canAddDefault(pairs, options)).toBe(false);
    expect(addDefault(pairs, options)).toBe(pairs);
    // Only a title: nothing to add, but the button stays enabled while there is no pair.
    expect(canAddDefault([], options.slice(0, 1))).toBe(true);
    expect(addDefault([], options.slice(0, 1))).toEqual([]);
  });

  it('a row offers its own property and the free ones; changing the property clears the value', () => {
    const pairs: DefaultValuePair[] = [
      ['s', { id: 's', type: 'status', status: { id: 'x' } }],
      ['d', undefined],
    ];
    expect(defaultChoices(pairs, 0, options).map((o) => o.value)).toEqual(['s', 'f', 'n']);
    expect(changeDefaultProperty(pairs, 0, 'n')).toEqual([
      ['n', undefined],
      ['d', undefined],
    ]);
  });
});

describe('custom display', () => {
  const T = defaultTitleLayout(options);

  it('the default title item is the first title property, else "Name"', () => {
    expect(T).toEqual({ field: 'title', positionType: P.TITLE, displayType: D.TEXT });
    expect(defaultTitleLayout(options.slice(1)).field).toBe('Name');
  });

  it('groups by slot in order of first occurrence; no layouts give the default title item', () => {
    const A = item('s', P.RIGHT);
    const B = item('n', P.TITLE);
    expect(slotMap([T, A, B], options)).toEqual([
      [P.TITLE, [T, B]],
      [P.RIGHT, [A]],
    ]);
    expect(slotMap([], options)).toEqual([[P.TITLE, [T]]]);
    expect(slotMap(undefined, options)).toEqual([[P.TITLE, [T]]]);
  });

  it('update regroups by slot, add appends to the list as it stands, remove regroups', () => {
    const A = item('s', P.RIGHT, D.TAG);
    const B = item('n', P.TITLE);
    const layouts = [T, A, B];
    const A2 = { ...A, displayType: D.DOT };
    expect(updateLayout(slotMap(layouts, options), 0, A2)).toEqual([T, B, A2]);
    const C = item('d', P.BODY, D.NOTION_DATE);
    expect(addLayout(layouts, C, options)).toEqual([T, A, B, C]);
    // The first item of a list without layouts stores the default title item too.
    expect(addLayout([], A, options)).toEqual([T, A]);
    expect(removeLayout(slotMap(layouts, options), P.TITLE, 1)).toEqual([T, A]);
    expect(removeLayout(slotMap([A], options), P.RIGHT, 0)).toEqual([]);
  });

  it('drops "placeholder" from a display type that has no such row', () => {
    const dot = item('s', P.RIGHT, D.DOT, { placeholder: true });
    const map = slotMap([T, dot], options);
    expect(updateLayout(map, 0, { ...dot, displayType: D.TEXT })).toEqual([T, item('s', P.RIGHT, D.TEXT)]);
    expect(updateLayout(map, 0, dot)).toEqual([T, dot]);
  });

  it.each<[string, P, string, D[]]>([
    ['files in the cover', P.COVER, 'f', [D.IMAGE_CAROUSEL]],
    ['files elsewhere', P.BODY, 'f', [D.FILE_LIST]],
    ['a status', P.RIGHT, 's', [D.TAG, D.DOT, D.TEXT]],
  ])('display choices for %s', (_name, slot, field, first) => {
    const pending = changePending(newPendingItem(slot, options), { field }, options);
    const choices = displayChoices(pending, options);
    expect(choices.slice(0, first.length)).toEqual(first);
    expect(pending.positionType).toBe(slot);
  });

  it('a field change keeps an allowed display type; a missing property offers all twenty', () => {
    const pending = { ...item('s', P.RIGHT, D.DOT) };
    const other = changePending(pending, { field: 'title' }, options);
    expect(other.displayType).toBe(D.TEXT);
    // A date has no "Text": its first display type is taken.
    expect(changePending(item('s', P.RIGHT, D.TEXT), { field: 'd' }, options).displayType).toBe(
      allowedDisplayTypes('date')[0],
    );
    expect(changePending(item('s', P.RIGHT, D.TAG), { field: 'n' }, options).displayType).toBe(D.TEXT);
    expect(displayChoices(item('gone', P.BODY), options)).toHaveLength(20);
    expect(newPendingItem(P.BODY, [])).toEqual({ displayType: D.TEXT, positionType: P.BODY, field: '' });
  });
});
