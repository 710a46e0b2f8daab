import type { NotionPage } from '../notion/types';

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
  text: string;
  extra?: string;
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
