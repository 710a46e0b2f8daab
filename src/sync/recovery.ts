// What runs once the queue and both overlays are loaded: changes cut off on their way go back
// into the queue, and a queued change whose overlay entry was lost with a damaged record gets
// its entry back from the queue, so that it still shows and is still sent.
import { reportStorageProblem } from '../foundation/storage';
import { actionStore } from './actionStore';
import { foldBlockActions, foldPageActions } from './fold';
import { localBlockStore } from './localBlockStore';
import { localPageStore } from './localPageStore';
import './keptChanges';
import { missingRecords } from './persist';
import { queueRecords } from './recordNames';
import { hasDamage, isPendingRecord, takeDamage } from './records';
import { type Action, ActionTargetType, ActionType, type SyncBlock } from './types';

const overlays = [queueRecords.localBlocks, queueRecords.localPages];

function group(actions: Action[], targetsOf: (a: Action) => string[]): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const a of actions) for (const t of targetsOf(a)) out.set(t, [...(out.get(t) ?? []), a.id]);
  return out;
}

/** Entries for queued changes whose target has none. */
function restoreLostEntries(): void {
  const { idToActionMap } = actionStore.getState();
  const pending = Object.values(idToActionMap)
    .filter((a) => isPendingRecord(a) && a.type !== ActionType.FETCH)
    .sort((x, y) => x.createTime - y.createTime);

  const pages = localPageStore.getState();
  const localPageMap = { ...pages.localPageMap };
  const newLocalPageIdListMap = { ...pages.newLocalPageIdListMap };
  let pagesChanged = false;
  const pageTargets = group(
    pending.filter((a) => a.targetType === ActionTargetType.NOTION_PAGE),
    (a) => [a.targetId],
  );
  for (const [target, ids] of pageTargets) {
    if (!localPageMap[target]) {
      const entry = foldPageActions(ids, idToActionMap)[target];
      if (!entry) continue;
      localPageMap[target] = entry;
      pagesChanged = true;
    }
    // An item made here shows from its list's ids, which may be lost with a damaged record too.
    const create = ids.map((id) => idToActionMap[id]).find((a) => a.type === ActionType.CREATE);
    const db = create?.params[0] as string | undefined;
    if (
      db &&
      localPageMap[target].type === ActionType.CREATE &&
      !(newLocalPageIdListMap[db] ?? []).includes(target)
    ) {
      newLocalPageIdListMap[db] = [target, ...(newLocalPageIdListMap[db] ?? [])];
      pagesChanged = true;
    }
  }
  if (pagesChanged) localPageStore.getState().set({ localPageMap, newLocalPageIdListMap });

  const blocks = localBlockStore.getState();
  const localBlockMap = { ...blocks.localBlockMap };
  let newLocalBlockIdList = blocks.newLocalBlockIdList;
  let blocksChanged = false;
  const blockTargets = group(
    pending.filter((a) => a.targetType === ActionTargetType.CONNECTED_BLOCK),
    (a) =>
      a.type === ActionType.CREATE
        ? ((a.params[0] as SyncBlock[]) ?? []).map((b) => b.blockId)
        : [a.targetId],
  );
  for (const [target, ids] of blockTargets) {
    if (!localBlockMap[target]) {
      const entry = foldBlockActions(ids, idToActionMap)[target];
      if (!entry) continue;
      localBlockMap[target] = entry;
      blocksChanged = true;
    }
    if (localBlockMap[target].type === ActionType.CREATE && !newLocalBlockIdList.includes(target)) {
      newLocalBlockIdList = [...newLocalBlockIdList, target];
      blocksChanged = true;
    }
  }
  if (blocksChanged) localBlockStore.getState().set({ localBlockMap, newLocalBlockIdList });
}

/**
 * Drops the entries none of whose actions is recorded any more: a change the service refused
 * shows until its error record is cleaned away, then the service's copy shows again.
 */
function dropSettledEntries(): void {
  const { idToActionMap } = actionStore.getState();
  const settled = (entry: { actions: string[] }) => !entry.actions.some((id) => idToActionMap[id]);

  const pages = localPageStore.getState();
  const gonePages = Object.keys(pages.localPageMap).filter((id) => settled(pages.localPageMap[id]));
  if (gonePages.length) {
    const localPageMap = { ...pages.localPageMap };
    for (const id of gonePages) delete localPageMap[id];
    const gone = new Set(gonePages.filter((id) => pages.localPageMap[id].type === ActionType.CREATE));
    const newLocalPageIdListMap: Record<string, string[]> = {};
    for (const [db, ids] of Object.entries(pages.newLocalPageIdListMap)) {
      const left = ids.filter((id) => !gone.has(id));
      if (left.length) newLocalPageIdListMap[db] = left;
    }
    localPageStore.getState().set({ localPageMap, newLocalPageIdListMap });
  }

  const blocks = localBlockStore.getState();
  const goneBlocks = Object.keys(blocks.localBlockMap).filter((id) => settled(blocks.localBlockMap[id]));
  if (goneBlocks.length) {
    const localBlockMap = { ...blocks.localBlockMap };
    for (const id of goneBlocks) delete localBlockMap[id];
    const gone = new Set(goneBlocks.filter((id) => blocks.localBlockMap[id].type === ActionType.CREATE));
    localBlockStore
      .getState()
      .set({ localBlockMap, newLocalBlockIdList: blocks.newLocalBlockIdList.filter((id) => !gone.has(id)) });
  }
}

/** Cleans finished records away, and with them the entries they leave without a change. */
export function cleanFinished(): void {
  actionStore.getState().cleanFinishedActions();
  dropSettledEntries();
}

const stores = [localBlockStore, actionStore, localPageStore];
let done = false;

function afterLoad(): void {
  if (done || !stores.every((s) => s.persist.hasHydrated())) return;
  done = true;
  actionStore.getState().requeueInterrupted();
  dropSettledEntries();
  if (hasDamage(queueRecords.localBlocks)) localBlockStore.setState({ remoteListUncertain: true });
  if (hasDamage() || overlays.some((name) => missingRecords.has(name))) restoreLostEntries();
  const damage = takeDamage();
  if (damage) reportStorageProblem(new Error(`damaged records at load, dropped: ${damage}`), 'sync');
}

for (const store of stores) store.persist.onFinishHydration(afterLoad);
afterLoad();
