import { eventBus } from '../foundation/eventBus';
import { actionStore, syncGeneration } from './actionStore';
import { failureKind, RetryDelays, retryAfterMs } from './failure';
import { switchBlockActionTarget, switchPageActionTarget } from './fold';
import { localBlockStore } from './localBlockStore';
import { localPageStore, rememberRemoteId, resolvePageId } from './localPageStore';
import { blockRestApi, pageRestApi } from './restApi';
import {
  type Action,
  ActionTargetType,
  ActionType,
  type BlockEntry,
  type IdToActionMap,
  isLocalId,
  type PageEntry,
  type SyncBlock,
  type SyncPage,
  SyncStatus,
} from './types';
import { currentBlockList, currentPageList } from './views';

/** Thrown when the stores were reset (sign-out) while a request was under way. */
class Abandoned extends Error {}

type Guard = () => void;

interface Step {
  batch: string[];
  send: (guard: Guard) => Promise<void>;
  /** The status of the batch when `send` ends without an error. */
  done?: SyncStatus;
}

type Plan = Step | 'cancel';

const delays = new RetryDelays();

const currentMap = (): IdToActionMap => actionStore.getState().idToActionMap;
const unique = (ids: string[]) => [...new Set(ids)];

/** Fetches of one batch: all but the last when more than two are queued, else the first. */
export function fetchBatch(fetches: string[]): string[] {
  return fetches.length > 2 ? fetches.slice(0, -1) : fetches.slice(0, 1);
}

async function runPass(targetType: ActionTargetType, plan: (action: Action, candidates: string[], map: IdToActionMap) => Plan, logError: (e: unknown) => void) {
  const seen = new Set<string>();
  for (;;) {
    const { queuedActionIdList, idToActionMap } = actionStore.getState();
    const now = Date.now();
    const candidates: string[] = [];
    const picked = new Set<string>();
    for (const id of queuedActionIdList) {
      const record = idToActionMap[id];
      if (!record || record.targetType !== targetType || seen.has(id) || picked.has(id) || delays.isDelayed(id, now)) continue;
      picked.add(id);
      candidates.push(id);
    }
    if (!candidates.length) return;
    const action = idToActionMap[candidates[0]];
    let step: Plan;
    try {
      step = plan(action, candidates, idToActionMap);
    } catch (error) {
      // A damaged record must not hold up the rest of the queue.
      logError(error);
      step = 'cancel';
    }
    if (step === 'cancel') {
      console.warn('数据异常', action.id);
      actionStore.getState().changeStatus([action.id], SyncStatus.CANCELED);
      seen.add(action.id);
      continue;
    }
    const batch = step.batch;
    // The service asked for a pause on part of this change: the whole change waits with it.
    if (batch.some((id) => delays.isDelayed(id, now))) {
      seen.add(action.id);
      continue;
    }
    const generation = syncGeneration();
    const guard: Guard = () => {
      if (syncGeneration() !== generation) throw new Abandoned();
    };
    actionStore.getState().changeStatus(batch, SyncStatus.SYNCING);
    try {
      await step.send(guard);
      guard();
      actionStore.getState().changeStatus(batch, step.done ?? SyncStatus.SYNC_SUCCESS);
      delays.clear(batch);
    } catch (error) {
      if (error instanceof Abandoned || syncGeneration() !== generation) return;
      logError(error);
      const kind = failureKind(error);
      if (kind === 'network' || kind === 'transient') {
        actionStore.getState().changeStatus(batch, SyncStatus.SYNC_FAILED);
        if (kind === 'transient') delays.delay(batch, Date.now(), retryAfterMs(error, Date.now()));
      } else {
        actionStore.getState().changeStatus(batch, SyncStatus.SYNC_ERROR);
      }
      eventBus.trigger('actionRequestError', { action, error });
    }
    for (const id of batch) seen.add(id);
  }
}

// ---- connected lists

/** A list created on this device whose create the service has never confirmed. */
function blockOnlyHere(blockId: string): boolean {
  const { newLocalBlockIdList, remoteBlockIdList } = localBlockStore.getState();
  return newLocalBlockIdList.includes(blockId) && !remoteBlockIdList.includes(blockId);
}

function outgoingBlock(data: BlockEntry['data']): BlockEntry['data'] {
  if (!isLocalId(data._id)) return data;
  const { _id, ...rest } = data;
  return rest;
}

