import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { registerReset } from '../foundation/signOut';
import { registerStore } from '../foundation/testing';
// The list overlay and the action store register their sign-out resets before this store.
import './actionStore';
import { foldPageActions } from './fold';
import { syncPersistOptions } from './persist';
import { soundPageFields } from './records';
import type { EntryMap, IdToActionMap, PageEntry, SyncPage } from './types';

export interface LocalPageFields {
  newLocalPageIdListMap: Record<string, string[]>;
  localPageMap: EntryMap<PageEntry>;
  remotePageIdListMap: Record<string, string[]>;
  remotePageMap: Record<string, Record<string, SyncPage>>;
  /** Local id of an item created here → the id the service gave it; kept as long as the data. */
  remoteIdMap: Record<string, string>;
}

export interface LocalPageState extends LocalPageFields {
  set: (fields: Partial<LocalPageFields>) => void;
  setRemoteList: (databaseId: string, pages: Array<SyncPage | null | undefined>) => void;
  localPageToRemotePage: (
    databaseId: string,
    entry: PageEntry,
    result: SyncPage | undefined | null,
    idToActionMap: IdToActionMap,
  ) => void;
  rememberRemoteId: (localId: string, remoteId: string) => void;
  reset: () => void;
}

// A database's item map holds thousands of ids; a plain loop copies it faster than a spread.
function copyMap<T>(map: Record<string, T> | undefined): Record<string, T> {
  const out: Record<string, T> = {};
  if (map) for (const key in map) if (Object.prototype.hasOwnProperty.call(map, key)) out[key] = map[key];
  return out;
}

const empty = (): LocalPageFields => ({
  newLocalPageIdListMap: {},
  localPageMap: {},
  remotePageIdListMap: {},
  remotePageMap: {},
  remoteIdMap: {},
});

/** Items: the service's copies per database and the pending local changes laid over them. */
export const localPageStore = registerStore(
  create<LocalPageState>()(
    persist(
      (set, get) => ({
        ...empty(),
        set: (fields) => set(fields),
        setRemoteList: (databaseId, pages) => {
          const list = (pages ?? []).filter((p): p is SyncPage => !!p);
          const byId: Record<string, SyncPage> = {};
          for (const page of list) byId[page.id] = page;
          const state = get();
          set({
            remotePageIdListMap: { ...state.remotePageIdListMap, [databaseId]: list.map((p) => p.id) },
            remotePageMap: { ...state.remotePageMap, [databaseId]: byId },
          });
        },
        localPageToRemotePage: (databaseId, entry, result, idToActionMap) => {
          const state = get();
          const localId = entry.data.id as string;
          const id = result?.id ?? localId;
          const sent = new Set(entry.actions);
          const later = (state.localPageMap[localId]?.actions ?? []).filter((a) => !sent.has(a));

          const pages = copyMap(state.remotePageMap[databaseId]);
          let ids = state.remotePageIdListMap[databaseId] ?? [];
          if (result) {
            pages[id] = result;
            if (!ids.includes(id)) ids = [id, ...ids];
          } else {
            delete pages[id];
          }
          const newLocalPageIdListMap = { ...state.newLocalPageIdListMap };
          const fresh = (newLocalPageIdListMap[databaseId] ?? []).filter((p) => p !== localId);
          if (fresh.length) newLocalPageIdListMap[databaseId] = fresh;
          else delete newLocalPageIdListMap[databaseId];

          const localPageMap = { ...state.localPageMap };
          // Nothing stays under a local id once the service has its own id for the item.
          if (id !== localId) delete localPageMap[localId];
          if (later.length) Object.assign(localPageMap, foldPageActions(later, idToActionMap));
          else delete localPageMap[id];

          set({
            remotePageMap: { ...state.remotePageMap, [databaseId]: pages },
            remotePageIdListMap: { ...state.remotePageIdListMap, [databaseId]: ids },
            newLocalPageIdListMap,
            localPageMap,
          });
        },
        rememberRemoteId: (localId, remoteId) => {
          if (localId === remoteId) return;
          set({ remoteIdMap: { ...get().remoteIdMap, [localId]: remoteId } });
        },
        reset: () => set(empty()),
      }),
      syncPersistOptions<LocalPageState, LocalPageFields>(
        'local-notion-page',
        (s) => ({
          newLocalPageIdListMap: s.newLocalPageIdListMap,
          localPageMap: s.localPageMap,
          remotePageIdListMap: s.remotePageIdListMap,
          remotePageMap: s.remotePageMap,
          remoteIdMap: s.remoteIdMap,
        }),
        4,
        soundPageFields as (stored: unknown, name: string) => Partial<LocalPageFields>,
      ),
    ),
  ),
);

registerReset(() => localPageStore.getState().reset());

/** Where an item created here lives on the service, once the service has answered its create. */
export const recentRemoteIds = {
  get: (localId: string): string | undefined => {
    const map = localPageStore.getState().remoteIdMap;
    return Object.prototype.hasOwnProperty.call(map, localId) ? map[localId] : undefined;
  },
};

export function rememberRemoteId(localId: string, remoteId: string): void {
  localPageStore.getState().rememberRemoteId(localId, remoteId);
}

/** The id under which the service knows an item: its service id when it was created here. */
export function resolvePageId(pageId: string): string {
  let id = pageId;
  // A chain cannot form in practice; the bound keeps a damaged record from looping.
  for (let i = 0; i < 4; i += 1) {
    const next = recentRemoteIds.get(id);
    if (!next || next === id) break;
    id = next;
  }
  return id;
}
