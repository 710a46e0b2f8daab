import type { NotionPage, PropertyValueRecord } from '../notion/types';
import type {
  CalculateScheme,
  DateFormatType,
  DisplayType,
  FitType,
  ItemScheme,
  NotionColorName,
  PositionType,
  SizeType,
} from '../notion/vocabulary';

/** One element of a custom item display. */
export interface ItemLayout {
  /** Property id (a property name works too). */
  field: string;
  positionType: PositionType;
  displayType: DisplayType;
  size?: SizeType;
  fit?: FitType;
  secondary?: boolean;
  placeholder?: boolean;
}

export type CheckableScheme = 'never' | 'auto' | 'custom';
export type RenderAsLinkScheme = 'never' | 'auto' | 'custom';

/** A list's view configuration; every key is optional and an absent key means its default. */
export interface BlockConfig {
  display?: {
    title?: { content?: string };
    theme?: { type?: 'color'; color?: NotionColorName | string };
  };
  checkable?: {
    scheme?: CheckableScheme;
    /** Property name of the done property ("custom"). */
    key?: string;
    done?: { groupIds?: string[]; statusIds?: string[] };
  };
  renderAsLink?: { scheme?: RenderAsLinkScheme; key?: string };
  item?: { scheme?: ItemScheme; layouts?: ItemLayout[] };
  groupBy?: { scheme?: 'never' | 'field'; keys?: string[]; dateFormatType?: DateFormatType };
  calculate?: { field?: string | null; scheme?: CalculateScheme; format?: string };
  defaultValues?: [string, PropertyValueRecord | null | undefined][];
}

/** One connected list. */
export interface ConnectedBlock {
  blockId: string;
  workspaceId: string;
  _id: string;
  blockType: string;
  type: string;
  config?: BlockConfig;
  [key: string]: unknown;
}

export interface CheckableInfo {
  key: string;
  valid: 'no' | 'yes' | 'partial';
  validIds: string[];
  notValidIds: string[];
  notValidGroupIds: string[];
  type?: 'checkbox' | 'status';
}

export interface HeadingRow {
  type: 'title';
  extra?: string;
}

export interface GroupHeadingRow {
  type: 'subtitle';
  /** "done" for the done group, "group:" and the label for the others: unique among headings. */
  id: string;
  text: string;
  extra?: string;
  /** The group's values (option ids, user ids, related item ids, ...), for headings that look them up. */
  values?: unknown[];
  /** The group property's value of the group's first item (a guest's name and picture live here). */
  entry?: PropertyValueRecord;
}

export interface PendingItemRow {
  id: string;
  data: NotionPage;
}

export interface DoneItemRow {
  id: string;
  data: NotionPage;
  done: true;
}

export interface PlaceholderRow {
  id: 'placeholder' | 'placeholder0';
  type: 'placeholder';
}

export type ChecklistRow = HeadingRow | GroupHeadingRow | PendingItemRow | DoneItemRow | PlaceholderRow;
