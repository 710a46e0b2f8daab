/** What the queue needs of a connected list; the full record travels through unchanged. */
export interface SyncBlock {
  blockId: string;
  workspaceId?: string;
  _id?: string;
  blockType?: string;
  type?: string;
  config?: unknown;
}

/** What the queue needs of an item; the full record travels through unchanged. */
export interface SyncPage {
  id: string;
  properties?: Record<string, unknown>;
  url?: string;
}

export enum ActionType {
  FETCH = 1,
  CREATE = 2,
  UPDATE = 3,
  DELETE = 4,
}

export enum ActionTargetType {
  CONNECTED_BLOCK = 1,
  /** Reserved: no action carries it. */
  NOTION_DATABASE = 2,
  NOTION_PAGE = 3,
}

export enum SyncStatus {
  SYNC_SUCCESS = 0,
  QUEUED = 1,
  SYNCING = 2,
  CONFLICTD = 3,
  SYNC_FAILED = 4,
  SYNC_ERROR = 5,
  CANCELED = 6,
}

/** The statuses of records that are still on their way to the service. */
export const pendingSyncStatuses: ReadonlySet<SyncStatus> = new Set([
  SyncStatus.QUEUED,
  SyncStatus.SYNCING,
  SyncStatus.SYNC_FAILED,
]);

/** The target id of every FETCH and of a list CREATE. */
export const noTargetId = 'none';

/** Ids made here for targets the service has not confirmed yet. */
export function isLocalId(id: unknown): boolean {
  return typeof id === 'string' && id.startsWith('R-');
}

export interface Action {
  id: string;
  createTime: number;
  targetId: string;
  targetType: ActionTargetType;
  type: ActionType;
  params: unknown[];
  status: SyncStatus;
  /** Attempts the service answered with "try again later". */
  attempts?: number;
  /** Not sent again before this time (ms since the epoch): the service asked for a pause. */
  notBefore?: number;
  /**
   * A create whose outcome is unknown (no answer, or the page ended while it was under way):
   * when it was sent and what it sent. It is looked for on the service before it is sent again.
   */
  unsure?: { at: number; data: Record<string, unknown> };
}

export type NewAction = Omit<Action, 'status'>;

type LocalEntryType = ActionType.CREATE | ActionType.UPDATE | ActionType.DELETE;

export interface LocalEntry<T = Record<string, unknown>> {
  type: LocalEntryType;
  data: T;
  actions: string[];
}

export type BlockEntry = LocalEntry<Partial<SyncBlock> & Record<string, unknown>>;
export type PageEntry = LocalEntry<Partial<SyncPage> & Record<string, unknown>>;

export type IdToActionMap = Record<string, Action>;
export type EntryMap<E extends LocalEntry = LocalEntry> = Record<string, E>;
