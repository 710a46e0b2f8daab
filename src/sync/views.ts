import { localBlockStore } from './localBlockStore';
import { localPageStore, remoteGrowth } from './localPageStore';
import type { PageEntry, SyncBlock, SyncPage } from './types';
import { blockView, pageView } from './viewRules';

export { blockView, pageView };

/** The lists as shown: the service's lists in its order, then the lists created here. */
export function currentBlockList<B extends SyncBlock = SyncBlock>(): B[] {
  const { remoteBlockIdList, newLocalBlockIdList, localBlockMap, remoteBlockMap } =
    localBlockStore.getState();
  const out: B[] = [];
  const shown = new Set<string>();
  for (const id of remoteBlockIdList) {
    const block = blockView(localBlockMap[id], remoteBlockMap[id]);
    if (block && !shown.has(id)) out.push(block as B);
    if (block) shown.add(id);
  }
  // Disconnected and connected again before either went out: the list is shown once.
  for (const id of newLocalBlockIdList) {
    const block = shown.has(id) ? undefined : blockView(localBlockMap[id], undefined);
    if (block) out.push(block as B);
    if (block) shown.add(id);
  }
  return out;
}

/**
 * Whether this device keeps the service's list of the database only in part (the storage was
 * full): the items shown are those with a change to send, the others are not known here.
 */
export function remoteListPartial(databaseId: string): boolean {
  return localPageStore.getState().partialRemoteLists[databaseId] === true;
}

/** Whether the item has a change still to send: the overlay decides how it shows, or that it does not. */
export function hasLocalChange(itemId: string): boolean {
  return Object.prototype.hasOwnProperty.call(localPageStore.getState().localPageMap, itemId);
}

const noFields: Record<string, string> = {};

// Entries and service copies are never changed in place, so a shown item can be kept until one
// of the three inputs is replaced.
const shownCache = new WeakMap<object, { remote: unknown; names: unknown; page: unknown }>();

function cachedPageView(entry: PageEntry, remote: SyncPage | undefined, names: Record<string, string>) {
  const hit = shownCache.get(entry);
  if (hit && hit.remote === remote && hit.names === names) return hit.page as SyncPage | undefined;
  const page = pageView(entry, remote, names);
  shownCache.set(entry, { remote, names, page });
  return page;
}

let fieldNameSource: (databaseId: string) => Record<string, string> | undefined = () => undefined;

/** Where the field id → name map of a database comes from; the Notion data store sets it. */
export function setFieldNameSource(source: (databaseId: string) => Record<string, string> | undefined): void {
  fieldNameSource = source;
}

export function fieldNamesOf(databaseId: string): Record<string, string> {
  return fieldNameSource(databaseId) ?? noFields;
}

// The last list shown of each database and what it was made from: a service list that grew by
// pages at its end, with nothing else changed, costs the pages added.
const shownLists = new Map<
  string,
  {
    newIds: string[] | undefined;
    remoteIds: string[] | undefined;
    localPageMap: Record<string, PageEntry>;
    remote: Record<string, SyncPage> | undefined;
    names: Record<string, string>;
    out: SyncPage[];
  }
>();

function remoteShown(
  localPageMap: Record<string, PageEntry>,
  remote: Record<string, SyncPage>,
  names: Record<string, string>,
  id: string,
) {
  const entry = localPageMap[id];
  return entry ? cachedPageView(entry, remote[id], names) : remote[id];
}

/** A database's items as shown: those created here, newest first, then the service's items. */
export function currentPageList<P extends SyncPage = SyncPage>(databaseId: string): P[] {
  const { newLocalPageIdListMap, remotePageIdListMap, localPageMap, remotePageMap } =
    localPageStore.getState();
  const names = fieldNamesOf(databaseId);
  const newIds = newLocalPageIdListMap[databaseId];
  const remoteIds = remotePageIdListMap[databaseId];
  const remote = remotePageMap[databaseId];
  const last = shownLists.get(databaseId);
  const growth = remoteIds && remoteGrowth.get(remoteIds);
  let out: SyncPage[];
  if (
    last &&
    last.newIds === newIds &&
    last.localPageMap === localPageMap &&
    last.names === names &&
    last.remoteIds === remoteIds &&
    last.remote === remote
  ) {
    out = last.out;
  } else if (
    last &&
    growth &&
    last.newIds === newIds &&
    last.localPageMap === localPageMap &&
    last.names === names &&
    growth.from === last.remoteIds &&
    growth.fromMap === last.remote &&
    growth.map === remote
  ) {
    out = last.out.slice();
    for (const { id } of growth.added) {
      const page = remoteShown(localPageMap, growth.map, names, id);
      if (page) out.push(page);
    }
  } else {
    const map = remote ?? {};
    out = [];
    for (const id of newIds ?? []) {
      const entry = localPageMap[id];
      const page = entry ? cachedPageView(entry, undefined, names) : undefined;
      if (page) out.push(page);
    }
    for (const id of remoteIds ?? []) {
      const page = remoteShown(localPageMap, map, names, id);
      if (page) out.push(page);
    }
  }
  shownLists.set(databaseId, { newIds, remoteIds, localPageMap, remote, names, out });
  // The caller gets a list of its own.
  return out.slice() as P[];
}
