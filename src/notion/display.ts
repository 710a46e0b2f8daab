import { appStateStore } from '../foundation/appStateStore';
import type { ItemLayout } from './blockTypes';
import type { DisplayData } from './displayData';
import { formatDate } from './formatDate';
import { hasOwn } from './recordFields';
import { peopleStore } from './peopleStore';
import type {
  NotionDateValue,
  NotionFile,
  NotionOption,
  NotionUser,
  PropertyValueRecord,
  RelationOption,
  RichTextElement,
  UserReference,
} from './types';
import { DateFormatType, DisplayType, PositionType, notionPalette } from './vocabulary';

export * from './vocabulary';
export * from './displayData';
export { formatDate } from './formatDate';
export { formatNumber, parseNumber } from './numberFormat';

const peopleTypes = [DisplayType.AVATAR, DisplayType.PEOPLE_FULL, DisplayType.TEXT];
const dateTypes = [DisplayType.NOTION_DATE, DisplayType.HUMAN_DATE, DisplayType.YEAR, DisplayType.YEAR_MONTH];
const coverFileTypes = [
  DisplayType.IMAGE_CAROUSEL,
  DisplayType.IMAGE_LIST,
  DisplayType.FILE_LIST,
  DisplayType.FILE_GRID,
  DisplayType.AVATAR_GROUP,
  DisplayType.TEXT,
];
const fileTypes = [DisplayType.FILE_LIST, DisplayType.FILE_GRID, DisplayType.AVATAR_GROUP, DisplayType.TEXT];

const allowedByPropertyType: Record<string, DisplayType[]> = {
  created_by: peopleTypes,
  last_edited_by: peopleTypes,
  people: [DisplayType.AVATAR_GROUP, DisplayType.PEOPLE_FULL, DisplayType.TEXT],
  created_time: dateTypes,
  last_edited_time: dateTypes,
  date: dateTypes,
  unique_id: [DisplayType.TEXT],
  url: [DisplayType.TEXT],
  title: [DisplayType.TEXT],
  phone_number: [DisplayType.TEXT],
  number: [DisplayType.TEXT],
  email: [DisplayType.TEXT],
  rich_text: [DisplayType.TEXT],
  status: [DisplayType.TAG, DisplayType.DOT, DisplayType.TEXT],
  select: [DisplayType.TAG, DisplayType.DOT, DisplayType.TEXT],
  multi_select: [DisplayType.TAG_LIST, DisplayType.DOT_LIST, DisplayType.TEXT],
  relation: [DisplayType.LIST, DisplayType.TEXT],
  checkbox: [DisplayType.CHECKBOX, DisplayType.STAR, DisplayType.DOT, DisplayType.TEXT],
  formula: [DisplayType.TEXT, DisplayType.CHECKBOX, DisplayType.STAR, DisplayType.DOT],
};

/** The display types a property type allows in a slot; the first one is the default. */
export function allowedDisplayTypes(
  propertyType: string | undefined,
  position?: PositionType | string,
): DisplayType[] {
  if (propertyType === 'files') return [...(position === PositionType.COVER ? coverFileTypes : fileTypes)];
  return propertyType && hasOwn(allowedByPropertyType, propertyType)
    ? [...allowedByPropertyType[propertyType]]
    : [];
}

const imageTypes: (DisplayType | string | undefined)[] = [
  DisplayType.IMAGE,
  DisplayType.IMAGE_LIST,
  DisplayType.IMAGE_CAROUSEL,
];

export function allowsSize(type?: DisplayType | string): boolean {
  return !imageTypes.includes(type);
}

export function allowsSecondary(type?: DisplayType | string): boolean {
  return allowsSize(type);
}

export function allowsFit(type?: DisplayType | string): boolean {
  return type === DisplayType.IMAGE || type === DisplayType.IMAGE_CAROUSEL;
}

export function allowsPlaceholder(type?: DisplayType | string): boolean {
  return (
    type === DisplayType.AVATAR ||
    type === DisplayType.AVATAR_GROUP ||
    type === DisplayType.DOT ||
    type === DisplayType.DOT_LIST
  );
}

/** The colour of a Notion colour name; the secondary style, unknown names and none give "default". */
export function paletteColor(name: string | null | undefined, secondary?: boolean): string {
  if (secondary || !name || !hasOwn(notionPalette, name)) return notionPalette.default;
  return notionPalette[name as keyof typeof notionPalette];
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter((entry) => entry !== null && entry !== undefined) as T[]) : [];
}

function objectOf<T>(value: unknown): T | undefined {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as T) : undefined;
}

/**
 * The user a value refers to: the workspace's entry, or else the reference itself when it
 * carries a name or a picture (a guest is in no user list, but Notion sends their details).
 */
