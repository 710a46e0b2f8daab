// Changes not yet sent when the service refused the token: kept aside for that account, sent
// when the same account signs in again, and dropped when the user signs out on purpose or
// another account signs in.
import { queueRecords } from './recordNames';
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { onSignedIn, onSignOut, type SignOutContext } from '../foundation/signOut';
import { registerStore } from '../foundation/testing';
import { actionStore } from './actionStore';
import { foldBlockActions, foldPageActions } from './fold';
import { localBlockStore } from './localBlockStore';
import { localPageStore } from './localPageStore';
import { syncPersistOptions } from './persist';
import { isObject, isPendingRecord, soundAction, soundBlockFields, soundPageFields } from './records';
import {
  type Action,
  ActionType,
  type BlockEntry,
  type EntryMap,
  type LocalEntry,
  type PageEntry,
  type SyncBlock,
} from './types';

interface KeptChanges {
  /** The profile id of the account they belong to; none when nothing is kept. */
  accountId?: string;
  /** The unsent actions, in the order they go out. */
  actions: Action[];
  localPageMap: EntryMap<PageEntry>;
  newLocalPageIdListMap: Record<string, string[]>;
  remoteIdMap: Record<string, string>;
  localBlockMap: EntryMap<BlockEntry>;
  newLocalBlockIdList: string[];
  /** Of the kept lists, those the service had as far as the page knew, and its copies of them. */
  remoteBlockIdList: string[];
  remoteBlockMap: Record<string, SyncBlock>;
}

const nothing = (): KeptChanges => ({
  accountId: undefined,
  actions: [],
  localPageMap: {},
  newLocalPageIdListMap: {},
  remoteIdMap: {},
  localBlockMap: {},
  newLocalBlockIdList: [],
  remoteBlockIdList: [],
  remoteBlockMap: {},
});

function soundKept(stored: unknown, name: string): Partial<KeptChanges> {
  if (!isObject(stored)) return {};
  const actions = (Array.isArray(stored.actions) ? stored.actions : [])
    .map((a) => soundAction(a, isObject(a) ? (a.id as string) : ''))
    .filter((a): a is Action => !!a);
  const pages = soundPageFields(stored, name);
  const blocks = soundBlockFields(stored, name);
  return {
    accountId: typeof stored.accountId === 'string' ? stored.accountId : undefined,
    actions,
    localPageMap: pages.localPageMap ?? {},
    newLocalPageIdListMap: pages.newLocalPageIdListMap ?? {},
    remoteIdMap: pages.remoteIdMap ?? {},
    localBlockMap: blocks.localBlockMap ?? {},
    newLocalBlockIdList: blocks.newLocalBlockIdList ?? [],
    remoteBlockIdList: blocks.remoteBlockIdList ?? [],
    remoteBlockMap: (blocks.remoteBlockMap ?? {}) as Record<string, SyncBlock>,
  };
}

export const keptChangesStore = registerStore(
  create<KeptChanges>()(
    persist(
      () => nothing(),
      syncPersistOptions<KeptChanges, KeptChanges>(queueRecords.unsentChanges, (s) => s, 3, soundKept),
    ),
  ),
);

function listing<E extends LocalEntry>(entries: EntryMap<E>, ids: ReadonlySet<string>): EntryMap<E> {
  return Object.fromEntries(Object.entries(entries).filter(([, e]) => e.actions.some((id) => ids.has(id))));
}

