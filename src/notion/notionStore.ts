import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { appStateStore } from '../foundation/appStateStore';
import { newLocalId } from '../foundation/localId';
import {
  appendedItems,
  keptMembers,
  noteAppended,
  noteGrowth,
  sameIds,
  type LastList,
} from '../foundation/lastList';
import { registerAccountStore } from '../foundation/signOut';
import { ItemMap } from '../foundation/itemMap';
import { persistOptions, refetchableRecords } from '../foundation/storage';
import { registerStore } from '../foundation/testing';
import type { ConnectedBlock } from './blockTypes';
import { localFirstPageApi } from '../sync/localFirstApi';
import { hasLocalChange, remoteListPartial, setFieldNameSource } from '../sync/views';
import { databaseInfoApi, searchWorkspaceDatabases } from './api';
import { applyDefaultValues, hasOwn } from './recordFields';
import { jsonEqual, sameItem } from './jsonEqual';
import type { DefaultValuePair, NotionDatabase, NotionPage, PropertyValueRecord } from './types';

interface NotionData {
  databaseInfoMap: Record<string, NotionDatabase>;
  databaseFieldIdToFieldKeyMap: Record<string, Record<string, string>>;
  databaseItemIdListMap: Record<string, string[]>;
  /** Read through `get`/`has`: a map that shares its unchanged chunks with the one before it. */
  databaseItemMap: ItemMap<NotionPage>;
  databaseSearchResults: Record<string, NotionDatabase[]>;
}

export interface NotionState extends NotionData {
  reset(): void;
  cleanDataForBlockId(databaseId: string): void;
  fetchDatabasesInfo(
    databaseIds: string[],
    blockMap: Record<string, ConnectedBlock | undefined>,
  ): Promise<void>;
  fetchDatabaseItemList(databaseId: string, workspaceId: string): Promise<void>;
  setDatabaseItemList(databaseId: string, items: (NotionPage | null | undefined)[]): void;
  setDatabaseItem(item: NotionPage | null | undefined): void;
  searchDatabases(workspaceId: string): Promise<void>;
  createDatabaseItem(
    databaseId: string,
    workspaceId: string,
    properties: Record<string, PropertyValueRecord>,
    defaultValues?: DefaultValuePair[] | null,
  ): Promise<NotionPage | undefined>;
  updateDatabaseItem(
    databaseId: string,
    workspaceId: string,
    itemId: string,
    properties: Record<string, PropertyValueRecord>,
  ): Promise<void>;
  removeDatabaseItem(databaseId: string, workspaceId: string, itemId: string): Promise<void>;
}

const emptyData = (): NotionData => ({
  databaseInfoMap: {},
  databaseFieldIdToFieldKeyMap: {},
  databaseItemIdListMap: {},
  databaseItemMap: ItemMap.empty(),
  databaseSearchResults: {},
});

function withoutRequestId(
  database: NotionDatabase | undefined,
): Omit<NotionDatabase, 'request_id'> | undefined {
  if (!database) return database;
  const { request_id: _ignored, ...rest } = database;
  return rest;
}

function uniqueIds(ids: string[]): string[] {
  return [...new Set(ids)];
}

function without<T>(map: Record<string, T>, keys: Iterable<string>): Record<string, T> {
  const copy = { ...map };
  for (const key of keys) delete copy[key];
  return copy;
}

/**
 * A list of items shown over a service list kept here in part: the items stored here that it
 * lacks keep their places, but for those whose change to send decides how they show; items it
 * has that are not stored here come first.
 */
function overStoredRest(
  given: NotionPage[],
  storedIds: string[] | undefined,
  storedMap: ItemMap<NotionPage>,
): NotionPage[] {
  const byId = new Map(given.map((item) => [item.id, item]));
  const placed = new Set<string>();
  const rest: NotionPage[] = [];
  for (const id of storedIds ?? []) {
    const item = byId.get(id);
    if (item) {
      placed.add(id);
      rest.push(item);
    } else if (storedMap.has(id) && !hasLocalChange(id)) rest.push(storedMap.get(id)!);
  }
  return [...given.filter((item) => !placed.has(item.id)), ...rest];
}

const lastLists = new Map<string, LastList<NotionPage>>();

