// What an item row draws, apart from React: sizes, colours, slots and the moment-check rules.
import type { MomentCheck } from '../foundation/appStateStore';
import { externalLinkTarget } from '../foundation/openExternal';
import { paletteColor } from '../notion/display';
import { hasOwn } from '../notion/recordFields';
import type { PropertyValueRecord } from '../notion/types';
import { ItemScheme, PositionType, SizeType, notionPalette } from '../notion/vocabulary';
import type { ItemLayout } from './types';

type SizeTable = Record<SizeType, number>;

export const avatarSizes: SizeTable = { small: 24, medium: 36, large: 48 };
export const peopleAvatarSizes: SizeTable = { small: 16, medium: 20, large: 24 };
/** Font sizes in em. */
export const textScales: SizeTable = { small: 0.9, medium: 1, large: 1.2 };
export const dotSizes: SizeTable = { small: 6, medium: 8, large: 12 };

/** The entry of a size table for an element; an element without a known size is medium. */
export function sized(table: SizeTable, layout: Pick<ItemLayout, 'size'>): number {
  const size = layout.size;
  return size && hasOwn(table, size) ? table[size] : table[SizeType.SIZE_MEDIUM];
}

/** The colour of a dot: grey when secondary, a palette colour by name, or a colour value as it is. */
export function dotColor(color: string | undefined, secondary?: boolean): string {
  if (secondary) return notionPalette.default;
  if (!color || hasOwn(notionPalette, color)) return paletteColor(color);
  return color;
}

/** The avatars' fallback letter: the title's first character in upper case, none for no title. */
export function fallbackLetter(title: string | undefined): string | undefined {
  if (!title) return undefined;
  const first = Array.from(title)[0];
  return first ? first.toUpperCase() : undefined;
}

type Slots = Record<PositionType, ItemLayout[]>;

const slotOrder = Object.values(PositionType);

/** A custom display's elements by slot, in their order; no elements for any other scheme. */
export function groupSlots(config: { scheme?: string; layouts?: ItemLayout[] } | null | undefined): Slots {
  const slots = Object.fromEntries(slotOrder.map((slot) => [slot, [] as ItemLayout[]])) as Slots;
  if (config?.scheme !== ItemScheme.CUSTOM || !Array.isArray(config.layouts)) return slots;
  for (const layout of config.layouts) {
    if (layout && hasOwn(slots, layout.positionType)) slots[layout.positionType].push(layout);
  }
  return slots;
}

/** The item's value of an element's property: by the field map's name for the id, else by the id as a name. */
export function elementValue(
  properties: Record<string, PropertyValueRecord> | undefined,
  fieldMap: Record<string, string> | undefined,
  field: string,
): PropertyValueRecord | undefined {
  if (!properties) return undefined;
  const name = fieldMap && hasOwn(fieldMap, field) ? fieldMap[field] : field;
  return hasOwn(properties, name) ? properties[name] : undefined;
}

/** An address that an element may carry: http and https only, never "javascript:" or a file. */
export function safeHref(url: string | undefined | null): string | undefined {
  if (!url) return undefined;
  const target = externalLinkTarget(url);
  return target && /^https?:/i.test(target) ? target : undefined;
}

/** The link of an item: the url value of the link property. */
export function itemLink(
  properties: Record<string, PropertyValueRecord> | undefined,
  urlKey: string,
): string | undefined {
  const value = properties && urlKey && hasOwn(properties, urlKey) ? properties[urlKey] : undefined;
  return value?.type === 'url' && typeof value.url === 'string' && value.url !== '' ? value.url : undefined;
}

interface RowMoment {
  enabled: boolean;
  inChecked: boolean;
  inExcluded: boolean;
  /** The tick shown: the moment check's during one, else the item's done state. */
  shownChecked: boolean;
}

export function rowMoment(moment: MomentCheck | undefined, itemId: string, done: boolean): RowMoment {
  const enabled = moment?.enabled === true;
  const inChecked = !!moment?.checked?.has(itemId);
  const inExcluded = !!moment?.excluded?.has(itemId);
  return { enabled, inChecked, inExcluded, shownChecked: enabled ? inChecked : done };
}

/** The moment check's new `checked` set after toggling an item to `checked`, or null when it cannot change. */
export function toggledMomentChecked(
  moment: MomentCheck | undefined,
  itemId: string,
  checked: boolean,
): Set<string> | null {
  if (!moment?.enabled || moment.excluded?.has(itemId)) return null;
  const next = new Set(moment.checked ?? []);
  if (checked) next.add(itemId);
  else next.delete(itemId);
  return next;
}

/** The moment check's new `excluded` set after the row's exclude button. */
export function toggledMomentExcluded(moment: MomentCheck | undefined, itemId: string): Set<string> {
  const next = new Set(moment?.excluded ?? []);
  if (next.has(itemId)) next.delete(itemId);
  else next.add(itemId);
  return next;
}
