import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { registerReset } from '../foundation/signOut';
import { registerStore } from '../foundation/testing';
import { withMembers } from '../foundation/recordText';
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

function sameIds(a: readonly string[] | undefined, b: readonly string[]): a is string[] {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * The map of exactly `list` by id (a later page of an id wins, in the place of its first).
 * When its keys are the stored map's in their order and then new ones only (a page of the
 * answer added, items changed), it is made from the stored map with `withMembers` (which gives
 * the same order), so that its record's text costs what changed; when nothing changed it is the
 * stored map.
 */
function pagesById(stored: Record<string, SyncPage> | undefined, list: readonly SyncPage[]): Record<string, SyncPage> {
  const byId: Record<string, SyncPage> = {};
  for (const page of list) byId[page.id] = page;
  if (!stored) return byId;
  const order = Object.keys(byId);
  const before = Object.keys(stored);
  if (order.length < before.length) return byId;
  let changes: Record<string, SyncPage> | undefined;
  for (let i = 0; i < order.length; i += 1) {
    const id = order[i];
    if (i < before.length && before[i] !== id) return byId;
    if (i >= before.length || stored[id] !== byId[id]) (changes ??= {})[id] = byId[id];
  }
  return changes ? withMembers(stored, changes) : stored;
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
          const state = get();
          const ids = list.map((p) => p.id);
          const storedIds = state.remotePageIdListMap[databaseId];
          set({
            remotePageIdListMap: { ...state.remotePageIdListMap, [databaseId]: sameIds(storedIds, ids) ? storedIds : ids },
            remotePageMap: { ...state.remotePageMap, [databaseId]: pagesById(state.remotePageMap[databaseId], list) },
          });
        },
        localPageToRemotePage: (databaseId, entry, result, idToActionMap) => {
          const state = get();
          const localId = entry.data.id as string;
          const id = result?.id ?? localId;
          const sent = new Set(entry.actions);
          const later = (state.localPageMap[localId]?.actions ?? []).filter((a) => !sent.has(a));

          let pages = state.remotePageMap[databaseId] ?? {};
          let ids = state.remotePageIdListMap[databaseId] ?? [];
          if (result) {
            pages = withMembers(pages, { [id]: result });
            if (!ids.includes(id)) ids = [id, ...ids];
          } else {
            pages = copyMap(pages);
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
