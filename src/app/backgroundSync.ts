import { accountInfoStore } from '../account/accountInfoStore';
import { appStateStore } from '../foundation/appStateStore';
import { eventBus } from '../foundation/eventBus';
import { sleep } from '../foundation/sleep';
import { networkStore } from '../foundation/stores/networkStore';
import { connectedBlockStore } from '../lists/connectedBlockStore';
import { accountSettingsStore } from '../nav/accountSettingsStore';
import { notionStore } from '../notion/notionStore';
import { handleActionRequestError } from '../sync/requestErrors';
import { syncConnectedBlocks, syncNotionPages } from '../sync/workers';

export { carriesCurrentToken } from '../sync/failure';
export { handleActionRequestError };

export { syncConnectedBlocks, syncNotionPages };

const SYNC_WAIT_MS = 1_000;
const OFFLINE_RECHECK_MS = 5_000;

async function sync(): Promise<void> {
  if (backgroundSync.started) return;
  backgroundSync.started = true;
  for (;;) {
    if (networkStore.getState().online) {
      await Promise.all([syncConnectedBlocks(), syncNotionPages(), sleep(SYNC_WAIT_MS)]);
    } else {
      await sleep(OFFLINE_RECHECK_MS);
    }
  }
}

async function intervalBackgroundSync(): Promise<void> {
  const start = Date.now();
  console.log('start interval background sync');
  try {
    await accountInfoStore.getState().fetchProfile();
    await accountSettingsStore.getState().fetchAcountSettings();
  } catch {
    // The refresh goes on without the account.
  }
  try {
    await connectedBlockStore.getState().fetchBlockList();
  } catch {
    // Shown from what is stored.
  }
  const { blockIdList, blockMap } = connectedBlockStore.getState();
  try {
    await notionStore.getState().fetchDatabasesInfo(blockIdList, blockMap);
  } catch {
    // Each database keeps its stored schema.
  }
  for (const id of blockIdList) {
    const workspaceId = blockMap[id]?.workspaceId;
    if (!workspaceId) continue;
    try {
      await notionStore.getState().fetchDatabaseItemList(id, workspaceId);
    } catch {
      // The next database goes on.
    }
  }
  console.log('finish interval background sync, spend ' + (Date.now() - start) + ' ms');
}

/** The endless synchronisation loop and the full refresh. */
export const backgroundSync = {
  started: false,
  sync,
  intervalBackgroundSync,
};

/**
 * Listens to what the sync reports: a failed action's request, and the lists and items fetched
 * or changed, which go into the stores (the open item follows its new id). Returns the clean-up.
 */
export function listenToSyncEvents(): () => void {
  const offs = [
    eventBus.on('actionRequestError', handleActionRequestError),
    eventBus.on('fetchConnectedBlockListSuccess', ({ blockList }) => {
      connectedBlockStore.getState().setBlockList(blockList as never);
    }),
    eventBus.on('fetchNotionPageListSuccess', ({ blockId, pageList }) => {
      notionStore.getState().setDatabaseItemList(blockId, pageList as never);
    }),
    eventBus.on('updateNotionPageSuccess', ({ page }) => {
      notionStore.getState().setDatabaseItem(page as never);
    }),
    eventBus.on('notionPageLocalIdSwitchToRemoteId', ({ localId, remoteId }) => {
      const { currentPageId } = appStateStore.getState();
      console.log(currentPageId, localId, remoteId);
      if (currentPageId === localId) appStateStore.getState().set({ currentPageId: remoteId });
    }),
  ];
  return () => offs.forEach((off) => off());
}
