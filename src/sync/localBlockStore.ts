import { queueRecords } from './recordNames';
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { registerAccountStore } from '../foundation/signOut';
import { registerStore } from '../foundation/testing';
import { foldBlockActions } from './fold';
import { syncPersistOptions } from './persist';
import { soundBlockFields } from './records';
import { ActionType, type BlockEntry, type EntryMap, type IdToActionMap, type SyncBlock } from './types';

export interface LocalBlockFields {
  newLocalBlockIdList: string[];
  localBlockMap: EntryMap<BlockEntry>;
  remoteBlockIdList: string[];
  remoteBlockMap: Record<string, SyncBlock>;
}

export interface LocalBlockState extends LocalBlockFields {
  /** The stored copy of the service's list was damaged: until it is fetched again, which lists the service has is not known. */
  remoteListUncertain: boolean;
  set: (fields: Partial<LocalBlockFields>) => void;
  setRemoteList: (blocks: SyncBlock[]) => void;
  localBlockToRemoteBlock: (
    entry: BlockEntry,
    result: SyncBlock | undefined | null,
    idToActionMap: IdToActionMap,
  ) => void;
  reset: () => void;
}

const empty = (): LocalBlockFields => ({
  newLocalBlockIdList: [],
  localBlockMap: {},
  remoteBlockIdList: [],
  remoteBlockMap: {},
});

/** Connected lists: the service's copies and the pending local changes laid over them. */
export const localBlockStore = registerStore(
  create<LocalBlockState>()(
    persist(
      (set, get) => ({
        ...empty(),
        remoteListUncertain: false,
        set: (fields) => set(fields),
        setRemoteList: (blocks) => {
          const list = (blocks ?? []).filter((b): b is SyncBlock => !!b && typeof b.blockId === 'string');
          const remoteBlockMap = { ...get().remoteBlockMap };
          for (const block of list) remoteBlockMap[block.blockId] = block;
          set({ remoteBlockIdList: list.map((b) => b.blockId), remoteBlockMap, remoteListUncertain: false });
        },
        localBlockToRemoteBlock: (entry, result, idToActionMap) => {
          const state = get();
          // A change entry carries the list's id as `_id` only; without it the changes made
          // during the request would be looked up under nothing and dropped.
          const sentId = (entry.data.blockId ?? result?.blockId ?? entry.data._id) as string;
          const id = result?.blockId ?? sentId;
          const sent = new Set(entry.actions);
          const later = (state.localBlockMap[sentId]?.actions ?? []).filter((a) => !sent.has(a));

          const remoteBlockMap = { ...state.remoteBlockMap };
          let remoteBlockIdList = state.remoteBlockIdList;
          if (result) {
            // A create answers a new connection: nothing of an earlier connection of the list stays.
            remoteBlockMap[id] =
              entry.type === ActionType.CREATE ? result : { ...remoteBlockMap[id], ...result };
            if (!remoteBlockIdList.includes(id)) remoteBlockIdList = [...remoteBlockIdList, id];
          } else {
            delete remoteBlockMap[id];
          }
          const localBlockMap = { ...state.localBlockMap };
          if (id !== sentId) delete localBlockMap[sentId];
          if (later.length) Object.assign(localBlockMap, foldBlockActions(later, idToActionMap));
          else delete localBlockMap[id];
          set({
            remoteBlockMap,
            remoteBlockIdList,
            // A list connected again while its disconnect was under way stays new.
            newLocalBlockIdList:
              !result && later.length
                ? state.newLocalBlockIdList
                : state.newLocalBlockIdList.filter((b) => b !== id && b !== sentId),
            localBlockMap,
          });
        },
        reset: () => set({ ...empty(), remoteListUncertain: false }),
      }),
      syncPersistOptions<LocalBlockState, LocalBlockFields>(
        queueRecords.localBlocks,
        (s) => ({
          newLocalBlockIdList: s.newLocalBlockIdList,
          localBlockMap: s.localBlockMap,
          remoteBlockIdList: s.remoteBlockIdList,
          remoteBlockMap: s.remoteBlockMap,
        }),
        3,
        soundBlockFields as (stored: unknown, name: string) => Partial<LocalBlockFields>,
      ),
    ),
  ),
);

registerAccountStore(localBlockStore);