function planBlocks(action: Action, candidates: string[], map: IdToActionMap): Plan {
  if (action.type === ActionType.FETCH) {
    const batch = fetchBatch(candidates.filter((id) => map[id].type === ActionType.FETCH));
    return {
      batch,
      send: async (guard) => {
        const blocks = await blockRestApi.fetchConnectedBlockList();
        guard();
        localBlockStore.getState().setRemoteList(Array.isArray(blocks) ? blocks : []);
        eventBus.trigger('fetchConnectedBlockListSuccess', { blockList: currentBlockList() });
        actionStore.getState().cleanFinishedActions();
      },
    };
  }
  const snapshot = localBlockStore.getState().localBlockMap;
  const targetIds =
    action.type === ActionType.CREATE
      ? unique(((action.params[0] as SyncBlock[] | undefined) ?? []).map((b) => b?.blockId).filter((id): id is string => typeof id === 'string'))
      : [action.targetId];
  const entries: Array<readonly [string, BlockEntry]> = targetIds
    .map((id) => [id, snapshot[id]] as const)
    .filter((pair): pair is readonly [string, BlockEntry] => !!pair[1] && pair[1].actions.includes(action.id));
  // Disconnected and connected again before either was sent: the new connection's entry took
  // the place of the disconnect, which still has to reach the service before the create, in
  // whichever order the two come up.
  const { remoteBlockMap } = localBlockStore.getState();
  const pendingDisconnect = (blockId: string): string[] =>
    remoteBlockMap[blockId]
      ? actionStore
          .getState()
          .queuedActionIdList.filter((id) => {
            const a = map[id];
            return a?.targetType === ActionTargetType.CONNECTED_BLOCK && a.type === ActionType.DELETE && a.targetId === blockId && !snapshot[blockId]?.actions.includes(id);
          })
          .slice(0, 1)
      : [];
  const disconnects = (ids: string[]): Array<readonly [string, BlockEntry]> =>
    ids.map((id) => [map[id].targetId, { type: ActionType.DELETE, data: { blockId: map[id].targetId }, actions: [id] }]);

  if (!entries.length) {
    const current = snapshot[action.targetId];
    if (action.type === ActionType.DELETE && current?.type === ActionType.CREATE && remoteBlockMap[action.targetId]) {
      entries.push(...disconnects([action.id]));
    } else {
      return 'cancel';
    }
  } else {
    const before = unique(entries.filter(([, e]) => e.type === ActionType.CREATE).flatMap(([id]) => pendingDisconnect(id)));
    entries.unshift(...disconnects(before));
  }

  return {
    batch: unique(entries.flatMap(([, e]) => e.actions)),
    send: async (guard) => {
      const creates = entries.filter(([, e]) => e.type === ActionType.CREATE);
      for (const [id, entry] of entries) {
        if (entry.type === ActionType.UPDATE) {
          const answer = await blockRestApi.updateConnectedBlock(id, outgoingBlock(entry.data));
          guard();
          localBlockStore.getState().localBlockToRemoteBlock(entry, answer, currentMap());
        } else if (entry.type === ActionType.DELETE) {
          // Created and removed again before the service heard of it: nothing to send.
          if (!blockOnlyHere(id)) {
            await blockRestApi.removeConnectedBlock(id);
            guard();
          }
          localBlockStore.getState().localBlockToRemoteBlock(entry, undefined, currentMap());
        }
      }
      if (!creates.length) return;
      const answer = await blockRestApi.createConnectedBlocks(creates.map(([, e]) => outgoingBlock(e.data) as SyncBlock));
      guard();
      for (const block of Array.isArray(answer) ? answer : []) {
        if (!block || typeof block.blockId !== 'string') continue;
        const later = localBlockStore.getState().localBlockMap[block.blockId]?.actions ?? [];
        const map2 = actionStore.getState().assignActions(switchBlockActionTarget(later, currentMap(), block.blockId));
        const sent = creates.find(([id]) => id === block.blockId)?.[1] ?? { type: ActionType.CREATE, data: { blockId: block.blockId }, actions: [] };
        localBlockStore.getState().localBlockToRemoteBlock(sent, block, map2);
      }
      eventBus.trigger('fetchConnectedBlockListSuccess', { blockList: currentBlockList() });
    },
  };
}

// ---- items

function firstOfEachId<P extends SyncPage>(pages: Array<P | undefined>): P[] {
  const seen = new Set<string>();
  const out: P[] = [];
  for (const page of pages) {
    if (!page || seen.has(page.id)) continue;
    seen.add(page.id);
    out.push(page);
  }
  return out;
}

/**
 * An item's data as the service may see it: relations to items created here point to their
 * service ids; a relation to an item the service has never had is left out, as the service
 * could not resolve it.
 */
function outgoingPage(data: PageEntry['data']): PageEntry['data'] {
  const properties = data.properties;
  if (!properties) return data;
  let changed = false;
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(properties)) {
    const v = value as { relation?: unknown } | null;
    if (v && typeof v === 'object' && Array.isArray(v.relation) && v.relation.some((r) => isLocalId(r?.id))) {
      changed = true;
      const relation = v.relation
        .map((r: { id?: string }) => (isLocalId(r?.id) ? { ...r, id: resolvePageId(r.id as string) } : r))
        .filter((r: { id?: string }) => !isLocalId(r?.id));
      out[key] = { ...v, relation };
    } else {
      out[key] = value;
    }
  }
  return changed ? { ...data, properties: out } : data;
}

