import { eventBus } from '../foundation/eventBus';
// Loaded with the stores: what runs once they are.
import { cleanFinished } from './recovery';
import { actionStore, syncGeneration } from './actionStore';
import { errorStatus } from '../foundation/api';
import { failureKind, mayHaveActed, retryAfterMs } from './failure';
import { findMadeItem } from './lostCreate';
import {
  foldBlockActions,
  relationOf,
  switchBlockActionTarget,
  switchPageActionTarget,
  switchRelationTargets,
} from './fold';
import { localBlockStore } from './localBlockStore';
import { answerOverStored, localPageStore, rememberRemoteId, resolvePageId } from './localPageStore';
import { blockRestApi, pageRestApi } from './restApi';
import { streamItems } from './itemStreams';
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
  pendingSyncStatuses,
  SyncStatus,
} from './types';
import { localFirstPageApi } from './localFirstApi';
import { savedTogether } from './persist';
import { currentBlockList, currentPageList } from './views';

/** Thrown when the stores were reset (sign-out) while a request was under way. */
class Abandoned extends Error {}

/** Thrown before a create goes when the storage cannot take the record a restart would need: it waits, queued. */
class WaitsForRoom extends Error {}

type Guard = () => void;

interface Step {
  batch: string[];
  send: (guard: Guard) => Promise<void>;
  /** The status of the batch when `send` ends without an error. */
  done?: SyncStatus;
}

/** 'wait': the change depends on another one still on its way; it stays queued. */
type Plan = Step | 'cancel' | 'wait';

function isDelayed(record: Action | undefined, now: number): boolean {
  return !!record && typeof record.notBefore === 'number' && record.notBefore > now;
}

const isPending = (record: Action | undefined) => !!record && pendingSyncStatuses.has(record.status);

/** The service no longer has what a delete removes: the delete is done. */
async function gone(remove: () => Promise<unknown>): Promise<void> {
  try {
    await remove();
  } catch (error) {
    if (errorStatus(error) !== 404) throw error;
  }
}

/** The earliest unknown outcome among the batch's records, if any. */
function unsureOf(batch: readonly string[], map: IdToActionMap): Action['unsure'] {
  let found: Action['unsure'];
  for (const id of batch) {
    const u = map[id]?.unsure;
    if (u && (!found || u.at < found.at)) found = u;
  }
  return found;
}

const currentMap = (): IdToActionMap => actionStore.getState().idToActionMap;

/**
 * Marks the batch's outcome as unknown and waits until the storage holds the mark: a page that
 * ends before the answer then looks for what the request made instead of sending it again.
 * Without room for it, the mark is taken back and nothing is sent.
 */
async function markUnsure(batch: readonly string[], unsure: NonNullable<Action['unsure']>): Promise<void> {
  const before = batch.map((id) => [id, currentMap()[id]?.unsure] as const);
  actionStore.getState().patchActions(batch, { unsure });
  if (await savedTogether()) return;
  for (const [id, u] of before) actionStore.getState().patchActions([id], { unsure: u });
  throw new WaitsForRoom();
}
const unique = (ids: string[]) => [...new Set(ids)];

/** Fetches of one batch: all but the last when more than two are queued, else the first. */
function fetchBatch(fetches: string[]): string[] {
  return fetches.length > 2 ? fetches.slice(0, -1) : fetches.slice(0, 1);
}

