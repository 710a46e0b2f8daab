// The service's connected-list records and their view configuration.
import type { PropertyValueRecord } from './types';
import type {
  CalculateScheme,
  DateFormatType,
  DisplayType,
  FitType,
  ItemScheme,
  NotionColorName,
  PositionType,
  SizeType,
} from './vocabulary';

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
