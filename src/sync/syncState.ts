// The sync state of one item, as its detail shows it: what of its pending change is on its way,
// waiting, or refused by the service.
import { actionStore } from './actionStore';
import { localPageStore, resolvePageId } from './localPageStore';
import { type IdToActionMap, type LocalEntry, SyncStatus } from './types';

interface SyncCounts {
  /** Actions being sent now. */
  syncing: number;
  /** Actions waiting to be sent (queued, or back in the queue after a failure). */
  waiting: number;
  conflicted: number;
  /** Actions the service refused for good; the change shows until their records are cleaned away. */
  errors: number;
}

/** Counts of the entry's actions by state; ids without a record are skipped. */
function syncCounts(entry: LocalEntry | undefined, idToActionMap: IdToActionMap): SyncCounts | undefined {
  if (!entry) return undefined;
  const counts: SyncCounts = { syncing: 0, waiting: 0, conflicted: 0, errors: 0 };
  for (const id of entry.actions) {
    switch (idToActionMap[id]?.status) {
      case SyncStatus.SYNCING:
        counts.syncing += 1;
        break;
      case SyncStatus.QUEUED:
      case SyncStatus.SYNC_FAILED:
        counts.waiting += 1;
        break;
      case SyncStatus.CONFLICTD:
        counts.conflicted += 1;
        break;
      case SyncStatus.SYNC_ERROR:
        counts.errors += 1;
        break;
      default:
    }
  }
  return counts;
}

/** The sync state of an item (by its local or service id); undefined when it has no pending change. */
export function pageSyncCounts(pageId: string): SyncCounts | undefined {
  const { localPageMap } = localPageStore.getState();
  const entry = localPageMap[pageId] ?? localPageMap[resolvePageId(pageId)];
  return syncCounts(entry, actionStore.getState().idToActionMap);
}