async function runPass(
  targetType: ActionTargetType,
  plan: (action: Action, candidates: string[], map: IdToActionMap) => Plan,
  logError: (e: unknown) => void,
) {
  const seen = new Set<string>();
  for (;;) {
    const { queuedActionIdList, idToActionMap } = actionStore.getState();
    const now = Date.now();
    const candidates: string[] = [];
    const picked = new Set<string>();
    for (const id of queuedActionIdList) {
      const record = idToActionMap[id];
      if (
        !record ||
        record.targetType !== targetType ||
        seen.has(id) ||
        picked.has(id) ||
        isDelayed(record, now)
      )
        continue;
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
    if (step === 'wait') {
      seen.add(action.id);
      continue;
    }
    if (step === 'cancel') {
      console.warn('数据异常', action.id);
      actionStore.getState().changeStatus([action.id], SyncStatus.CANCELED);
      seen.add(action.id);
      continue;
    }
    const batch = step.batch;
    // The service asked for a pause on part of this change: the whole change waits with it.
    if (batch.some((id) => isDelayed(idToActionMap[id], now))) {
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
    } catch (error) {
      if (error instanceof Abandoned || syncGeneration() !== generation) return;
      if (error instanceof WaitsForRoom) {
        // The user was told that the storage is full; the change goes once there is room.
        actionStore.getState().changeStatus(batch, SyncStatus.SYNC_FAILED);
        for (const id of batch) seen.add(id);
        continue;
      }
      logError(error);
      const kind = failureKind(error);
      const store = actionStore.getState();
      // Only a refusal for good takes a change out of the queue. A 401 keeps it too: with a
      // token replaced meanwhile it goes again with the current one, and on a sign-out it is
      // kept aside for the account.
      if (kind === 'error') {
        store.changeStatus(batch, SyncStatus.SYNC_ERROR);
      } else {
        if (kind === 'transient') store.delayActions(batch, retryAfterMs(error, Date.now()), Date.now());
        store.changeStatus(batch, SyncStatus.SYNC_FAILED);
      }
      eventBus.trigger('actionRequestError', { action, error });
    }
    for (const id of batch) seen.add(id);
  }
}

// ---- connected lists

/** A list created on this device whose create the service has never confirmed, and which the service is known not to have. */
function blockOnlyHere(blockId: string): boolean {
  const { newLocalBlockIdList, remoteBlockIdList, remoteListUncertain } = localBlockStore.getState();
  return (
    !remoteListUncertain && newLocalBlockIdList.includes(blockId) && !remoteBlockIdList.includes(blockId)
  );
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
        cleanFinished();
      },
    };
  }
  const snapshot = localBlockStore.getState().localBlockMap;
  const targetIds =
    action.type === ActionType.CREATE
      ? unique(
          ((action.params[0] as SyncBlock[] | undefined) ?? [])
            .map((b) => b?.blockId)
            .filter((id): id is string => typeof id === 'string'),
        )
      : [action.targetId];
  const entries: Array<readonly [string, BlockEntry]> = targetIds
    .map((id) => [id, snapshot[id]] as const)
    .filter(
      (pair): pair is readonly [string, BlockEntry] => !!pair[1] && pair[1].actions.includes(action.id),
    );
  // Disconnected and connected again before either was sent: the new connection's entry took
  // the place of the disconnect, which still has to reach the service before the create, in
  // whichever order the two come up.
  // (Not only for a list whose copy is known: the copies give way on a full storage, and a
  // disconnect of a list the service does not have answers 404, which counts as done.)
  const unlistedDisconnects = (blockId: string): string[] =>
    actionStore.getState().queuedActionIdList.filter((id) => {
      const a = map[id];
      return (
        a?.targetType === ActionTargetType.CONNECTED_BLOCK &&
        a.type === ActionType.DELETE &&
        a.targetId === blockId &&
        !snapshot[blockId]?.actions.includes(id)
      );
    });
  const pendingDisconnect = (blockId: string): string[] => unlistedDisconnects(blockId).slice(0, 1);
  // Changes of the connection before that its disconnect took in: they go, and end, with it.
  const takenIn = (deleteId: string): string[] => {
    const target = map[deleteId].targetId;
    let changes: string[] = [];
    for (const id of actionStore.getState().queuedActionIdList) {
      if (id === deleteId) return changes;
      const a = map[id];
      if (a?.targetType !== ActionTargetType.CONNECTED_BLOCK || a.targetId !== target) continue;
      if (a.type === ActionType.DELETE) changes = [];
      else if (a.type === ActionType.UPDATE && !snapshot[target]?.actions.includes(id)) changes.push(id);
    }
    return [];
  };
  // Disconnects of the connection before: the service has it, or answers 404.
  const earlier = new Set<BlockEntry>();
  const disconnects = (ids: string[]): Array<readonly [string, BlockEntry]> =>
    ids.map((id) => {
      const entry: BlockEntry = {
        type: ActionType.DELETE,
        data: { blockId: map[id].targetId },
        actions: [...takenIn(id), id],
      };
      earlier.add(entry);
      return [map[id].targetId, entry];
    });

  if (!entries.length) {
    // A disconnect whose entry a later connection took over (and maybe disconnected again) still
    // goes, with the changes it took in; also once that connection's entry is gone (refused and
    // cleaned away): a pending disconnect is listed by its own entry until it is sent.
    const taking =
      action.type === ActionType.UPDATE
        ? unlistedDisconnects(action.targetId).find((id) => takenIn(id).includes(action.id))
        : undefined;
    if (action.type === ActionType.DELETE) {
      entries.push(...disconnects([action.id]));
    } else if (taking) {
      entries.push(...disconnects([taking]));
    } else {
      return 'cancel';
    }
  } else {
    const before = unique(
      entries.filter(([, e]) => e.type === ActionType.CREATE).flatMap(([id]) => pendingDisconnect(id)),
    );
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
          // Created and removed again before the service heard of it: nothing to send, unless
          // a create whose answer was lost may have connected it (a 404 then counts as done).
          if (earlier.has(entry) || !blockOnlyHere(id) || unsureOf(entry.actions, currentMap())) {
            await gone(() => blockRestApi.removeConnectedBlock(id));
            guard();
          }
          localBlockStore.getState().localBlockToRemoteBlock(entry, undefined, currentMap());
        }
      }
      if (!creates.length) return;
      const batchIds = unique(entries.flatMap(([, e]) => e.actions));
      let made: SyncBlock[] = [];
      let toSend = creates;
      if (unsureOf(batchIds, currentMap())) {
        // The last attempt may have connected them: take what the service has rather than connect twice.
        const known = localBlockStore.getState().remoteBlockMap;
        const listed = await blockRestApi.fetchConnectedBlockList();
        guard();
        made = (Array.isArray(listed) ? listed : []).filter(
          (b) =>
            b &&
            creates.some(([id]) => id === b.blockId) &&
            b._id !== undefined &&
            b._id !== known[b.blockId]?._id,
        );
        toSend = creates.filter(([id]) => !made.some((b) => b.blockId === id));
        // Changes made to a list since it was connected go to the connection found.
        for (const [i, block] of made.entries()) {
          const entry = creates.find(([id]) => id === block.blockId)![1];
          const since = entry.actions.filter((id) => currentMap()[id]?.type === ActionType.UPDATE);
          const patch = since.length ? foldBlockActions(since, currentMap())[block.blockId]?.data : undefined;
          if (!patch) continue;
          const changed = await blockRestApi.updateConnectedBlock(block.blockId, outgoingBlock(patch));
          guard();
          if (changed && typeof changed.blockId === 'string') made[i] = changed;
        }
      }
      let answer: SyncBlock[] = [];
      if (toSend.length) {
        await markUnsure(batchIds, { at: Date.now(), data: {} });
        guard();
        try {
          const sent = await blockRestApi.createConnectedBlocks(
            toSend.map(([, e]) => outgoingBlock(e.data) as SyncBlock),
          );
          answer = Array.isArray(sent) ? sent : [];
        } catch (error) {
          if (!mayHaveActed(error)) actionStore.getState().patchActions(batchIds, { unsure: undefined });
          throw error;
        }
        guard();
      }
      for (const block of [...made, ...answer]) {
        if (!block || typeof block.blockId !== 'string') continue;
        const later = localBlockStore.getState().localBlockMap[block.blockId]?.actions ?? [];
        const map2 = actionStore
          .getState()
          .assignActions(switchBlockActionTarget(later, currentMap(), block.blockId));
        const sent = creates.find(([id]) => id === block.blockId)?.[1] ?? {
          type: ActionType.CREATE,
          data: { blockId: block.blockId },
          actions: [],
        };
        localBlockStore.getState().localBlockToRemoteBlock(sent, block, map2);
      }
      eventBus.trigger('fetchConnectedBlockListSuccess', { blockList: currentBlockList() });
    },
  };
}