const isItem = (item: NotionPage | null | undefined): item is NotionPage =>
  !!item && typeof item.id === 'string';

export const notionStore = registerStore(
  create<NotionState>()(
    persist(
      (set, get) => ({
        ...emptyData(),

        reset() {
          lastLists.clear();
          set(emptyData());
        },

        cleanDataForBlockId(databaseId) {
          set((state) => ({
            databaseInfoMap: without(state.databaseInfoMap, [databaseId]),
            databaseItemIdListMap: without(state.databaseItemIdListMap, [databaseId]),
            databaseItemMap: state.databaseItemMap.without(state.databaseItemIdListMap[databaseId] ?? []),
          }));
        },

        async fetchDatabasesInfo(databaseIds, blockMap) {
          const { databaseInfoMap: storedInfo, databaseFieldIdToFieldKeyMap: storedFields } = get();
          const infoChanges: Record<string, NotionDatabase> = {};
          const fieldChanges: Record<string, Record<string, string>> = {};
          await Promise.all(
            databaseIds.map(async (databaseId) => {
              const workspaceId = blockMap[databaseId]?.workspaceId;
              if (!workspaceId) return;
              try {
                const answer = await databaseInfoApi.fetchDatabaseInfo(databaseId, workspaceId);
                const fields: Record<string, string> = {};
                for (const [name, property] of Object.entries(answer?.properties ?? {})) {
                  if (property && typeof property.id === 'string') fields[property.id] = name;
                }
                if (!jsonEqual(withoutRequestId(storedInfo[databaseId]), withoutRequestId(answer))) {
                  infoChanges[databaseId] = answer;
                }
                if (!jsonEqual(storedFields[databaseId], fields)) fieldChanges[databaseId] = fields;
              } catch {
                // A failing database keeps its stored schema; the others are still updated.
              }
            }),
          );
          set((state) => ({
            databaseInfoMap: { ...state.databaseInfoMap, ...infoChanges },
            databaseFieldIdToFieldKeyMap: { ...state.databaseFieldIdToFieldKeyMap, ...fieldChanges },
          }));
        },

        async fetchDatabaseItemList(databaseId, workspaceId) {
          const items = await localFirstPageApi.fetchDatabaseItemList<NotionPage>(databaseId, workspaceId);
          get().setDatabaseItemList(databaseId, items);
        },

        setDatabaseItemList(databaseId, items) {
          const state = get();
          const storedMap = state.databaseItemMap;
          const storedIds = state.databaseItemIdListMap[databaseId];
          const last = lastLists.get(databaseId);
          let given = keptMembers(items, last?.items, isItem);
          // What the storage could not keep of the service's list still shows from here.
          if (remoteListPartial(databaseId)) given = overStoredRest(given, storedIds, storedMap);
          // A list that goes on from the last one stored (a page of a fetch added): only the items
          // added are looked at.
          const added =
            last && last.map === storedMap && last.ids === storedIds ? appendedItems(last, given) : undefined;
          let ids: string[];
          let changed: Record<string, NotionPage> | undefined;
          // Only new items, added at the end of the list: views of the list may take them later.
          let grown = false;
          if (added) {
            grown = true;
            for (const item of added) {
              const known = storedMap.has(item.id);
              if (known && sameItem(storedMap.get(item.id), item)) continue;
              (changed ??= {})[item.id] = item;
              if (known) grown = false;
            }
            if (added.length) {
              const addedIds = added.map((item) => item.id);
              ids = storedIds.concat(addedIds);
              noteAppended(storedIds, ids, addedIds);
            } else ids = storedIds;
          } else {
            ids = uniqueIds(given.map((item) => item.id));
            // The new map is the stored one with the given items laid over it, so it equals the
            // stored one exactly when every given item equals its stored entry. Equal items keep
            // their stored objects.
            const latest = new Map<string, NotionPage>();
            for (const item of given) latest.set(item.id, item);
            for (const [id, item] of latest) {
              const stored = storedMap.get(id);
              if (sameItem(stored, item)) continue;
              (changed ??= {})[id] = item;
            }
          }
          const keepIds = sameIds(storedIds, ids);
          const map = changed ? storedMap.with(changed) : storedMap;
          lastLists.set(databaseId, {
            items: given,
            ids: keepIds ? storedIds! : ids,
            map,
            seen: added && last?.seen,
          });
          if (keepIds && !changed) return;
          if (grown) {
            if (!keepIds) noteGrowth(storedIds, ids);
            if (changed) noteGrowth(storedMap, map);
          }
          set({
            databaseItemIdListMap: keepIds
              ? state.databaseItemIdListMap
              : { ...state.databaseItemIdListMap, [databaseId]: ids },
            databaseItemMap: map,
          });
        },

        setDatabaseItem(item) {
          if (!item || typeof item.id !== 'string') return;
          const stored = get().databaseItemMap;
          if (stored.has(item.id) && sameItem(stored.get(item.id), item)) return;
          set({ databaseItemMap: stored.with({ [item.id]: item }) });
        },

        async searchDatabases(workspaceId) {
          const answer = await searchWorkspaceDatabases(workspaceId);
          const results = Array.isArray(answer?.results) ? answer.results : [];
          const stored = get().databaseSearchResults;
          if (hasOwn(stored, workspaceId) && jsonEqual(stored[workspaceId], results)) return;
          set({ databaseSearchResults: { ...stored, [workspaceId]: results } });
        },

        async createDatabaseItem(databaseId, workspaceId, properties, defaultValues) {
          const item: NotionPage = { properties: { ...properties }, id: newLocalId() };
          applyDefaultValues(defaultValues, item.properties);
          const appState = appStateStore.getState();
          if (appState.currentPageId) appState.set({ currentPageId: item.id });
          const shown = await localFirstPageApi.createDatabaseItem(databaseId, workspaceId, item);
          if (!shown) return undefined;
          set((state) => ({
            databaseItemIdListMap: {
              ...state.databaseItemIdListMap,
              [databaseId]: uniqueIds([shown.id, ...(state.databaseItemIdListMap[databaseId] ?? [])]),
            },
            databaseItemMap: state.databaseItemMap.with({ [shown.id]: shown }),
          }));
          return shown;
        },

        async updateDatabaseItem(databaseId, workspaceId, itemId, properties) {
          const shown = await localFirstPageApi.updateDatabaseItem<NotionPage>(
            databaseId,
            workspaceId,
            itemId,
            { properties },
          );
          get().setDatabaseItem(shown);
        },

        async removeDatabaseItem(databaseId, workspaceId, itemId) {
          const list = get().databaseItemIdListMap[databaseId];
          const index = list ? list.indexOf(itemId) : -1;
          if (!list || index < 0) return;
          const open = list[index + 1] ?? (index > 0 ? list[index - 1] : undefined);
          appStateStore.getState().set({ currentPageId: open });
          set((state) => ({
            databaseItemIdListMap: {
              ...state.databaseItemIdListMap,
              [databaseId]: (state.databaseItemIdListMap[databaseId] ?? []).filter((id) => id !== itemId),
            },
            databaseItemMap: state.databaseItemMap.without([itemId]),
          }));
          await localFirstPageApi.removeDatabaseItem(databaseId, workspaceId, itemId);
        },
      }),
      {
        ...persistOptions<NotionState, NotionData>(
          refetchableRecords.notion,
          (state) => ({
            databaseInfoMap: state.databaseInfoMap,
            databaseFieldIdToFieldKeyMap: state.databaseFieldIdToFieldKeyMap,
            databaseItemIdListMap: state.databaseItemIdListMap,
            databaseItemMap: state.databaseItemMap,
            databaseSearchResults: state.databaseSearchResults,
          }),
          3,
        ),
        // The record holds the item map as a plain object.
        merge: (stored, current) => {
          const fields = (stored ?? {}) as Partial<Record<keyof NotionData, unknown>>;
          const items = fields.databaseItemMap;
          return {
            ...current,
            ...(fields as Partial<NotionData>),
            databaseItemMap:
              items && typeof items === 'object' && !Array.isArray(items)
                ? ItemMap.of(items as Record<string, NotionPage>)
                : current.databaseItemMap,
          };
        },
      },
    ),
  ),
);

registerAccountStore(notionStore);
setFieldNameSource((databaseId) => notionStore.getState().databaseFieldIdToFieldKeyMap?.[databaseId]);
