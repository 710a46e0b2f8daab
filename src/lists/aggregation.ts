import { hasOwn } from '../notion/helpers';
import type { NotionPage } from '../notion/types';
import { CalculateScheme } from '../notion/vocabulary';
import type { BlockConfig } from './types';

export interface AggregationOptionGroup {
  label: string;
  options: { value: CalculateScheme; label: string }[];
}

/** The schemes a list total offers for a property type. */
export function aggregationOptions(propertyType?: string): AggregationOptionGroup[] {
  const count: AggregationOptionGroup = {
    label: 'Count',
    options: [
      { value: CalculateScheme.COUNT_ALL, label: 'Count all' },
      { value: CalculateScheme.COUNT_EMPTY, label: 'Count empty' },
      { value: CalculateScheme.COUNT_NOT_EMPTY, label: 'Count not empty' },
    ],
  };
  if (propertyType === 'number') {
    return [{ label: 'Math', options: [{ value: CalculateScheme.SUM, label: 'Sum' }] }, count];
  }
  return [count];
}

function hasEntry(item: NotionPage, name: string): boolean {
  const properties = item?.properties;
  return !!properties && hasOwn(properties, name) && properties[name] != null;
}

/**
 * Whether an item's value of a property is empty. Notion sends every property of an item, so
 * an empty value (null, empty text, empty list, a formula or rollup without result) is what
 * "empty" means; a missing entry (an item made here before the service answered) is empty too.
 */
export function isEmptyValue(value: unknown): boolean {
  if (value === null || value === undefined || value === '') return true;
  if (Array.isArray(value)) {
    if (value.length === 0) return true;
    // Rich text: empty when its runs hold no text.
    if (value.every((run) => run && typeof run === 'object' && ('plain_text' in run || 'text' in run))) {
      return value.every((run) => !(run.plain_text || run.text?.content));
    }
    return false;
  }
  if (typeof value === 'object') {
    const inner = value as Record<string, unknown>;
    // A formula or rollup result holds its value under its own type.
    if (typeof inner.type === 'string' && inner.type in inner) return isEmptyValue(inner[inner.type]);
  }
  return false;
}

function hasValue(item: NotionPage, name: string): boolean {
  if (!hasEntry(item, name)) return false;
  const entry = item.properties[name];
  return typeof entry.type === 'string' ? !isEmptyValue(entry[entry.type]) : !isEmptyValue(
    Object.entries(entry).find(([key]) => key !== 'id' && key !== 'type')?.[1],
  );
}

function numericValue(item: NotionPage, name: string): number {
  if (!hasEntry(item, name)) return 0;
  const entry = item.properties[name];
  const value = typeof entry.type === 'string' ? entry[entry.type] : undefined;
  return typeof value === 'number' && !Number.isNaN(value) ? value : 0;
}

/** The total text of a list or group, or nothing when no total applies. */
export function aggregate(config: BlockConfig | null | undefined, rows: { data: NotionPage }[]): string | undefined {
  const calculate = config?.calculate;
  const field = calculate?.field;
  if (!calculate || field === null || field === undefined) return undefined;

  let name: string | undefined;
  for (const row of rows) {
    const found = Object.entries(row.data?.properties ?? {}).find(([, entry]) => entry?.id === field);
    if (found) {
      name = found[0];
      break;
    }
  }
  if (name === undefined) return undefined;
  const key = name;

  let total: number;
  switch (calculate.scheme ?? CalculateScheme.COUNT_ALL) {
    case CalculateScheme.COUNT_EMPTY:
      total = rows.filter((row) => !hasValue(row.data, key)).length;
      break;
    case CalculateScheme.COUNT_NOT_EMPTY:
      total = rows.filter((row) => hasValue(row.data, key)).length;
      break;
    case CalculateScheme.SUM:
      total = rows.reduce((sum, row) => sum + numericValue(row.data, key), 0);
      break;
    default:
      total = rows.length;
  }
  const text = String(total);
  const format = calculate.format;
  return typeof format === 'string' && format !== '' ? format.replace('%s', () => text) : text;
}
