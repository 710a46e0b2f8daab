import { shallow } from 'zustand/shallow';
import { ItemMap } from '../foundation/itemMap';
import { toDisplayData } from '../notion/display';
import { formatDate } from '../notion/formatDate';
import { hasOwn, propertyGroupValue } from '../notion/recordFields';
import type {
  NotionDatabase,
  NotionOption,
  NotionPage,
  NotionProperty,
  PropertyValueRecord,
} from '../notion/types';
import { DateFormatType, DisplayType } from '../notion/vocabulary';
import { joinedTally, tally, tallyText, type Tally } from './aggregation';
import { isItemDone, resolveCheckable } from './doneState';
import type {
  CheckableInfo,
  ChecklistRow,
  ConnectedBlock,
  DoneItemRow,
  GroupHeadingRow,
  HeadingRow,
  PendingItemRow,
  PlaceholderRow,
} from './types';

export interface Checklist {
  list: ChecklistRow[];
  scheme: NotionProperty | undefined;
}

interface Group {
  label: string;
  values: unknown[];
  entry: PropertyValueRecord | undefined;
  firstSeen: number;
  rows: PendingItemRow[];
}

const dateGroupTypes = ['date', 'created_time', 'last_edited_time'];
const optionTypes = ['select', 'multi_select', 'status'];
// Values that carry an id, or a plain value, group by that value; structured records
// without an id group by the text they show.
const valueGroupTypes = [
  'select',
  'multi_select',
  'status',
  'people',
  'relation',
  'created_by',
  'last_edited_by',
  'number',
  'checkbox',
  'url',
  'email',
  'phone_number',
  'date',
  'created_time',
  'last_edited_time',
];

const MAX_INDEX = 2 ** 32 - 1;

function wholeNumber(label: string): number | undefined {
  if (!/^(0|[1-9]\d*)$/.test(label)) return undefined;
  const value = Number(label);
  return value < MAX_INDEX ? value : undefined;
}

function entryOf(item: NotionPage, name: string): PropertyValueRecord | undefined {
  const properties = item.properties ?? {};
  if (name !== '' && hasOwn(properties, name)) return properties[name];
  return Object.values(properties).find((entry) => entry?.id === name);
}

/**
 * The names of the options a value holds itself, by id: an option added after the schema was
 * loaded is named by the value rather than shown by its id.
 */
function ownOptionNames(
  entry: PropertyValueRecord | undefined,
  type: string,
): Map<unknown, string> | undefined {
  if (!optionTypes.includes(type)) return undefined;
  const raw = entry?.[type];
  const list = Array.isArray(raw) ? raw : [raw];
  const out = new Map<unknown, string>();
  for (const option of list as Array<Partial<NotionOption> | null | undefined>)
    if (option && typeof option.name === 'string' && option.name !== '') out.set(option.id, option.name);
  return out;
}

function groupValue(entry: PropertyValueRecord | undefined, property: NotionProperty): unknown {
  if (valueGroupTypes.includes(property.type))
    return propertyGroupValue(entry?.[property.type], property.type);
  const shown = toDisplayData(entry, { displayType: DisplayType.TEXT });
  return shown?.type === DisplayType.TEXT ? shown.text : undefined;
}

function compareGroups(a: Group, b: Group, positions: Map<unknown, number>): number {
  const aEmpty = a.values.length === 0 || a.values[0] === undefined || a.values[0] === null;
  const bEmpty = b.values.length === 0 || b.values[0] === undefined || b.values[0] === null;
  if (aEmpty !== bEmpty) return aEmpty ? -1 : 1;
  if (a.values.length !== b.values.length) return a.values.length - b.values.length;
  for (let i = 0; i < a.values.length; i++) {
    const pa = positions.get(a.values[i]) ?? Infinity;
    const pb = positions.get(b.values[i]) ?? Infinity;
    if (pa !== pb) return pa < pb ? -1 : 1;
  }
  const na = wholeNumber(a.label);
  const nb = wholeNumber(b.label);
  if (na !== undefined || nb !== undefined) {
    if (na === undefined) return 1;
    if (nb === undefined) return -1;
    if (na !== nb) return na - nb;
  }
  return a.firstSeen - b.firstSeen;
}

