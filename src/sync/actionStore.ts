import { queueRecords } from './recordNames';
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { registerAccountStore } from '../foundation/signOut';
import { registerStore } from '../foundation/testing';
import { newLocalId } from '../foundation/localId';
import { withMembers } from '../foundation/recordText';
import { retryWaitMs } from './failure';
import { syncPersistOptions } from './persist';
import { soundActions } from './records';
import {
  type Action,
  ActionType,
  type IdToActionMap,
  type NewAction,
  pendingSyncStatuses,
  SyncStatus,
} from './types';

interface ActionFields {
  queuedActionIdList: string[];
  idToActionMap: IdToActionMap;
}

interface ActionState extends ActionFields {
  /** Queues a copy; an id already recorded gets a fresh one, so nothing recorded is replaced. */
  append: (action: NewAction) => Action;
  assignActions: (map: IdToActionMap) => IdToActionMap;
  changeStatus: (ids: readonly string[], status: SyncStatus) => void;
  cleanFinishedActions: () => void;
  /** Records that the service asked to send these again later; the wait is kept with them. */
  delayActions: (ids: readonly string[], retryAfter: number | undefined, now: number) => void;
  /** Writes the given fields over the records of the given ids (ids without a record are skipped). */
  patchActions: (
    ids: readonly string[],
    patch: Partial<Pick<Action, 'unsure' | 'attempts' | 'notBefore'>>,
  ) => void;
  /** Takes back kept actions in front of the queue, in their order; those in flight when they were kept go as interrupted. */
  adopt: (records: readonly Action[]) => void;
  /** Puts actions that were being sent when the page ended back at the front of the queue. */
  requeueInterrupted: () => void;
  reset: () => void;
}

const leavesQueue: ReadonlySet<SyncStatus> = new Set([
  SyncStatus.SYNC_SUCCESS,
  SyncStatus.SYNCING,
  SyncStatus.CONFLICTD,
  SyncStatus.SYNC_ERROR,
  SyncStatus.CANCELED,
]);

/**
 * The queue with `back` (actions taken out to be sent) in their places again: each goes before
 * the first queued action made after it. Made at the same millisecond, the one recorded first
 * is the older.
 */
function inMadeOrder(queue: readonly string[], back: readonly string[], map: IdToActionMap): string[] {
  const recorded = new Map(Object.keys(map).map((id, i) => [id, i]));
  const older = (a: string, b: string) =>
    map[a].createTime - map[b].createTime || recorded.get(a)! - recorded.get(b)!;
  const out = queue.slice();
  for (const id of [...back].sort(older)) {
    const at = out.findIndex((q) => map[q] && older(id, q) < 0);
    if (at < 0) out.push(id);
    else out.splice(at, 0, id);
  }
  return out;
}

/** Draws of a new id before one is made from the last draw. */
const REDRAWS = 3;

/**
 * `id`, or a new one where a record has it: drawn again a few times, then the last draw with a
 * count after it (a random source that repeats within one millisecond gives the same draw).
 */
function freshId(id: string, map: IdToActionMap): string {
  const taken = (candidate: string) => Object.prototype.hasOwnProperty.call(map, candidate);
  let out = id;
  for (let i = 0; taken(out) && i < REDRAWS; i += 1) out = newLocalId();
  // Each count gives another id, so this ends within as many steps as there are records.
  for (let n = 1, base = out; taken(out); n += 1) out = base + n.toString(36);
  return out;
}

let generation = 0;

/** Changes on every reset; a request started under another generation must not write its answer back. */
export function syncGeneration(): number {
  return generation;
}

