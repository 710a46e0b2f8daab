// Minimal stand-in until the full module lands.
import { create } from 'zustand';
import { localFirstPageApi } from '../sync/localFirstApi';

interface NotionStandIn {
  databaseFieldIdToFieldKeyMap: Record<string, Record<string, string>>;
  databaseItemIdListMap: Record<string, string[]>;
  databaseItemMap: Record<string, any>;
  fetchDatabasesInfo: (ids: string[], blockMap: Record<string, { workspaceId?: string }>) => Promise<void>;
  fetchDatabaseItemList: (databaseId: string, workspaceId: string) => Promise<void>;
  setDatabaseItemList: (databaseId: string, items: any[]) => void;
  setDatabaseItem: (item: any) => void;
}

export const notionStore = create<NotionStandIn>()((set, get) => ({
  databaseFieldIdToFieldKeyMap: {},
  databaseItemIdListMap: {},
  databaseItemMap: {},
  fetchDatabasesInfo: async () => {},
  fetchDatabaseItemList: async (databaseId, workspaceId) => {
    get().setDatabaseItemList(databaseId, await localFirstPageApi.fetchDatabaseItemList(databaseId, workspaceId));
  },
  setDatabaseItemList: (databaseId, items) => {
    const databaseItemMap = { ...get().databaseItemMap };
    for (const item of items) databaseItemMap[item.id] = item;
    set({ databaseItemIdListMap: { ...get().databaseItemIdListMap, [databaseId]: items.map((i) => i.id) }, databaseItemMap });
  },
  setDatabaseItem: (item) => {
    if (item) set({ databaseItemMap: { ...get().databaseItemMap, [item.id]: item } });
  },
}));
