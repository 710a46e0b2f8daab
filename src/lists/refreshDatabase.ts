import { networkStore } from '../foundation/stores/networkStore';
import { relationMap } from '../notion/recordFields';
import { notionStore } from '../notion/notionStore';
import { syncNotionPages } from '../sync/workers';
import { connectedBlockStore } from './connectedBlockStore';

async function refreshRelatedLists(blockId: string): Promise<void> {
  const database = notionStore.getState().databaseInfoMap[blockId];
  if (!database) return;
  for (const relatedId of Object.keys(relationMap(database.properties))) {
    if (relatedId === blockId) continue;
    const workspaceId = connectedBlockStore.getState().blockMap[relatedId]?.workspaceId;
    if (!workspaceId) continue;
    try {
      await notionStore.getState().fetchDatabaseItemList(relatedId, workspaceId);
    } catch {
      // A related list that fails to load does not stop the next one.
    }
  }
}

/**
 * Refreshes one list's schema and items, then the connected lists it relates to. Online, the
 * item worker takes the queued fetch at once rather than at the loop's next turn.
 */
export async function refreshDatabase(blockId: string): Promise<void> {
  const { blockMap } = connectedBlockStore.getState();
  const workspaceId = blockMap[blockId]?.workspaceId;
  if (!workspaceId) return;
  const notion = notionStore.getState();
  const items = notion.fetchDatabaseItemList(blockId, workspaceId);
  if (networkStore.getState().online) void syncNotionPages();
  await Promise.all([notion.fetchDatabasesInfo([blockId], blockMap), items]);
  void refreshRelatedLists(blockId);
}
