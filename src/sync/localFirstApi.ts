import { newLocalId } from '../foundation/localId';
// Loaded with the stores: what runs once they are.
import './recovery';
import { actionStore } from './actionStore';
import { foldBlockAction, foldPageAction, renameRelations } from './fold';
import { localBlockStore } from './localBlockStore';
import { localPageStore, resolvePageId } from './localPageStore';
import {
  type Action,
  ActionTargetType,
  ActionType,
  noTargetId,
  type SyncBlock,
  type SyncPage,
} from './types';
import { blockView, currentBlockList, currentPageList, fieldNamesOf, pageView } from './views';

function queue(targetType: ActionTargetType, type: ActionType, targetId: string, params: unknown[]): Action {
  return actionStore.getState().append({
    id: newLocalId(),
    createTime: Date.now(),
    targetId,
    targetType,
    type,
    params: structuredClone(params),
  });
}

function foldBlocks(action: Action) {
  const { localBlockMap } = localBlockStore.getState();
  const next = foldBlockAction(localBlockMap, action);
  localBlockStore.getState().set({ localBlockMap: next });
  return next;
}

function foldPages(action: Action) {
  const { localPageMap } = localPageStore.getState();
  const next = foldPageAction(localPageMap, action);
  localPageStore.getState().set({ localPageMap: next });
  return next;
}

/** An item or patch whose relations to items made here name the service's ids where it has answered. */
function withServiceRelations<T extends { properties?: Record<string, unknown> }>(value: T): T {
  const properties = renameRelations(value.properties, resolvePageId);
  return properties === value.properties ? value : { ...value, properties };
}

/** Changes of connected lists: queued, shown at once, sent later by the list worker. */
export const localFirstBlockApi = {
  async fetchConnectedBlockList<B extends SyncBlock = SyncBlock>(): Promise<B[]> {
    queue(ActionTargetType.CONNECTED_BLOCK, ActionType.FETCH, noTargetId, []);
    return currentBlockList<B>();
  },

  /** A list shown connected is connected once: it is answered as shown, and no connect goes for it. */
  async createConnectedBlocks<B extends SyncBlock>(blocks: B[]): Promise<B[]> {
    const shown = new Map(currentBlockList<B>().map((b) => [b.blockId, b]));
    const fresh = blocks.filter((b) => !shown.has(b.blockId));
    if (fresh.length) {
      const action = queue(ActionTargetType.CONNECTED_BLOCK, ActionType.CREATE, noTargetId, [fresh]);
      const { localBlockMap, newLocalBlockIdList } = localBlockStore.getState();
      localBlockStore.getState().set({
        localBlockMap: foldBlockAction(localBlockMap, action),
        newLocalBlockIdList: [...newLocalBlockIdList, ...fresh.map((b) => b.blockId)],
      });
      console.log('blocks', fresh);
    }
    return blocks.map((b) => shown.get(b.blockId) ?? b);
  },

  async updateConnectedBlock<B extends SyncBlock = SyncBlock>(
    blockId: string,
    patch: Partial<B>,
  ): Promise<B | undefined> {
    const action = queue(ActionTargetType.CONNECTED_BLOCK, ActionType.UPDATE, blockId, [blockId, patch]);
    const entries = foldBlocks(action);
    return blockView(entries[blockId], localBlockStore.getState().remoteBlockMap[blockId] as B | undefined);
  },

  async removeConnectedBlock(blockId: string): Promise<void> {
    foldBlocks(queue(ActionTargetType.CONNECTED_BLOCK, ActionType.DELETE, blockId, [blockId]));
  },
};

/** Changes of items: queued, shown at once, sent later by the item worker. */
export const localFirstPageApi = {
  async fetchDatabaseItemList<P extends SyncPage = SyncPage>(
    databaseId: string,
    workspaceId: string,
  ): Promise<P[]> {
    queue(ActionTargetType.NOTION_PAGE, ActionType.FETCH, noTargetId, [databaseId, workspaceId]);
    return currentPageList<P>(databaseId);
  },

  async createDatabaseItem<P extends SyncPage>(
    databaseId: string,
    workspaceId: string,
    given: P,
  ): Promise<P | undefined> {
    const page = withServiceRelations(given);
    const action = queue(ActionTargetType.NOTION_PAGE, ActionType.CREATE, page.id, [
      databaseId,
      workspaceId,
      page,
    ]);
    const { localPageMap, newLocalPageIdListMap } = localPageStore.getState();
    const localPageMapNext = foldPageAction(localPageMap, action);
    localPageStore.getState().set({
      localPageMap: localPageMapNext,
      newLocalPageIdListMap: {
        ...newLocalPageIdListMap,
        [databaseId]: [page.id, ...(newLocalPageIdListMap[databaseId] ?? [])],
      },
    });
    return pageView<P>(localPageMapNext[page.id], undefined, fieldNamesOf(databaseId));
  },

  async updateDatabaseItem<P extends SyncPage = SyncPage>(
    databaseId: string,
    workspaceId: string,
    pageId: string,
    patch: { properties?: Record<string, unknown> } & Record<string, unknown>,
  ): Promise<P | undefined> {
    // An item created here is addressed by its service id once the service has answered.
    const id = resolvePageId(pageId);
    const action = queue(ActionTargetType.NOTION_PAGE, ActionType.UPDATE, id, [
      databaseId,
      workspaceId,
      id,
      withServiceRelations(patch),
    ]);
    const entries = foldPages(action);
    const remote = localPageStore.getState().remotePageMap[databaseId]?.get(id) as P | undefined;
    return pageView<P>(entries[id], remote, fieldNamesOf(databaseId));
  },

  async removeDatabaseItem(databaseId: string, workspaceId: string, pageId: string): Promise<void> {
    const id = resolvePageId(pageId);
    foldPages(queue(ActionTargetType.NOTION_PAGE, ActionType.DELETE, id, [databaseId, workspaceId, id]));
  },
};
