import { queueRecords } from './recordNames';
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import {
  appendedItems,
  appendedTo,
  isSettled,
  keptMembers,
  noteAppended,
  sameIds,
  settle,
  type LastList,
} from '../foundation/lastList';
import { registerAccountStore } from '../foundation/signOut';
import { registerStore } from '../foundation/testing';
import { ItemMap } from '../foundation/itemMap';
import { foldPageActions } from './fold';
import { syncPersistOptions } from './persist';
import { soundPageFields } from './records';
import type { EntryMap, IdToActionMap, PageEntry, SyncPage } from './types';

export interface LocalPageFields {
  newLocalPageIdListMap: Record<string, string[]>;
  localPageMap: EntryMap<PageEntry>;
  remotePageIdListMap: Record<string, string[]>;
  /** Per database, read through `get`/`has`: a map that shares its unchanged chunks with the one before it. */
  remotePageMap: Record<string, ItemMap<SyncPage>>;
  /** Local id of an item created here → the id the service gave it; kept as long as the data. */
  remoteIdMap: Record<string, string>;
  /**
   * Databases whose service list was saved without the copies of its items that had no change
   * to send (the storage was full): until the list is fetched whole, the others are not known.
   */
  partialRemoteLists: Record<string, true>;
}

export interface LocalPageState extends LocalPageFields {
  set: (fields: Partial<LocalPageFields>) => void;
  /** `whole`: the list is the service's whole list (not a fetch's pages so far over the stored one). */
  setRemoteList: (databaseId: string, pages: Array<SyncPage | null | undefined>, whole?: boolean) => void;
  localPageToRemotePage: (
    databaseId: string,
    entry: PageEntry,
    result: SyncPage | undefined | null,
    idToActionMap: IdToActionMap,
  ) => void;
  rememberRemoteId: (localId: string, remoteId: string) => void;
  reset: () => void;
}

const isPage = (page: SyncPage | null | undefined): page is SyncPage => !!page;

function byIdOf(list: readonly SyncPage[]): Record<string, SyncPage> {
  const byId: Record<string, SyncPage> = {};
  for (const page of list) byId[page.id] = page;
  return byId;
}

/**
 * The map of exactly `list` by id (a later page of an id wins, in the place of its first).
 * When its keys are the stored map's in their order and then new ones only (a page of the
 * answer added, items changed), it is made from the stored map (which gives the same order),
 * sharing what did not change; when nothing changed it is the stored map.
 */
function pagesById(stored: ItemMap<SyncPage> | undefined, list: readonly SyncPage[]): ItemMap<SyncPage> {
  const byId = byIdOf(list);
  if (!stored) return ItemMap.from(byId);
  const order = Object.keys(byId);
  const before = stored.keys();
  if (order.length < before.length) return ItemMap.from(byId);
  let changes: Record<string, SyncPage> | undefined;
  for (let i = 0; i < order.length; i += 1) {
    const id = order[i];
    if (i < before.length && before[i] !== id) return ItemMap.from(byId);
    if (i >= before.length || stored.get(id) !== byId[id]) (changes ??= {})[id] = byId[id];
  }
  return changes ? stored.with(changes) : stored;
}

const lastLists = new Map<string, LastList<SyncPage>>();

/**
 * A service list made from the one before it by pages added at its end, by the new id list:
 * the id list and map it went on from, its map, and the pages added.
 */
export const remoteGrowth = new WeakMap<
  string[],
  { from: string[]; fromMap: ItemMap<SyncPage>; map: ItemMap<SyncPage>; added: readonly SyncPage[] }
>();

/** The last list the database's copies were stored from, while the store holds what it made and it gave no id twice. */
function standingList(databaseId: string): LastList<SyncPage> | undefined {
  const last = lastLists.get(databaseId);
  const { remotePageIdListMap, remotePageMap } = localPageStore.getState();
  if (!last || last.map !== remotePageMap[databaseId] || last.ids !== remotePageIdListMap[databaseId])
    return undefined;
  return last.seen?.size === last.items.length ? last : undefined;
}

function firstOfEachId<P extends SyncPage>(pages: ReadonlyArray<P | null | undefined>): P[] {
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
 * The pages of an answer so far followed by the copies of the database's stored list (its ids
 * looked up in its map), the first page of each id. When the answer goes on from the list last
 * stored (the pages of one fetch), only the pages it adds are looked at. The list is settled; it
 * is `soFar` itself when that is settled and is the list.
 */
