// What each section of the view settings writes into the working copy of a list's configuration.
// Every write returns a new configuration and replaces the named sub-object.
import { allowedDisplayTypes, allowsPlaceholder } from '../../notion/display';
import type { BlockConfig, ItemLayout } from '../../notion/blockTypes';
import type { DefaultValuePair, NotionDatabase, PropertyValueRecord } from '../../notion/types';
import {
  CalculateScheme,
  DateFormatType,
  DisplayType,
  ItemScheme,
  PositionType,
  displayTypeLabels,
  type NotionColorName,
} from '../../notion/vocabulary';

export interface PropertyOption {
  value: string;
  type: string;
  label: string;
}

/** The database's properties in schema order. */
export function propertyOptions(database: NotionDatabase | null | undefined): PropertyOption[] {
  return Object.values(database?.properties ?? {})
    .filter((p) => !!p && typeof p.id === 'string')
    .map((p) => ({ value: p.id, type: p.type, label: p.name }));
}

export const nonTitleOptions = (options: PropertyOption[]) => options.filter((o) => o.type !== 'title');

export function defaultTitleLayout(options: PropertyOption[]): ItemLayout {
  const title = options.find((o) => o.type === 'title');
  return {
    field: title ? title.value : 'Name',
    positionType: PositionType.TITLE,
    displayType: DisplayType.TEXT,
  };
}

// ---- base and item --------------------------------------------------------------------------

export type OnOff = 'never' | 'auto';

export const setTitle = (config: BlockConfig, content: string): BlockConfig => ({
  ...config,
  display: { ...config.display, title: { content } },
});

export const themeColor = (config: BlockConfig): string => config.display?.theme?.color ?? 'blue';

export const setTheme = (config: BlockConfig, color: NotionColorName | string): BlockConfig => ({
  ...config,
  display: { ...config.display, theme: { type: 'color', color } },
});

export const setCheckable = (config: BlockConfig, scheme: OnOff): BlockConfig => ({
  ...config,
  checkable: { scheme },
});
export const setRenderAsLink = (config: BlockConfig, scheme: OnOff): BlockConfig => ({
  ...config,
  renderAsLink: { scheme },
});

export const customDisplayOn = (config: BlockConfig) => config.item?.scheme === ItemScheme.CUSTOM;

export const setCustomDisplay = (config: BlockConfig, on: boolean): BlockConfig => ({
  ...config,
  item: { ...config.item, scheme: on ? ItemScheme.CUSTOM : ItemScheme.NONE },
});

export const setLayouts = (config: BlockConfig, layouts: ItemLayout[]): BlockConfig => ({
  ...config,
  item: { ...config.item, layouts },
});

// ---- group and calculate --------------------------------------------------------------------

export type GroupBy = NonNullable<BlockConfig['groupBy']>;
export type Calculate = NonNullable<BlockConfig['calculate']>;

export function setGroupScheme(scheme: 'never' | 'field', options: PropertyOption[]): GroupBy {
  if (scheme === 'never') return { scheme: 'never' };
  const first = nonTitleOptions(options)[0];
  return { scheme: 'field', keys: first ? [first.value] : [] };
}

export const setGroupKey = (groupBy: GroupBy, id: string): GroupBy =>
  groupBy.scheme === 'field' ? { ...groupBy, keys: [String(id)] } : groupBy;

export const setGroupDateFormat = (groupBy: GroupBy, dateFormatType: DateFormatType): GroupBy =>
  groupBy.scheme === 'field' ? { ...groupBy, dateFormatType } : groupBy;

const dateTypes = ['date', 'created_time', 'last_edited_time'];

/** Whether the group property is a date (the "Date format" row is shown). */
export function groupsByDate(groupBy: GroupBy | undefined, options: PropertyOption[]): boolean {
  if (groupBy?.scheme !== 'field') return false;
  const key = groupBy.keys?.[0];
  const option = options.find((o) => o.value === key);
  return !!option && dateTypes.includes(option.type);
}

export const NO_FIELD = '__none__';

export const setCalculateField = (calculate: Calculate, id: string): Calculate => ({
  ...calculate,
  field: id === NO_FIELD ? null : id,
  scheme: CalculateScheme.COUNT_ALL,
});

export const setCalculateScheme = (calculate: Calculate, scheme: CalculateScheme): Calculate => ({
  ...calculate,
  scheme,
});
export const setCalculateFormat = (calculate: Calculate, format: string): Calculate => ({
  ...calculate,
  format,
});

// ---- default values -------------------------------------------------------------------------

const pairIds = (pairs: DefaultValuePair[]) => new Set(pairs.map(([id]) => id));