function withExtra<T extends object>(row: T, extra: string | undefined): T & { extra?: string } {
  return extra === undefined ? row : { ...row, extra };
}

// What a list's rows are derived with, apart from its items: fixed while the block, the
// database and the field map stay the same objects.
interface Rules {
  block: ConnectedBlock | null | undefined;
  database: NotionDatabase | null | undefined;
  fieldMap: Record<string, string>;
  info: CheckableInfo;
  groupName: string;
  scheme: NotionProperty | undefined;
  dateFormat: DateFormatType | undefined;
  positions: Map<unknown, number>;
  names: Map<unknown, string>;
  /** Where each item goes, by the item object (items are never changed in place). */
  placed: WeakMap<NotionPage, Placement>;
  /** The heading and placeholder rows drawn last, by id ("title" for the heading row). */
  fixedRows: Map<string, ChecklistRow>;
  /** The totals of the groups and of the done group drawn last, by their headings' ids. */
  tallies: Map<string, Tally | undefined>;
}

type Placement =
  | { done: true; row?: DoneItemRow }
  | {
      done: false;
      label: string;
      values: unknown[];
      entry: PropertyValueRecord | undefined;
      row?: PendingItemRow;
    };

function rulesOf(
  block: ConnectedBlock | null | undefined,
  database: NotionDatabase | null | undefined,
  fieldMap: Record<string, string>,
): Rules {
  const info = resolveCheckable(block, database);
  const groupBy = block?.config?.groupBy;
  const byField = groupBy?.scheme === 'field';
  const firstKey = byField ? groupBy?.keys?.[0] : undefined;
  const groupName = firstKey ? (hasOwn(fieldMap, firstKey) && fieldMap[firstKey]) || firstKey : '';
  const properties = database?.properties ?? {};
  const scheme = groupName !== '' && hasOwn(properties, groupName) ? properties[groupName] : undefined;
  const dateFormat =
    byField && scheme && dateGroupTypes.includes(scheme.type)
      ? (groupBy?.dateFormatType ?? DateFormatType.NOTION_DATE)
      : undefined;
  const options: NotionOption[] =
    scheme && optionTypes.includes(scheme.type)
      ? ((scheme[scheme.type] as { options?: NotionOption[] } | undefined)?.options ?? []).filter(Boolean)
      : [];
  const positions = new Map<unknown, number>();
  const names = new Map<unknown, string>();
  options.forEach((option, index) => {
    if (!positions.has(option.id)) {
      positions.set(option.id, index);
      names.set(option.id, option.name);
    }
  });
  return {
    block,
    database,
    fieldMap,
    info,
    groupName,
    scheme,
    dateFormat,
    positions,
    names,
    placed: new WeakMap(),
    fixedRows: new Map(),
    tallies: new Map(),
  };
}

function place(rules: Rules, item: NotionPage): Placement {
  const known = rules.placed.get(item);
  if (known) return known;
  const { info, scheme, groupName, names, dateFormat } = rules;
  let placement: Placement;
  if (isItemDone(info, item)) {
    placement = { done: true };
  } else {
    const entry = scheme?.type ? entryOf(item, groupName) : undefined;
    const value = scheme?.type ? groupValue(entry, scheme) : '';
    const values = Array.isArray(value) ? value : [value];
    const own =
      scheme?.type && values.some((v) => !names.has(v)) ? ownOptionNames(entry, scheme.type) : undefined;
    let label = values.map((v) => (names.has(v) ? names.get(v) : (own?.get(v) ?? v))).join(', ');
    if (dateFormat && label !== '') label = formatDate(label, dateFormat) ?? '';
    placement = { done: false, label, values, entry };
  }
  rules.placed.set(item, placement);
  return placement;
}

/**
 * Derives a list's rows again and again: where each item goes is worked out once per item
 * object while the block, the database and the field map stay the same, so a list that grows
 * by a page costs the page's items, and the rest is gathering. Gives what `buildChecklist` gives.
 */
