// What the property form shows for each Notion type and what it writes back.
import dayjs, { type Dayjs } from 'dayjs';
import { hasOwn, propertyValue } from '../../notion/recordFields';
import type {
  NotionDateValue,
  NotionOption,
  NotionProperty,
  PropertyValueRecord,
  RichTextElement,
} from '../../notion/types';
import { dateOnlyFormat } from '../../notion/vocabulary';

export const propertyOrderWeights: Record<string, number> = {
  title: 0,
  last_edited_by: 1000,
  last_edited_time: 1001,
  created_by: 1002,
  created_time: 1003,
};

const orderWeight = (type: string | undefined): number =>
  type !== undefined && hasOwn(propertyOrderWeights, type) ? propertyOrderWeights[type] : 1;

export type SchemaEntry = [fieldKey: string, property: NotionProperty];

/** Schema entries, title first and the four audit fields last; a stable sort keeps schema order. */
export function sortedSchemaEntries(
  properties: Record<string, NotionProperty> | null | undefined,
): SchemaEntry[] {
  return Object.entries(properties ?? {})
    .filter((entry): entry is SchemaEntry => !!entry[1] && typeof entry[1] === 'object')
    .sort(([, a], [, b]) => orderWeight(a.type) - orderWeight(b.type));
}

/** Editor kinds of a widgets table. */
type EditorKind =
  | 'string'
  | 'number'
  | 'select'
  | 'display'
  | 'notSupport'
  | 'date'
  | 'title'
  | 'checkbox'
  | 'formula'
  | 'relation'
  | 'files'
  | 'rich'
  | 'rollup'
  | 'status'
  | 'people';

/**
 * The editor of a Notion type and how its value is written back (`write` absent: read-only).
 * "status" and "people" are the adapters over the "select" kind. Types not listed get no row.
 */
interface TypeRule {
  kind: EditorKind;
  write?: (value: unknown, stored: unknown) => unknown;
  readOnly?: boolean;
}

const asIs = (value: unknown) => value;
const textOrNull = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);

export const typeRules: Record<string, TypeRule> = {
  title: { kind: 'title', write: (text, stored) => commitRichText(stored, String(text ?? '')) },
  rich_text: { kind: 'rich', write: (text, stored) => commitRichText(stored, String(text ?? '')) },
  number: { kind: 'number', write: asIs },
  select: { kind: 'select', write: asIs },
  multi_select: { kind: 'select', write: asIs },
  status: { kind: 'status', write: asIs },
  date: { kind: 'date', write: asIs },
  people: { kind: 'people', write: asIs },
  created_by: { kind: 'people', readOnly: true },
  last_edited_by: { kind: 'people', readOnly: true },
  created_time: { kind: 'display', readOnly: true },
  last_edited_time: { kind: 'display', readOnly: true },
  checkbox: { kind: 'checkbox', write: (value) => value === true },
  url: { kind: 'string', write: textOrNull },
  email: { kind: 'string', write: textOrNull },
  phone_number: { kind: 'string', write: (value) => (typeof value === 'string' ? value : '') },
  files: { kind: 'files', readOnly: true },
  unique_id: { kind: 'display', readOnly: true },
  formula: { kind: 'formula', readOnly: true },
  relation: { kind: 'relation', write: asIs },
  rollup: { kind: 'rollup', readOnly: true },
};

/** The raw value a field shows: the changed one under the type key, else the stored one. */
export function rawFieldValue(
  type: string,
  changed: PropertyValueRecord | null | undefined,
  stored: PropertyValueRecord | null | undefined,
): unknown {
  const fromChange = changed?.[type];
  return fromChange !== null && fromChange !== undefined ? fromChange : stored?.[type];
}

export function editorValue(type: string, raw: unknown): unknown {
  return propertyValue(raw, type);
}

/** The record a field writes: property id, type and the value under the type key. */
export function valueRecord(property: NotionProperty, written: unknown): PropertyValueRecord {
  return { id: property.id, type: property.type, [property.type]: written };
}

// ---- rich text --------------------------------------------------------------------------------

const segmentsOf = (raw: unknown): RichTextElement[] =>
  Array.isArray(raw) ? (raw.filter((s) => s !== null && typeof s === 'object') as RichTextElement[]) : [];

/**
 * Rich text (a title too) is edited only as one run of type "text", or when empty: an edit of
 * anything richer would flatten its links, mentions, equations or styles into one run.
 */
export function isEditableRichText(raw: unknown): boolean {
  const segments = segmentsOf(raw);
  if (segments.length === 0) return true;
  if (segments.length > 1) return false;
  const [only] = segments;
  return (only.type === undefined || only.type === 'text') && !!only.text && typeof only.text === 'object';
}

export const richTextPlainText = (raw: unknown): string =>
  segmentsOf(raw)
    .map((s) => (typeof s.plain_text === 'string' ? s.plain_text : (s.text?.content ?? '')))
    .join('');