// ---- items

/** An item made on this device whose create is still on its way to the service. */
function createPending(localId: string, map: IdToActionMap): boolean {
  if (!isLocalId(resolvePageId(localId))) return false;
  const entry = localPageStore.getState().localPageMap[localId];
  return entry?.type === ActionType.CREATE && entry.actions.some((id) => isPending(map[id]));
}

/** Whether the item's data relates to an item whose create is still on its way. */
function waitsForCreate(data: PageEntry['data'], map: IdToActionMap): boolean {
  return Object.values(data.properties ?? {}).some((value) =>
    (relationOf(value) ?? []).some((r) => isLocalId(r?.id) && createPending(r.id as string, map)),
  );
}

/**
 * An item's data as the service may see it: relations to items made here point to their service
 * ids. A relation to an item whose create is still on its way is left out and returned in
 * `later`, to be sent once the service has the item; one to an item the service will never have
 * (removed before it was sent, or refused) is left out.
 */
function outgoingPage(
  data: PageEntry['data'],
  map: IdToActionMap,
): { data: PageEntry['data']; later: Record<string, unknown> } {
  const properties = data.properties;
  const later: Record<string, unknown> = {};
  if (!properties) return { data, later };
  let changed = false;
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(properties)) {
    const relation = relationOf(value);
    if (relation && relation.some((r) => isLocalId(r?.id))) {
      changed = true;
      const resolved = relation.map((r) =>
        isLocalId(r?.id) ? { ...r, id: resolvePageId(r.id as string) } : r,
      );
      if (resolved.some((r) => isLocalId(r?.id) && createPending(r.id as string, map))) later[key] = value;
      out[key] = { ...(value as object), relation: resolved.filter((r) => !isLocalId(r?.id)) };
    } else {
      out[key] = value;
    }
  }
  return { data: changed ? { ...data, properties: out } : data, later };
}

