import dayjs from 'dayjs';
import type { ConnectedBlock } from './blockTypes';
import type {
  DefaultValuePair,
  LinkInfo,
  NotionDatabase,
  NotionProperty,
  PropertyValueRecord,
  RichTextElement,
  TitlePropertyInfo,
} from './types';
import { DynamicDate, dateOnlyFormat } from './vocabulary';

export function hasOwn(object: object | null | undefined, key: string): boolean {
  return !!object && Object.prototype.hasOwnProperty.call(object, key);
}

export function idWithoutDashes(id: string): string {
  return id.replace(/-/g, '');
}

export function databaseTitle(database: NotionDatabase | null | undefined): string | undefined {
  if (!database) return undefined;
  return (Array.isArray(database.title) ? database.title : [])
    .map((element) => element?.plain_text ?? '')
    .join('');
}

export function databaseIcon(database: NotionDatabase | null | undefined): NotionDatabase['icon'] {
  return database?.icon;
}

/** The item's title: the first title value, joined without blanks and trimmed. */
export function pageTitle(
  properties: Record<string, PropertyValueRecord> | null | undefined,
): string | undefined {
  if (!properties) return undefined;
  const value = Object.values(properties).find(
    (entry) => entry?.type === 'title' && Array.isArray(entry.title),
  );
  if (!value) return undefined;
  return (value.title as (RichTextElement | null)[])
    .map((element) => element?.plain_text || element?.text?.content || '')
    .join('')
    .trim();
}

const noLink: LinkInfo = { key: '', valid: false };

export function resolveRenderAsLink(
  block: ConnectedBlock | null | undefined,
  database: NotionDatabase | null | undefined,
): LinkInfo {
  const rule = block?.config?.renderAsLink;
  const properties = database?.properties ?? {};
  if (rule?.scheme === 'never') return { ...noLink };
  if (rule?.scheme === 'custom') {
    const key = rule.key ?? '';
    return hasOwn(properties, key) && properties[key]?.type === 'url' ? { key, valid: true } : { ...noLink };
  }
  const first = Object.entries(properties).find(([, property]) => property?.type === 'url');
  return first ? { key: first[0], valid: true } : { ...noLink };
}

export function resolveTitleProperty(
  properties: Record<string, NotionProperty> | null | undefined,
): TitlePropertyInfo {
  const first = Object.entries(properties ?? {}).find(([, property]) => property?.type === 'title');
  return first ? { id: first[1].id, key: first[0], valid: true } : { id: '', key: '', valid: false };
}

/** The value an editor shows for a property, given the value under the property's type key. */
export function propertyValue(value: unknown, type: string | undefined): unknown {
  if (type === 'title') {
    if (!Array.isArray(value)) return '';
    return (value as (RichTextElement | null)[]).map((element) => element?.text?.content ?? '').join('');
  }
  if (Array.isArray(value)) {
    return value.map((element) =>
      element !== null && typeof element === 'object' && 'id' in element
        ? (element as { id: unknown }).id
        : element,
    );
  }
  if (
    type !== 'date' &&
    type !== 'formula' &&
    type !== 'unique_id' &&
    (value === null || typeof value === 'object')
  ) {
    return (value as { id?: unknown } | null)?.id;
  }
  return value;
}

/** As `propertyValue`, but a date gives only its start. */
export function propertyGroupValue(value: unknown, type: string | undefined): unknown {
  if (type === 'date') {
    return value !== null && typeof value === 'object' ? (value as { start?: unknown }).start : undefined;
  }
  return propertyValue(value, type);
}

function dynamicDate(start: string): string | undefined {
  if (start === DynamicDate.TODAY) return dayjs().format(dateOnlyFormat);
  if (start === DynamicDate.TOMORROW) return dayjs().add(1, 'day').format(dateOnlyFormat);
  return undefined;
}

/** Copies the default values into the properties of a new item, in place. */
export function applyDefaultValues(
  defaults: DefaultValuePair[] | null | undefined,
  properties: Record<string, PropertyValueRecord | { date: { start: string } }>,
): void {
  for (const pair of defaults ?? []) {
    if (!Array.isArray(pair)) continue;
    const [key, value] = pair;
    if (value === null || value === undefined) continue;
    if (properties[key] !== undefined && properties[key] !== null) continue;
    const date = value.date as { start?: unknown } | null | undefined;
    if (date && typeof date.start === 'string' && date.start.startsWith('$')) {
      const resolved = dynamicDate(date.start);
      if (resolved !== undefined) properties[key] = { date: { start: resolved } };
      continue;
    }
    properties[key] = value;
  }
}

/** Related database id (without dashes) → ids of the relation properties pointing to it. */
export function relationMap(
  properties: Record<string, NotionProperty> | null | undefined,
): Record<string, string[]> {
  const result: Record<string, string[]> = {};
  for (const property of Object.values(properties ?? {})) {
    if (property?.type !== 'relation' || typeof property.relation?.database_id !== 'string') continue;
    const databaseId = idWithoutDashes(property.relation.database_id);
    (result[databaseId] ??= []).push(property.id);
  }
  return result;
}