/** The text an editable rich value shows. */
export function richTextEditText(raw: unknown): string {
  const [first] = segmentsOf(raw);
  if (!first) return '';
  return typeof first.plain_text === 'string' ? first.plain_text : (first.text?.content ?? '');
}

function plainTextSegment(text: string): RichTextElement {
  return {
    type: 'text',
    text: { content: text, link: null },
    plain_text: text,
    annotations: {
      bold: false,
      italic: false,
      strikethrough: false,
      underline: false,
      code: false,
      color: 'default',
    },
    href: null,
  };
}

/** One run keeps everything but its text; no run (or, defensively, several) becomes one plain run. */
export function commitRichText(raw: unknown, text: string): RichTextElement[] {
  const segments = segmentsOf(raw);
  if (segments.length === 1) {
    const copy = structuredClone(segments[0]);
    copy.plain_text = text;
    copy.text = { ...(copy.text ?? {}), content: text };
    return [copy];
  }
  return [plainTextSegment(text)];
}

// ---- unique id, formula --------------------------------------------------------------------

export function uniqueIdText(raw: unknown): string | undefined {
  const value = raw as { prefix?: string | null; number?: number | null } | null | undefined;
  if (!value || typeof value.number !== 'number') return undefined;
  return `${value.prefix ? `${value.prefix}-` : ''}${value.number}`;
}

// ---- numbers --------------------------------------------------------------------------------

/** A number input's pending value as it may be committed: a finite number or null, else nothing. */
export function committableNumber(value: unknown): number | null | undefined {
  if (value === null || value === undefined || value === '') return null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  return undefined;
}

// ---- dates ----------------------------------------------------------------------------------

export const hasTime = (start: string | undefined | null): boolean =>
  typeof start === 'string' && start.length !== 10;

export function writeMoment(moment: Dayjs, includeTime: boolean): string {
  return includeTime ? moment.toISOString() : moment.format(dateOnlyFormat);
}

export function toMoment(text: string | null | undefined): Dayjs | null {
  if (!text) return null;
  const moment = dayjs(text);
  return moment.isValid() ? moment : null;
}

/** A single pick: the stored value with only `start` replaced. */
export function pickStart(
  stored: NotionDateValue | null | undefined,
  moment: Dayjs | null,
  includeTime: boolean,
) {
  if (!moment) return null;
  return { ...(stored ?? {}), start: writeMoment(moment, includeTime) };
}

/** A range pick: `start` and `end` replaced, no `end` when it was left empty. */
export function pickRange(
  stored: NotionDateValue | null | undefined,
  range: [Dayjs | null, Dayjs | null] | null,
  includeTime: boolean,
) {
  if (!range || !range[0]) return null;
  const { end: _end, ...rest } = stored ?? ({} as Partial<NotionDateValue>);
  const next: Record<string, unknown> = { ...rest, start: writeMoment(range[0], includeTime) };
  if (range[1]) next.end = writeMoment(range[1], includeTime);
  return next;
}

// ---- select options -------------------------------------------------------------------------

/** A choice of the select editor: an option, a user (`avatar`) or a group (`options`). */
export interface ChoiceEntry {
  id: string;
  name?: string | null;
  color?: string;
  avatar?: string | null;
  options?: ChoiceEntry[];
  [key: string]: unknown;
}

/** Status groups in order, each with the option records its ids name; unknown ids are skipped. */
export function statusGroups(status: NotionProperty['status']): ChoiceEntry[] {
  const options = new Map((status?.options ?? []).map((option) => [option.id, option]));
  return (status?.groups ?? []).map((group) => ({
    ...group,
    options: (group.option_ids ?? []).flatMap((id) => {
      const option = options.get(id);
      return option ? [option as NotionOption & ChoiceEntry] : [];
    }),
  }));
}

/** The records of the value as stored in the item ({`id`, …} or a list of them), by id. */
export function storedRecords(raw: unknown): Map<string, ChoiceEntry> {
  const list = Array.isArray(raw) ? raw : raw ? [raw] : [];
  const byId = new Map<string, ChoiceEntry>();
  for (const record of list)
    if (record && typeof record === 'object' && typeof (record as ChoiceEntry).id === 'string')
      byId.set((record as ChoiceEntry).id, record as ChoiceEntry);
  return byId;
}

/**
 * The chosen entry records for ids, looked up among the entries and their groups' options. An id
 * the entries lack (a related item not loaded, an option a stale schema lacks) keeps the record
 * the item holds for it in `stored`, so that a change of another choice does not drop it.
 */
export function chosenRecords(
  entries: ChoiceEntry[],
  ids: string[],
  stored: Map<string, ChoiceEntry> = new Map(),
): ChoiceEntry[] {
  const byId = new Map<string, ChoiceEntry>();
  for (const entry of entries) {
    if (Array.isArray(entry.options)) for (const option of entry.options) byId.set(option.id, option);
    else byId.set(entry.id, entry);
  }
  return ids.flatMap((id) => {
    const found = byId.get(id) ?? stored.get(id);
    return found ? [found] : [];
  });
}
