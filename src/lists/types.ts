import type { NotionPage, PropertyValueRecord } from '../notion/types';

export type {
  BlockConfig,
  CheckableScheme,
  ConnectedBlock,
  ItemLayout,
  RenderAsLinkScheme,
} from '../notion/blockTypes';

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
