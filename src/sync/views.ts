import { ItemMap } from '../foundation/itemMap';
import { noteAppended, settle } from '../foundation/lastList';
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
// pages at its end, with nothing else changed, costs the pages added, and a change of a few
// overlay entries costs those entries.
interface ShownList {
  newIds: string[] | undefined;
  remoteIds: string[] | undefined;
  localPageMap: Record<string, PageEntry>;
  remote: ItemMap<SyncPage> | undefined;
  names: Record<string, string>;
  out: SyncPage[];
  /** Of each id listed, its place in `out` (HIDDEN: not shown, TWICE: listed more than once). */
  slots: Map<string, number>;
  /** How many of `out` come from the items created here. */
  newShown: number;
  /** The copy of `out` last handed out. */
  handed: SyncPage[];
}
const shownLists = new Map<string, ShownList>();
const HIDDEN = -1;
const TWICE = -2;
/** Past this many changed entries the list is made again whole. */
const FEW_CHANGES = 64;

function place(slots: Map<string, number>, id: string, at: number) {
  slots.set(id, slots.has(id) ? TWICE : at);
}

function remoteShown(
  localPageMap: Record<string, PageEntry>,
  remote: ItemMap<SyncPage>,
  names: Record<string, string>,
  id: string,
) {
  const entry = localPageMap[id];
  return entry ? cachedPageView(entry, remote.get(id), names) : remote.get(id);
}

/** The ids whose overlay entry differs between the two maps, or undefined past `FEW_CHANGES`. */
function changedEntries(
  before: Record<string, PageEntry>,
  after: Record<string, PageEntry>,
): string[] | undefined {
  const has = Object.prototype.hasOwnProperty;
  const changed: string[] = [];
  for (const id of Object.keys(after)) {
    if (!has.call(before, id) || before[id] !== after[id]) changed.push(id);
    if (changed.length > FEW_CHANGES) return undefined;
  }
  for (const id of Object.keys(before)) {
    if (!has.call(after, id)) changed.push(id);
    if (changed.length > FEW_CHANGES) return undefined;
  }
  return changed;
}

/** `last.out` with the changed entries shown anew, or undefined where one is shown or hidden anew. */
function withChangedEntries(
  last: ShownList,
  localPageMap: Record<string, PageEntry>,
  changed: readonly string[],
): SyncPage[] | undefined {
  const map = last.remote ?? ItemMap.empty<SyncPage>();
  const updates: Array<[number, SyncPage]> = [];
  for (const id of changed) {
    const at = last.slots.get(id);
    if (at === undefined) continue;
    if (at < 0) return undefined;
    let page: SyncPage | undefined;
    if (at < last.newShown) {
      const entry = localPageMap[id];
      page = entry ? cachedPageView(entry, undefined, last.names) : undefined;
    } else {
      page = remoteShown(localPageMap, map, last.names, id);
    }
    if (!page) return undefined;
    updates.push([at, page]);
  }
  const out = last.out.slice();
  for (const [at, page] of updates) out[at] = page;
  return out;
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
  const sameLists =
    last &&
    last.newIds === newIds &&
    last.names === names &&
    last.remoteIds === remoteIds &&
    last.remote === remote;
  let out: SyncPage[] | undefined;
  let slots: Map<string, number>;
  let newShown = 0;
  // The items shown added at the end of the last list.
  let added: SyncPage[] | undefined;
  if (last && sameLists && last.localPageMap === localPageMap) {
    out = last.out;
    slots = last.slots;
    newShown = last.newShown;
  } else if (last && sameLists) {
    const changed = changedEntries(last.localPageMap, localPageMap);
    out = changed && withChangedEntries(last, localPageMap, changed);
    slots = last.slots;
    newShown = last.newShown;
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
    // The last list is replaced: its places are taken over.
    slots = last.slots;
    newShown = last.newShown;
    added = [];
    for (const { id } of growth.added) {
      const page = remoteShown(localPageMap, growth.map, names, id);
      place(slots, id, page ? out.length : HIDDEN);
      if (page) {
        out.push(page);
        added.push(page);
      }
    }
  }
  if (!out) {
    const map = remote ?? ItemMap.empty<SyncPage>();
    out = [];
    slots = new Map();
    for (const id of newIds ?? []) {
      const entry = localPageMap[id];
      const page = entry ? cachedPageView(entry, undefined, names) : undefined;
      place(slots, id, page ? out.length : HIDDEN);
      if (page) out.push(page);
    }
    newShown = out.length;
    for (const id of remoteIds ?? []) {
      const page = remoteShown(localPageMap, map, names, id);
      place(slots, id, page ? out.length : HIDDEN);
      if (page) out.push(page);
    }
  }
  // The caller gets a list of its own, which no one changes: the next one handed out, when it
  // only adds items, is noted as going on from it.
  const handed = out.slice();
  if (added && last) noteAppended(last.handed, handed, added);
  else settle(handed);
  shownLists.set(databaseId, {
    newIds,
    remoteIds,
    localPageMap,
    remote,
    names,
    out,
    slots: slots!,
    newShown,
    handed,
  });
  return handed as P[];
}