export const actionStore = registerStore(
  create<ActionState>()(
    persist(
      (set, get) => ({
        queuedActionIdList: [],
        idToActionMap: {},
        append: (action) => {
          const state = get();
          const id = freshId(action.id, state.idToActionMap);
          const stored: Action = { ...action, id, status: SyncStatus.QUEUED };
          set({
            idToActionMap: withMembers(state.idToActionMap, { [stored.id]: stored }),
            queuedActionIdList: [...state.queuedActionIdList, stored.id],
          });
          return stored;
        },
        assignActions: (map) => {
          const idToActionMap = { ...get().idToActionMap, ...map };
          set({ idToActionMap });
          return idToActionMap;
        },
        changeStatus: (ids, status) => {
          const state = get();
          let queue = state.queuedActionIdList;
          if (status === SyncStatus.SYNC_FAILED) {
            const inQueue = new Set(queue);
            const back = ids.filter((id) => state.idToActionMap[id] && !inQueue.has(id));
            if (back.length) queue = inMadeOrder(queue, back, state.idToActionMap);
          } else if (leavesQueue.has(status)) {
            const out = new Set(ids);
            queue = queue.filter((id) => !out.has(id));
          }
          const idToActionMap = { ...state.idToActionMap };
          for (const id of ids) {
            const record = state.idToActionMap[id];
            if (record) idToActionMap[id] = { ...record, status };
          }
          set({ queuedActionIdList: queue, idToActionMap });
        },
        cleanFinishedActions: () => {
          const idToActionMap: IdToActionMap = {};
          for (const [id, record] of Object.entries(get().idToActionMap)) {
            if (pendingSyncStatuses.has(record.status)) idToActionMap[id] = record;
          }
          set({ idToActionMap });
        },
        delayActions: (ids, retryAfter, now) => {
          const state = get();
          const idToActionMap = { ...state.idToActionMap };
          for (const id of ids) {
            const record = state.idToActionMap[id];
            if (!record) continue;
            const attempts = (record.attempts ?? 0) + 1;
            idToActionMap[id] = { ...record, attempts, notBefore: now + retryWaitMs(attempts, retryAfter) };
          }
          set({ idToActionMap });
        },
        patchActions: (ids, patch) => {
          const state = get();
          const idToActionMap = { ...state.idToActionMap };
          for (const id of ids) {
            const record = state.idToActionMap[id];
            if (record) idToActionMap[id] = { ...record, ...patch };
          }
          set({ idToActionMap });
        },
        adopt: (records) => {
          const state = get();
          const fresh = records.filter(
            (a) => !Object.prototype.hasOwnProperty.call(state.idToActionMap, a.id),
          );
          if (!fresh.length) return;
          const idToActionMap = { ...state.idToActionMap };
          for (const a of fresh) {
            const interrupted = a.status === SyncStatus.SYNCING;
            idToActionMap[a.id] = {
              ...a,
              status: interrupted ? SyncStatus.SYNC_FAILED : a.status,
              ...(interrupted && a.type === ActionType.CREATE && !a.unsure
                ? { unsure: { at: a.createTime, data: {} } }
                : {}),
            };
          }
          set({
            idToActionMap,
            queuedActionIdList: [...fresh.map((a) => a.id), ...state.queuedActionIdList],
          });
        },
        requeueInterrupted: () => {
          const state = get();
          const queued = new Set(state.queuedActionIdList);
          const interrupted = Object.values(state.idToActionMap)
            .filter((a) => a.status === SyncStatus.SYNCING && !queued.has(a.id))
            .sort((a, b) => a.createTime - b.createTime);
          if (!interrupted.length) return;
          // A create cut off on its way may have been made: it is looked for before it goes again.
          const unsure = interrupted.filter((a) => a.type === ActionType.CREATE && !a.unsure);
          for (const a of unsure) get().patchActions([a.id], { unsure: { at: a.createTime, data: {} } });
          get().changeStatus(
            interrupted.map((a) => a.id),
            SyncStatus.SYNC_FAILED,
          );
        },
        reset: () => {
          generation += 1;
          set({ queuedActionIdList: [], idToActionMap: {} });
        },
      }),
      syncPersistOptions<ActionState, ActionFields>(
        queueRecords.actions,
        (s) => ({ queuedActionIdList: s.queuedActionIdList, idToActionMap: s.idToActionMap }),
        3,
        soundActions,
      ),
    ),
  ),
);

registerAccountStore(actionStore);