export function lookUpUser(
  userMap: Record<string, NotionUser>,
  reference: UserReference | null | undefined,
): NotionUser | undefined {
  const id = reference?.id;
  if (typeof id !== 'string') return undefined;
  if (hasOwn(userMap, id)) return userMap[id];
  const { name, avatar_url } = reference as NotionUser;
  return (typeof name === 'string' && name !== '') || (typeof avatar_url === 'string' && avatar_url !== '')
    ? {
        id,
        name: typeof name === 'string' ? name : null,
        avatar_url: typeof avatar_url === 'string' ? avatar_url : null,
      }
    : undefined;
}

/** Rich text as Notion shows it: the runs' text joined directly. */
function richTextPlain(elements: unknown): string {
  return listOf<RichTextElement>(elements)
    .map((element) => element.plain_text || element.text?.content || '')
    .join('');
}

function fileUrl(file: NotionFile): string | null {
  if (file.type === 'external') return file.external?.url ?? null;
  if (file.type === 'file') return file.file?.url ?? null;
  return null;
}

function userDisplay(
  raw: unknown,
  display: DisplayType | undefined,
  valueId: string | undefined,
): DisplayData {
  const reference = objectOf<UserReference>(raw);
  const user = lookUpUser(peopleStore.getState().userMap, reference);
  switch (display) {
    case DisplayType.AVATAR:
      return {
        type: DisplayType.AVATAR,
        url: user?.avatar_url || undefined,
        name: user?.name || reference?.id,
        pageId: valueId,
        userId: reference?.id,
      };
    case DisplayType.PEOPLE_FULL:
      return user?.name
        ? {
            type: DisplayType.PEOPLE_FULL,
            peopleList: [{ name: user.name, url: user.avatar_url || undefined, id: user.id }],
          }
        : { type: DisplayType.PEOPLE_FULL };
    default:
      return { type: DisplayType.TEXT, text: nonEmptyText(user?.name) };
  }
}

function peopleDisplay(
  raw: unknown,
  display: DisplayType | undefined,
  valueId: string | undefined,
): DisplayData {
  const references = listOf<UserReference>(raw);
  const userMap = peopleStore.getState().userMap;
  const users = references
    .map((reference) => lookUpUser(userMap, reference))
    .filter((u): u is NotionUser => !!u);
  const hasUsers = references.length > 0;
  switch (display) {
    case DisplayType.AVATAR_GROUP:
      return {
        type: DisplayType.AVATAR_GROUP,
        pageId: valueId,
        items: hasUsers
          ? users
              .filter((u) => u.avatar_url)
              .map((u) => ({ url: u.avatar_url as string, name: u.name || u.id, id: u.id }))
          : undefined,
      };
    case DisplayType.PEOPLE_FULL:
      return {
        type: DisplayType.PEOPLE_FULL,
        peopleList: hasUsers
          ? users
              .filter((u) => u.name)
              .map((u) => ({ name: u.name as string, url: u.avatar_url || undefined, id: u.id }))
          : undefined,
      };
    default:
      return {
        type: DisplayType.TEXT,
        text: hasUsers ? users.map((u) => u.name ?? '').join(', ') : undefined,
      };
  }
}

function dateDisplay(date: unknown, display: DisplayType | undefined): DisplayData {
  if (typeof date !== 'string' || date === '') return { type: DisplayType.TEXT };
  const format =
    display === DisplayType.HUMAN_DATE || display === DisplayType.YEAR || display === DisplayType.YEAR_MONTH
      ? (display as string as DateFormatType)
      : DateFormatType.NOTION_DATE;
  return { type: DisplayType.TEXT, text: formatDate(date, format) };
}

function booleanDisplay(raw: unknown, display: DisplayType | undefined, primaryColor: string): DisplayData {
  const checked = raw === true;
  switch (display) {
    case DisplayType.CHECKBOX:
      return { type: DisplayType.CHECKBOX, checked };
    case DisplayType.STAR:
      return { type: DisplayType.STAR, checked };
    case DisplayType.DOT:
      return { type: DisplayType.DOT, color: checked ? primaryColor : undefined };
    default:
      return { type: DisplayType.TEXT, text: checked ? '✓' : '☐' };
  }
}

function filesDisplay(
  raw: unknown,
  display: DisplayType | undefined,
  valueId: string | undefined,
): DisplayData {
  const files = listOf<NotionFile>(raw);
  const hasFiles = files.length > 0;
  switch (display) {
    case DisplayType.FILE_LIST:
    case DisplayType.FILE_GRID:
    case DisplayType.IMAGE_LIST:
    case DisplayType.IMAGE_CAROUSEL:
      return {
        type: display,
        fileList: hasFiles ? files.map((file) => ({ name: file.name, url: fileUrl(file) })) : undefined,
      };
    case DisplayType.AVATAR_GROUP:
      return {
        type: DisplayType.AVATAR_GROUP,
        pageId: valueId,
        items: hasFiles
          ? files
              .filter((file) => file.type === 'external' || file.type === 'file')
              .map((file) => ({ url: fileUrl(file), name: file.name }))
          : undefined,
      };
    default:
      return {
        type: DisplayType.TEXT,
        text: hasFiles ? files.map((file) => file.name).join(', ') : undefined,
      };
  }
}

