// Notion's own JSON objects as the service passes them through. Only the keys the page
// reads are typed; every other key is kept as received.

export interface RichTextElement {
  plain_text?: string;
  text?: { content?: string; link?: { url: string } | null } | null;
  [key: string]: unknown;
}

export interface NotionOption {
  id: string;
  name: string;
  color: string;
  [key: string]: unknown;
}

export interface NotionStatusGroup {
  id: string;
  name: string;
  option_ids?: string[];
  [key: string]: unknown;
}

type NotionIcon =
  | { type: 'emoji'; emoji: string }
  | { type: 'external'; external: { url: string } }
  | { type: 'file'; file: { url: string; expiry_time?: string } };

export interface NotionProperty {
  id: string;
  name: string;
  type: string;
  description?: string;
  select?: { options?: NotionOption[] };
  multi_select?: { options?: NotionOption[] };
  status?: { options?: NotionOption[]; groups?: NotionStatusGroup[] };
  number?: { format?: string };
  relation?: { database_id?: string; [key: string]: unknown };
  [key: string]: unknown;
}

export interface NotionDatabase {
  id: string;
  title?: RichTextElement[];
  icon?: NotionIcon | null;
  url?: string;
  properties: Record<string, NotionProperty>;
  request_id?: string;
  [key: string]: unknown;
}

/** One property value of an item: `id`, `type` and the value under the type's key. */
export interface PropertyValueRecord {
  id?: string;
  type?: string;
  [key: string]: unknown;
}

export interface NotionPage {
  id: string;
  url?: string;
  properties: Record<string, PropertyValueRecord>;
  [key: string]: unknown;
}

export interface NotionUser {
  id: string;
  name?: string | null;
  avatar_url?: string | null;
  [key: string]: unknown;
}

/** A reference to a user inside a property value; only `id` is read. */
export interface UserReference {
  id: string;
  [key: string]: unknown;
}

export interface NotionFile {
  name: string;
  type?: string;
  external?: { url: string };
  file?: { url: string; expiry_time?: string };
  [key: string]: unknown;
}

export interface NotionDateValue {
  start: string;
  end?: string | null;
  [key: string]: unknown;
}

export interface PagedAnswer<T> {
  results: T[];
  next_cursor: string | null;
  has_more: boolean;
}

export interface LinkInfo {
  key: string;
  valid: boolean;
}

export interface TitlePropertyInfo {
  id: string;
  key: string;
  valid: boolean;
}

export interface RelationOption {
  id: string;
  name?: string;
}

/** A list's default values: pairs of property id and the value a new item gets. */
export type DefaultValuePair = [string, PropertyValueRecord | null | undefined];