function announceList(databaseId: string) {
  eventBus.trigger('fetchNotionPageListSuccess', { pageList: currentPageList(databaseId), blockId: databaseId });
}

function planPages(action: Action, candidates: string[], map: IdToActionMap): Plan {
  const databaseId = action.params[0] as string;
  const workspaceId = action.params[1] as string;
  if (action.type === ActionType.FETCH) {
    const batch = fetchBatch(candidates.filter((id) => map[id].type === ActionType.FETCH && map[id].params[0] === databaseId));
    return {
      batch,
      send: async (guard) => {
        const all = await pageRestApi.fetchDatabaseItemList(databaseId, workspaceId, (soFar) => {
          guard();
          const { remotePageIdListMap, remotePageMap } = localPageStore.getState();
          const known = (remotePageIdListMap[databaseId] ?? []).map((id) => remotePageMap[databaseId]?.[id]);
          localPageStore.getState().setRemoteList(databaseId, firstOfEachId([...soFar, ...known]));
          announceList(databaseId);
        });
        guard();
        localPageStore.getState().setRemoteList(databaseId, all);
        announceList(databaseId);
        actionStore.getState().cleanFinishedActions();
      },
    };
  }

  const entry: PageEntry | undefined = localPageStore.getState().localPageMap[action.targetId];
  if (!entry || !entry.actions.includes(action.id)) return 'cancel';
  const batch = unique(entry.actions);
  const localId = (entry.data.id as string | undefined) ?? action.targetId;

  if (entry.type === ActionType.CREATE) {
    return {
      batch,
      send: async (guard) => {
        const created = await pageRestApi.createDatabaseItem(databaseId, workspaceId, outgoingPage(entry.data));
        guard();
        if (!created || typeof created.id !== 'string') throw new Error('the service answered a create without an id');
        const later = localPageStore.getState().localPageMap[action.targetId]?.actions ?? [];
        const map2 = actionStore.getState().assignActions(switchPageActionTarget(later, currentMap(), created.id));
        rememberRemoteId(localId, created.id);
        localPageStore.getState().localPageToRemotePage(databaseId, entry, created, map2);
        announceList(databaseId);
        eventBus.trigger('notionPageLocalIdSwitchToRemoteId', { localId, remoteId: created.id });
      },
    };
  }

  const itemId = resolvePageId(action.targetId);
  if (isLocalId(itemId)) {
    // The service has never had this item: a delete is done once it is dropped here, and a
    // change of it has nothing to go to.
    const deleted = entry.type === ActionType.DELETE;
    return {
      batch,
      done: deleted ? SyncStatus.SYNC_SUCCESS : SyncStatus.CANCELED,
      send: async () => {
        if (!deleted) console.warn('数据异常', action.id);
        localPageStore.getState().localPageToRemotePage(databaseId, entry, undefined, currentMap());
      },
    };
  }

  if (entry.type === ActionType.UPDATE) {
    return {
      batch,
      send: async (guard) => {
        const page = await pageRestApi.updateDatabaseItem(databaseId, workspaceId, itemId, { ...outgoingPage(entry.data), id: itemId });
        guard();
        localPageStore.getState().localPageToRemotePage(databaseId, entry, page, currentMap());
        eventBus.trigger('updateNotionPageSuccess', { page });
      },
    };
  }
  return {
    batch,
    send: async (guard) => {
      await pageRestApi.removeDatabaseItem(databaseId, workspaceId, itemId);
      guard();
      localPageStore.getState().localPageToRemotePage(databaseId, entry, undefined, currentMap());
    },
  };
}

// ---- passes

let blockPass: Promise<void> | null = null;
let pagePass: Promise<void> | null = null;

/** One pass of the list worker over the queue; a call during a pass joins it. Never rejects. */
export function syncConnectedBlocks(): Promise<void> {
  blockPass ??= runPass(ActionTargetType.CONNECTED_BLOCK, planBlocks, (e) => console.error(e))
    .catch((e) => console.error(e))
    .finally(() => {
      blockPass = null;
    });
  return blockPass;
}

/** One pass of the item worker over the queue; a call during a pass joins it. Never rejects. */
export function syncNotionPages(): Promise<void> {
  pagePass ??= runPass(ActionTargetType.NOTION_PAGE, planPages, (e) => console.error('sync page error', e))
    .catch((e) => console.error('sync page error', e))
    .finally(() => {
      pagePass = null;
    });
  return pagePass;
}
