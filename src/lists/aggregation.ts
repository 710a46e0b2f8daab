import { hasOwn } from '../notion/recordFields';
import type { NotionPage } from '../notion/types';
import { CalculateScheme } from '../notion/vocabulary';
import type { BlockConfig } from './types';

interface AggregationOptionGroup {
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
function isEmptyValue(value: unknown): boolean {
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
  return typeof entry.type === 'string'
    ? !isEmptyValue(entry[entry.type])
    : !isEmptyValue(Object.entries(entry).find(([key]) => key !== 'id' && key !== 'type')?.[1]);
}

function numericValue(item: NotionPage, name: string): number {
  if (!hasEntry(item, name)) return 0;
  const entry = item.properties[name];
  const value = typeof entry.type === 'string' ? entry[entry.type] : undefined;
  return typeof value === 'number' && !Number.isNaN(value) ? value : 0;
}

/**
 * What a total is made of, over rows in order: the property's name (from the first row that
 * holds the field), the rows, those with a value, the sum in row order, and whether every value
 * summed is a whole number with the sum within the exact range (then sums of parts add up exactly).
 */
export interface Tally {
  rows: readonly { data: NotionPage }[];
  field: unknown;
  scheme: CalculateScheme;
  name: string | undefined;
  count: number;
  filled: number;
  sum: number;
  whole: boolean;
}

function nameOf(row: { data: NotionPage }, field: unknown): string | undefined {
  const found = Object.entries(row.data?.properties ?? {}).find(([, entry]) => entry?.id === field);
  return found?.[0];
}

function startsWith(rows: readonly unknown[], head: readonly unknown[]): boolean {
  if (head.length > rows.length) return false;
  for (let i = 0; i < head.length; i += 1) if (rows[i] !== head[i]) return false;
  return true;
}

/**
 * The tally of `rows` for the configuration's total, or nothing when there is no total. Given
 * the tally of rows that `rows` goes on from (the same rows first), only the rows added are
 * looked at.
 */
export function tally(
  config: BlockConfig | null | undefined,
  rows: readonly { data: NotionPage }[],
  previous?: Tally,
): Tally | undefined {
  const calculate = config?.calculate;
  const field = calculate?.field;
  if (!calculate || field === null || field === undefined) return undefined;
  const scheme = calculate.scheme ?? CalculateScheme.COUNT_ALL;
  let t: Tally;
  if (
    previous?.name !== undefined &&
    previous.field === field &&
    previous.scheme === scheme &&
    startsWith(rows, previous.rows)
  ) {
    t = { ...previous, rows };
  } else {
    let name: string | undefined;
    for (const row of rows) if ((name = nameOf(row, field)) !== undefined) break;
    t = { rows, field, scheme, name, count: 0, filled: 0, sum: 0, whole: true };
    if (name === undefined) return t;
  }
  const key = t.name!;
  for (let i = t.count; i < rows.length; i += 1) {
    const { data } = rows[i];
    if (scheme === CalculateScheme.SUM) {
      const value = numericValue(data, key);
      t.sum += value;
      if (!Number.isInteger(value) || !Number.isSafeInteger(t.sum)) t.whole = false;
    } else if (scheme === CalculateScheme.COUNT_EMPTY || scheme === CalculateScheme.COUNT_NOT_EMPTY) {
      if (hasValue(data, key)) t.filled += 1;
    }
  }
  t.count = rows.length;
  return t;
}

/**
 * The tally of the parts' rows one after another, from the parts' tallies where that is exact
 * (every part named alike, and sums of whole numbers); otherwise counted over the rows.
 */
export function joinedTally(
  config: BlockConfig | null | undefined,
  parts: readonly (Tally | undefined)[],
  rows: () => { data: NotionPage }[],
): Tally | undefined {
  const first = parts[0];
  if (
    !first ||
    parts.some(
      (t) =>
        !t || t.name !== first.name || t.name === undefined || (t.scheme === CalculateScheme.SUM && !t.whole),
    )
  ) {
    return tally(config, rows());
  }
  const all = parts as Tally[];
  const sum = all.reduce((n, t) => n + t.sum, 0);
  if (first.scheme === CalculateScheme.SUM && !Number.isSafeInteger(sum)) return tally(config, rows());
  return {
    ...first,
    rows: [],
    count: all.reduce((n, t) => n + t.count, 0),
    filled: all.reduce((n, t) => n + t.filled, 0),
    sum,
    whole: Number.isSafeInteger(sum),
  };
}

/** The total text of a tally, or nothing when no total applies. */
export function tallyText(config: BlockConfig | null | undefined, t: Tally | undefined): string | undefined {
  if (!t || t.name === undefined) return undefined;
  let total: number;
  switch (t.scheme) {
    case CalculateScheme.COUNT_EMPTY:
      total = t.count - t.filled;
      break;
    case CalculateScheme.COUNT_NOT_EMPTY:
      total = t.filled;
      break;
    case CalculateScheme.SUM:
      total = t.sum;
      break;
    default:
      total = t.count;
  }
  const text = String(total);
  const format = config?.calculate?.format;
  return typeof format === 'string' && format !== '' ? format.replace('%s', () => text) : text;
}

/** The total text of a list or group, or nothing when no total applies. */
export function aggregate(
  config: BlockConfig | null | undefined,
  rows: { data: NotionPage }[],
): string | undefined {
  return tallyText(config, tally(config, rows));
}