export function answerOverStored<P extends SyncPage>(
  databaseId: string,
  soFar: ReadonlyArray<P | null | undefined>,
): P[] {
  const last = standingList(databaseId);
  if (
    last &&
    (appendedTo(last.items, soFar) ||
      (soFar.length >= last.items.length && last.items.every((p, i) => soFar[i] === p)))
  ) {
    const seen = last.seen!;
    const tail = new Set<string>();
    // Made only once a page of the answer is left out.
    let out: P[] | undefined;
    for (let i = last.items.length; i < soFar.length; i += 1) {
      const page = soFar[i];
      if (!page || seen.has(page.id) || tail.has(page.id)) {
        out ??= soFar.slice(0, i) as P[];
        continue;
      }
      tail.add(page.id);
      out?.push(page);
    }
    return settle(out ?? (isSettled(soFar) ? (soFar as P[]) : (soFar.slice() as P[])));
  }
  const { remotePageIdListMap, remotePageMap } = localPageStore.getState();
  const known = (remotePageIdListMap[databaseId] ?? []).map(
    (id) => remotePageMap[databaseId]?.get(id) as P | undefined,
  );
  const out = firstOfEachId([...soFar, ...known]);
  // The answer so far itself, when it is the list.
  if (isSettled(soFar) && out.length === soFar.length && out.every((p, i) => p === soFar[i]))
    return soFar as P[];
  return settle(out);
}

const empty = (): LocalPageFields => ({
  newLocalPageIdListMap: {},
  localPageMap: {},
  remotePageIdListMap: {},
  remotePageMap: {},
  remoteIdMap: {},
  partialRemoteLists: {},
});

/** Items: the service's copies per database and the pending local changes laid over them. */
export const localPageStore = registerStore(
  create<LocalPageState>()(
    persist(
      (set, get) => ({
        ...empty(),
        set: (fields) => set(fields),
        setRemoteList: (databaseId, pages, whole = true) => {
          const state = get();
          const stored = state.remotePageMap[databaseId];
          const storedIds = state.remotePageIdListMap[databaseId];
          const last = lastLists.get(databaseId);
          const list = keptMembers(pages ?? [], last?.items, isPage);
          let ids: string[];
          let map: ItemMap<SyncPage>;
          // A list that goes on from the last one stored (a page of the answer added): only the
          // pages added are looked at.
          const added =
            last && last.map === stored && last.ids === storedIds ? appendedItems(last, list) : undefined;
          if (added) {
            if (added.length) {
              const addedIds = added.map((p) => p.id);
              ids = storedIds.concat(addedIds);
              noteAppended(storedIds, ids, addedIds);
            } else ids = storedIds;
            map = added.length ? stored.with(byIdOf(added)) : stored;
            if (added.length) remoteGrowth.set(ids, { from: storedIds, fromMap: stored, map, added });
          } else {
            const fresh = list.map((p) => p.id);
            ids = sameIds(storedIds, fresh) ? storedIds : fresh;
            map = pagesById(stored, list);
          }
          lastLists.set(databaseId, { items: list, ids, map, seen: added && last?.seen });
          let partialRemoteLists = state.partialRemoteLists;
          if (whole && partialRemoteLists[databaseId]) {
            partialRemoteLists = { ...partialRemoteLists };
            delete partialRemoteLists[databaseId];
          }
          set({
            remotePageIdListMap: { ...state.remotePageIdListMap, [databaseId]: ids },
            remotePageMap: { ...state.remotePageMap, [databaseId]: map },
            partialRemoteLists,
          });
        },
        localPageToRemotePage: (databaseId, entry, result, idToActionMap) => {
          const state = get();
          const localId = entry.data.id as string;
          const id = result?.id ?? localId;
          const sent = new Set(entry.actions);
          const later = (state.localPageMap[localId]?.actions ?? []).filter((a) => !sent.has(a));

          let pages = state.remotePageMap[databaseId] ?? ItemMap.empty<SyncPage>();
          let ids = state.remotePageIdListMap[databaseId] ?? [];
          if (result) {
            pages = pages.with({ [id]: result });
            if (!ids.includes(id)) ids = [id, ...ids];
          } else {
            pages = pages.without([id]);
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
        reset: () => {
          lastLists.clear();
          set(empty());
        },
      }),
      syncPersistOptions<
        LocalPageState,
        Omit<LocalPageFields, 'partialRemoteLists'> & Partial<Pick<LocalPageFields, 'partialRemoteLists'>>
      >(
        queueRecords.localPages,
        (s) => ({
          newLocalPageIdListMap: s.newLocalPageIdListMap,
          localPageMap: s.localPageMap,
          remotePageIdListMap: s.remotePageIdListMap,
          remotePageMap: s.remotePageMap,
          remoteIdMap: s.remoteIdMap,
          // Only while a list is kept in part: the record is the same as before otherwise.
          ...(Object.keys(s.partialRemoteLists).length ? { partialRemoteLists: s.partialRemoteLists } : {}),
        }),
        4,
        soundPageFields as (stored: unknown, name: string) => Partial<LocalPageFields>,
      ),
    ),
  ),
);

registerAccountStore(localPageStore);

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