/** Local ids of items made here that the service has already answered for. */
function claimedIds(): Set<string> {
  return new Set(Object.values(localPageStore.getState().remoteIdMap));
}

function announceList(databaseId: string) {
  eventBus.trigger('fetchNotionPageListSuccess', {
    pageList: currentPageList(databaseId),
    blockId: databaseId,
  });
}

function planPages(action: Action, candidates: string[], map: IdToActionMap): Plan {
  const databaseId = action.params[0] as string;
  const workspaceId = action.params[1] as string;
  if (action.type === ActionType.FETCH) {
    const batch = fetchBatch(
      candidates.filter((id) => map[id].type === ActionType.FETCH && map[id].params[0] === databaseId),
    );
    return {
      batch,
      send: (guard) =>
        // Counted as streaming until the whole list is in: views may draw it less often meanwhile.
        streamItems(databaseId, async () => {
          const all = await pageRestApi.fetchDatabaseItemList(
            databaseId,
            workspaceId,
            (soFar) => {
              localPageStore.getState().setRemoteList(databaseId, answerOverStored(databaseId, soFar), false);
              announceList(databaseId);
            },
            guard,
          );
          guard();
          localPageStore.getState().setRemoteList(databaseId, all);
          announceList(databaseId);
          cleanFinished();
        }),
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
        const { data, later: held } = outgoingPage(entry.data, map);
        let created: SyncPage | undefined;
        const unsure = unsureOf(batch, currentMap());
        if (unsure) {
          // The last attempt may have made the item: adopt it rather than make a second one.
          const items = await pageRestApi.fetchDatabaseItemList(databaseId, workspaceId);
          guard();
          const sent = unsure.data && Object.keys(unsure.data).length ? unsure.data : data;
          const found = findMadeItem(Array.isArray(items) ? items : [], sent, unsure.at, claimedIds());
          // Changes made since are sent to it at once.
          if (found)
            created = await pageRestApi.updateDatabaseItem(databaseId, workspaceId, found.id, {
              ...data,
              id: found.id,
            });
          guard();
        }
        if (!created) {
          await markUnsure(batch, { at: Date.now(), data });
          guard();
          try {
            created = await pageRestApi.createDatabaseItem(databaseId, workspaceId, data);
          } catch (error) {
            if (!mayHaveActed(error)) actionStore.getState().patchActions(batch, { unsure: undefined });
            throw error;
          }
          guard();
        }
        if (!created || typeof created.id !== 'string')
          throw new Error('the service answered a create without an id');
        const later = localPageStore.getState().localPageMap[action.targetId]?.actions ?? [];
        const map2 = actionStore
          .getState()
          .assignActions(
            switchRelationTargets(
              switchPageActionTarget(later, currentMap(), created.id),
              localId,
              created.id,
            ),
          );
        rememberRemoteId(localId, created.id);
        localPageStore.getState().localPageToRemotePage(databaseId, entry, created, map2);
        // Relations to items still on their way follow once the service has those.
        if (Object.keys(held).length)
          void localFirstPageApi.updateDatabaseItem(databaseId, workspaceId, created.id, {
            properties: held,
          });
        announceList(databaseId);
        eventBus.trigger('notionPageLocalIdSwitchToRemoteId', { localId, remoteId: created.id });
      },
    };
  }

  // A change that relates to an item still on its way goes after that item.
  if (entry.type === ActionType.UPDATE && waitsForCreate(entry.data, map)) return 'wait';

  const itemId = resolvePageId(action.targetId);
  if (isLocalId(itemId)) {
    // The service has never had this item: a delete is done once it is dropped here, and a
    // change of it has nothing to go to. A create whose answer was lost may have made it,
    // though: then that item goes.
    const deleted = entry.type === ActionType.DELETE;
    return {
      batch,
      done: deleted ? SyncStatus.SYNC_SUCCESS : SyncStatus.CANCELED,
      send: async (guard) => {
        if (!deleted) console.warn('数据异常', action.id);
        const unsure = deleted ? unsureOf(batch, currentMap()) : undefined;
        const create = batch.map((id) => currentMap()[id]).find((a) => a?.type === ActionType.CREATE);
        const sent =
          unsure && Object.keys(unsure.data).length
            ? unsure.data
            : (create?.params[2] as Record<string, unknown> | undefined);
        if (unsure && sent) {
          const items = await pageRestApi.fetchDatabaseItemList(databaseId, workspaceId);
          guard();
          const made = findMadeItem(Array.isArray(items) ? items : [], sent, unsure.at, claimedIds());
          if (made) {
            await gone(() => pageRestApi.removeDatabaseItem(databaseId, workspaceId, made.id));
            guard();
          }
        }
        localPageStore.getState().localPageToRemotePage(databaseId, entry, undefined, currentMap());
      },
    };
  }

  if (entry.type === ActionType.UPDATE) {
    return {
      batch,
      send: async (guard) => {
        const page = await pageRestApi.updateDatabaseItem(databaseId, workspaceId, itemId, {
          ...outgoingPage(entry.data, map).data,
          id: itemId,
        });
        guard();
        localPageStore.getState().localPageToRemotePage(databaseId, entry, page, currentMap());
        eventBus.trigger('updateNotionPageSuccess', { page });
      },
    };
  }
  return {
    batch,
    send: async (guard) => {
      await gone(() => pageRestApi.removeDatabaseItem(databaseId, workspaceId, itemId));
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