/** "Add" is disabled once every non-title property has a pair. */
export function canAddDefault(pairs: DefaultValuePair[], options: PropertyOption[]): boolean {
  const taken = pairIds(pairs);
  return !(pairs.length > 0 && nonTitleOptions(options).every((o) => taken.has(o.value)));
}

export function addDefault(pairs: DefaultValuePair[], options: PropertyOption[]): DefaultValuePair[] {
  const taken = pairIds(pairs);
  const next = nonTitleOptions(options).find((o) => !taken.has(o.value));
  return next ? [...pairs, [next.value, undefined]] : pairs;
}

export const removeDefault = (pairs: DefaultValuePair[], index: number): DefaultValuePair[] =>
  pairs.filter((_, i) => i !== index);

export const changeDefaultProperty = (
  pairs: DefaultValuePair[],
  index: number,
  id: string,
): DefaultValuePair[] => pairs.map((pair, i) => (i === index ? [id, undefined] : pair));

export const changeDefaultValue = (
  pairs: DefaultValuePair[],
  index: number,
  value: PropertyValueRecord | undefined,
): DefaultValuePair[] => pairs.map((pair, i) => (i === index ? [pair[0], value] : pair));

/** The properties a pair's property select offers: its own and those without a pair. */
export function defaultChoices(
  pairs: DefaultValuePair[],
  index: number,
  options: PropertyOption[],
): PropertyOption[] {
  const own = pairs[index]?.[0];
  const taken = pairIds(pairs);
  return nonTitleOptions(options).filter((o) => o.value === own || !taken.has(o.value));
}

// ---- custom display -------------------------------------------------------------------------

type SlotMap = [PositionType, ItemLayout[]][];

/** The layouts (or the default title item) by slot, slots in order of first occurrence. */
export function slotMap(layouts: ItemLayout[] | null | undefined, options: PropertyOption[]): SlotMap {
  const list = layouts && layouts.length > 0 ? layouts : [defaultTitleLayout(options)];
  const map: SlotMap = [];
  for (const layout of list) {
    let slot = map.find(([position]) => position === layout.positionType);
    if (!slot) map.push((slot = [layout.positionType, []]));
    slot[1].push(layout);
  }
  return map;
}

export const slotItems = (map: SlotMap, position: PositionType | string): ItemLayout[] =>
  map.find(([p]) => p === position)?.[1] ?? [];

const concatSlots = (map: SlotMap): ItemLayout[] => map.flatMap(([, items]) => items);

export function removeLayout(map: SlotMap, position: PositionType, index: number): ItemLayout[] {
  return concatSlots(
    map.map(([p, items]) => [p, p === position ? items.filter((_, i) => i !== index) : items]),
  );
}

function finished(item: ItemLayout): ItemLayout {
  if (allowsPlaceholder(item.displayType)) return item;
  const { placeholder: _dropped, ...rest } = item;
  return rest;
}

export function updateLayout(map: SlotMap, index: number, item: ItemLayout): ItemLayout[] {
  const done = finished(item);
  return concatSlots(
    map.map(([p, items]) => [
      p,
      p === item.positionType ? items.map((old, i) => (i === index ? done : old)) : items,
    ]),
  );
}

export function addLayout(
  layouts: ItemLayout[] | null | undefined,
  item: ItemLayout,
  options: PropertyOption[],
): ItemLayout[] {
  const current = layouts && layouts.length > 0 ? layouts : [defaultTitleLayout(options)];
  return [...current, finished(item)];
}

/** A new pending item for a slot: text of the first property. */
export function newPendingItem(position: PositionType, options: PropertyOption[]): ItemLayout {
  return { displayType: DisplayType.TEXT, positionType: position, field: options[0]?.value ?? '' };
}

/** The display types offered for the pending item: its property's, or all twenty when it is gone. */
export function displayChoices(item: ItemLayout, options: PropertyOption[]): DisplayType[] {
  const option = options.find((o) => o.value === item.field);
  if (!option) return Object.keys(displayTypeLabels) as DisplayType[];
  return allowedDisplayTypes(option.type, item.positionType);
}

/** A change of the pending item's form: the default title item overlaid by it and the change. */
export function changePending(
  item: ItemLayout,
  change: Partial<ItemLayout>,
  options: PropertyOption[],
): ItemLayout {
  const patch = { ...change };
  if ('field' in change) {
    const option = options.find((o) => o.value === change.field);
    const allowed = allowedDisplayTypes(option?.type, item.positionType);
    patch.displayType = allowed.includes(item.displayType) ? item.displayType : (allowed[0] as DisplayType);
  }
  return { ...defaultTitleLayout(options), ...item, ...patch };
}