/** Keeps the unsent changes aside for the account being signed out; drops them on a sign-out on purpose. */
function keepUnsent({ onPurpose, accountId }: SignOutContext): void {
  if (onPurpose || !accountId) {
    keptChangesStore.setState(nothing(), true);
    return;
  }
  const { queuedActionIdList, idToActionMap } = actionStore.getState();
  const queued = queuedActionIdList.map((id) => idToActionMap[id]).filter(isPendingRecord);
  const inFlight = Object.values(idToActionMap)
    .filter((a) => isPendingRecord(a) && !queuedActionIdList.includes(a.id))
    .sort((x, y) => x.createTime - y.createTime);
  const unsent = [...inFlight, ...queued].filter((a) => a.type !== ActionType.FETCH);
  const ids = new Set(unsent.map((a) => a.id));
  const pages = localPageStore.getState();
  const blocks = localBlockStore.getState();
  const localPageMap = listing(pages.localPageMap, ids);
  const localBlockMap = listing(blocks.localBlockMap, ids);
  const before = keptChangesStore.getState();
  const same = before.accountId === accountId;
  // Whether the service has a kept list decides what its disconnect sends.
  const remoteIds = blocks.remoteBlockIdList.filter((id) => localBlockMap[id]);
  const newIds = Object.fromEntries(
    Object.entries(pages.newLocalPageIdListMap)
      .map(([db, list]) => [db, list.filter((id) => localPageMap[id])] as const)
      .filter(([, list]) => list.length),
  );
  keptChangesStore.setState(
    {
      accountId,
      actions: [...(same ? before.actions.filter((a) => !ids.has(a.id)) : []), ...unsent],
      localPageMap: { ...(same ? before.localPageMap : {}), ...localPageMap },
      newLocalPageIdListMap: { ...(same ? before.newLocalPageIdListMap : {}), ...newIds },
      remoteIdMap: { ...(same ? before.remoteIdMap : {}), ...pages.remoteIdMap },
      localBlockMap: { ...(same ? before.localBlockMap : {}), ...localBlockMap },
      newLocalBlockIdList: [
        ...new Set([
          ...(same ? before.newLocalBlockIdList : []),
          ...blocks.newLocalBlockIdList.filter((id) => localBlockMap[id]),
        ]),
      ],
      remoteBlockIdList: [...new Set([...(same ? before.remoteBlockIdList : []), ...remoteIds])],
      remoteBlockMap: {
        ...(same ? before.remoteBlockMap : {}),
        ...Object.fromEntries(
          remoteIds.filter((id) => blocks.remoteBlockMap[id]).map((id) => [id, blocks.remoteBlockMap[id]]),
        ),
      },
    },
    true,
  );
}

/** Sends the kept changes again when their account signs in; drops them when another one does. */
function restoreKept(accountId: string): void {
  const kept = keptChangesStore.getState();
  if (kept.accountId === undefined) return;
  keptChangesStore.setState(nothing(), true);
  if (kept.accountId !== accountId) return;

  actionStore.getState().adopt(kept.actions);
  const map = actionStore.getState().idToActionMap;
  const pages = localPageStore.getState();
  const localPageMap = { ...pages.localPageMap };
  for (const [id, entry] of Object.entries(kept.localPageMap)) {
    const now = localPageMap[id];
    localPageMap[id] = now ? (foldPageActions([...entry.actions, ...now.actions], map)[id] ?? entry) : entry;
  }
  const newLocalPageIdListMap = { ...pages.newLocalPageIdListMap };
  for (const [db, list] of Object.entries(kept.newLocalPageIdListMap)) {
    newLocalPageIdListMap[db] = [...new Set([...(newLocalPageIdListMap[db] ?? []), ...list])];
  }
  localPageStore
    .getState()
    .set({ localPageMap, newLocalPageIdListMap, remoteIdMap: { ...kept.remoteIdMap, ...pages.remoteIdMap } });

  const blocks = localBlockStore.getState();
  const localBlockMap = { ...blocks.localBlockMap };
  for (const [id, entry] of Object.entries(kept.localBlockMap)) {
    const now = localBlockMap[id];
    localBlockMap[id] = now
      ? (foldBlockActions([...entry.actions, ...now.actions], map)[id] ?? entry)
      : entry;
  }
  localBlockStore.getState().set({
    localBlockMap,
    newLocalBlockIdList: [...new Set([...blocks.newLocalBlockIdList, ...kept.newLocalBlockIdList])],
    // Until the lists are fetched again, the service is taken to have what it had.
    remoteBlockIdList: [...new Set([...blocks.remoteBlockIdList, ...kept.remoteBlockIdList])],
    remoteBlockMap: { ...kept.remoteBlockMap, ...blocks.remoteBlockMap },
  });
}

onSignOut(keepUnsent);
onSignedIn(restoreKept);