export function checklistDeriver(): (
  block: ConnectedBlock | null | undefined,
  database: NotionDatabase | null | undefined,
  itemIds: string[] | null | undefined,
  fieldMap: Record<string, string>,
  itemMap: ItemMap<NotionPage> | Record<string, NotionPage>,
) => Checklist {
  let rules: Rules | undefined;
  return (block, database, itemIds, fieldMap, itemMap) => {
    if (!rules || rules.block !== block || rules.database !== database || rules.fieldMap !== fieldMap) {
      rules = rulesOf(block, database, fieldMap);
    }
    return gather(rules, itemIds, itemMap);
  };
}

/** Turns a list's items into its rows: heading, groups with headings, the done group, placeholder. */
export function buildChecklist(
  block: ConnectedBlock | null | undefined,
  database: NotionDatabase | null | undefined,
  itemIds: string[] | null | undefined,
  fieldMap: Record<string, string>,
  itemMap: ItemMap<NotionPage> | Record<string, NotionPage>,
): Checklist {
  return gather(rulesOf(block, database, fieldMap), itemIds, itemMap);
}

/** The heading or placeholder row drawn last in its place, when `row` says the same; else `row`. */
function kept<T extends HeadingRow | GroupHeadingRow | PlaceholderRow>(rules: Rules, row: T): T {
  const place = 'id' in row ? row.id : row.type;
  const last = rules.fixedRows.get(place);
  if (last && shallow<object>(last, row)) return last as T;
  rules.fixedRows.set(place, row);
  return row;
}

function gather(
  rules: Rules,
  itemIds: string[] | null | undefined,
  items: ItemMap<NotionPage> | Record<string, NotionPage>,
): Checklist {
  const itemMap = ItemMap.of(items);
  const { scheme, positions } = rules;
  const config = rules.block?.config;
  const groups = new Map<string, Group>();
  const doneRows: DoneItemRow[] = [];
  for (const id of itemIds ?? []) {
    const item = itemMap.get(id);
    if (!item) continue;
    const placement = place(rules, item);
    // An item's row stays the same object while the item does.
    if (placement.done) {
      if (placement.row?.id !== id) placement.row = { id, data: item, done: true };
      doneRows.push(placement.row);
      continue;
    }
    const { label } = placement;
    let group = groups.get(label);
    if (!group) {
      group = { label, values: placement.values, entry: placement.entry, firstSeen: groups.size, rows: [] };
      groups.set(label, group);
    }
    if (placement.row?.id !== id) placement.row = { id, data: item };
    group.rows.push(placement.row);
  }

  const ordered = [...groups.values()].sort((a, b) => compareGroups(a, b, positions));

  // Totals go on from the last ones of the same group where its rows did.
  const tallies = new Map<string, Tally | undefined>();
  const tallyOf = (place: string, rows: readonly PendingItemRow[]) => {
    const t = tally(config, rows, rules.tallies.get(place));
    tallies.set(place, t);
    return t;
  };
  const groupTallies = ordered.map((group) => tallyOf(`group:${group.label}`, group.rows));
  const doneTally = doneRows.length > 0 ? tallyOf('done', doneRows) : undefined;
  rules.tallies = tallies;
  const title = joinedTally(config, doneRows.length > 0 ? [...groupTallies, doneTally] : groupTallies, () => [
    ...ordered.flatMap((group) => group.rows),
    ...doneRows,
  ]);

  const list: ChecklistRow[] = [kept(rules, withExtra({ type: 'title' as const }, tallyText(config, title)))];
  ordered.forEach((group, i) => {
    if (group.label !== '') {
      const heading = {
        type: 'subtitle' as const,
        id: `group:${group.label}`,
        text: group.label,
        values: group.values,
      };
      list.push(
        kept(
          rules,
          withExtra(
            group.entry ? { ...heading, entry: group.entry } : heading,
            tallyText(config, groupTallies[i]),
          ),
        ),
      );
    }
    for (const row of group.rows) list.push(row);
  });
  if (doneRows.length > 0) {
    list.push(
      kept(
        rules,
        withExtra({ type: 'subtitle' as const, id: 'done', text: 'Done' }, tallyText(config, doneTally)),
      ),
    );
    for (const row of doneRows) list.push(row);
    list.push(kept(rules, { id: 'placeholder', type: 'placeholder' }));
  } else {
    list.push(kept(rules, { id: 'placeholder0', type: 'placeholder' }));
  }
  return { list, scheme };
}