function optionDisplay(raw: unknown, display: DisplayType | undefined): DisplayData {
  const option = objectOf<NotionOption>(raw);
  switch (display) {
    case DisplayType.DOT:
      return { type: DisplayType.DOT, color: option?.color };
    case DisplayType.TAG:
      return { type: DisplayType.TAG, color: option?.color, name: option?.name };
    default:
      return { type: DisplayType.TEXT, text: option?.name };
  }
}

function optionListDisplay(raw: unknown, display: DisplayType | undefined): DisplayData {
  const options = listOf<NotionOption>(raw);
  const hasOptions = options.length > 0;
  switch (display) {
    case DisplayType.DOT_LIST:
      return { type: DisplayType.DOT_LIST, colors: hasOptions ? options.map((o) => o.color) : undefined };
    case DisplayType.TAG_LIST:
      return {
        type: DisplayType.TAG_LIST,
        tagList: hasOptions ? options.map((o) => ({ name: o.name, color: o.color })) : undefined,
      };
    default:
      return { type: DisplayType.TEXT, text: hasOptions ? options.map((o) => o.name).join(', ') : undefined };
  }
}

function relationDisplay(
  raw: unknown,
  display: DisplayType | undefined,
  relationNames: Record<string, RelationOption>,
): DisplayData {
  const found = listOf<{ id: string }>(raw)
    .filter((ref) => hasOwn(relationNames, ref.id))
    .map((ref) => ({ id: ref.id, text: relationNames[ref.id].name ?? '' }));
  if (display === DisplayType.LIST) return { type: DisplayType.LIST, list: found };
  return {
    type: DisplayType.TEXT,
    text: found
      .map((entry) => entry.text)
      .filter((text) => text !== '')
      .join(', '),
  };
}

function uniqueIdDisplay(raw: unknown): DisplayData {
  const uniqueId = objectOf<{ prefix?: string | null; number?: number | null }>(raw);
  const parts: string[] = [];
  if (uniqueId?.prefix) parts.push(uniqueId.prefix);
  if (uniqueId?.number) parts.push(String(uniqueId.number));
  return { type: DisplayType.TEXT, text: parts.length ? parts.join('-') : undefined };
}

/**
 * What one property value yields for drawing in the layout's display type, or nothing when
 * the value is not drawn (rollups, buttons, verifications, unknown types, no value).
 */
export function toDisplayData(
  value: PropertyValueRecord | null | undefined,
  layout?: Pick<ItemLayout, 'displayType'> | null,
  relationNames: Record<string, RelationOption> = {},
  primaryColor: string = appStateStore.getState().primaryColor,
): DisplayData | undefined {
  let current = objectOf<PropertyValueRecord>(value);
  if (current?.type === 'formula') current = objectOf<PropertyValueRecord>(current.formula);
  if (!current || typeof current.type !== 'string') return undefined;
  const type = current.type;
  const raw = current[type];
  const display = layout?.displayType;
  const valueId = current.id;
  switch (type) {
    case 'created_by':
    case 'last_edited_by':
      return userDisplay(raw, display, valueId);
    case 'people':
      return peopleDisplay(raw, display, valueId);
    case 'created_time':
    case 'last_edited_time':
      return dateDisplay(raw, display);
    case 'date':
      return dateDisplay(objectOf<NotionDateValue>(raw)?.start, display);
    case 'email':
    case 'url':
    case 'string':
    case 'phone_number':
      return { type: DisplayType.TEXT, text: nonEmptyText(raw) };
    case 'checkbox':
    case 'boolean':
      return booleanDisplay(raw, display, primaryColor);
    case 'files':
      return filesDisplay(raw, display, valueId);
    case 'number':
      return { type: DisplayType.TEXT, text: typeof raw === 'number' ? String(raw) : undefined };
    case 'select':
    case 'status':
      return optionDisplay(raw, display);
    case 'multi_select':
      return optionListDisplay(raw, display);
    case 'title':
    case 'rich_text':
      return { type: DisplayType.TEXT, text: richTextPlain(raw) || undefined };
    case 'relation':
      return relationDisplay(raw, display, relationNames);
    case 'unique_id':
      return uniqueIdDisplay(raw);
    default:
      return undefined;
  }
}
