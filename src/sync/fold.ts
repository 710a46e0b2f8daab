import { withMembers } from '../foundation/recordText';
import { mergeBlockPatch, mergePagePatch } from './merge';
import {
  type Action,
  ActionTargetType,
  ActionType,
  type BlockEntry,
  type EntryMap,
  type IdToActionMap,
  type LocalEntry,
  type PageEntry,
  type SyncBlock,
  isLocalId,
  pendingSyncStatuses,
} from './types';

type Data = Record<string, unknown>;

interface FoldRules {
  targetType: ActionTargetType;
  idKey: '_id' | 'id';
  created: (action: Action) => Array<[string, Data]>;
  patchOf: (action: Action) => unknown;
  merge: (base: Data, patch: unknown) => Data;
  deleted: (targetId: string) => Data;
}

function foldWith<E extends LocalEntry>(rules: FoldRules, entries: EntryMap<E>, action: Action): EntryMap<E> {
  // The entries set, laid over the old map: its stored text costs what changed.
  const set: EntryMap<E> = {};
  const next = () => withMembers(entries, set);
  if (action.targetType !== rules.targetType) return next();
  const current = entries[action.targetId] as E | undefined;
  switch (action.type) {
    case ActionType.CREATE:
      for (const [id, data] of rules.created(action)) {
        set[id] = { type: ActionType.CREATE, data, actions: [action.id] } as E;
      }
      return next();
    case ActionType.UPDATE: {
      if (current?.type === ActionType.DELETE) return next();
      const base: Data = { [rules.idKey]: action.targetId, ...current?.data };
      if (base[rules.idKey] === undefined) base[rules.idKey] = action.targetId;
      set[action.targetId] = {
        type: current?.type === ActionType.CREATE ? ActionType.CREATE : ActionType.UPDATE,
        data: rules.merge(base, rules.patchOf(action) as object),
        actions: [...(current?.actions ?? []), action.id],
      } as E;
      return next();
    }
    case ActionType.DELETE:
      set[action.targetId] = {
        type: ActionType.DELETE,
        data: rules.deleted(action.targetId),
        actions: [...(current?.actions ?? []), action.id],
      } as E;
      return next();
    default:
      return next();
  }
}

const blockRules: FoldRules = {
  targetType: ActionTargetType.CONNECTED_BLOCK,
  idKey: '_id',
  created: (action) => {
    const blocks = Array.isArray(action.params[0]) ? (action.params[0] as SyncBlock[]) : [];
    return blocks
      .filter((b) => b && typeof b.blockId === 'string')
      .map((b) => [b.blockId, b as unknown as Data]);
  },
  patchOf: (action) => action.params[1],
  merge: (base, patch) => mergeBlockPatch(base, patch as object),
  deleted: (targetId) => ({ blockId: targetId }),
};

const pageRules: FoldRules = {
  targetType: ActionTargetType.NOTION_PAGE,
  idKey: 'id',
  created: (action) => [[action.targetId, (action.params[2] ?? { id: action.targetId }) as Data]],
  patchOf: (action) => action.params[3],
  merge: (base, patch) => mergePagePatch(base, patch as object),
  deleted: (targetId) => ({ id: targetId }),
};

export function foldBlockAction(entries: EntryMap<BlockEntry>, action: Action): EntryMap<BlockEntry> {
  return foldWith(blockRules, entries, action);
}

export function foldPageAction(entries: EntryMap<PageEntry>, action: Action): EntryMap<PageEntry> {
  return foldWith(pageRules, entries, action);
}

export function foldBlockActions(
  actionIds: readonly string[],
  idToActionMap: IdToActionMap,
): EntryMap<BlockEntry> {
  let entries: EntryMap<BlockEntry> = {};
  for (const id of actionIds) {
    const action = idToActionMap[id];
    if (action) entries = foldBlockAction(entries, action);
  }
  return entries;
}

export function foldPageActions(
  actionIds: readonly string[],
  idToActionMap: IdToActionMap,
): EntryMap<PageEntry> {
  let entries: EntryMap<PageEntry> = {};
  for (const id of actionIds) {
    const action = idToActionMap[id];
    if (action) entries = foldPageAction(entries, action);
  }
  return entries;
}

function switchWith(
  targetType: ActionTargetType,
  idParam: number,
  actionIds: readonly string[],
  idToActionMap: IdToActionMap,
  newId: string,
): IdToActionMap {
  const next: IdToActionMap = { ...idToActionMap };
  for (const id of actionIds) {
    const action = idToActionMap[id];
    if (!action || action.targetType !== targetType) continue;
    if (action.type !== ActionType.UPDATE && action.type !== ActionType.DELETE) continue;
    const params = action.params.slice();
    params[idParam] = newId;
    const replaced: Action = { ...action, targetId: newId, params };
    next[id] = replaced;
    console.log('replaced', replaced);
  }
  return next;
}

export function switchBlockActionTarget(
  actionIds: readonly string[],
  idToActionMap: IdToActionMap,
  newId: string,
): IdToActionMap {
  return switchWith(ActionTargetType.CONNECTED_BLOCK, 0, actionIds, idToActionMap, newId);
}

export function switchPageActionTarget(
  actionIds: readonly string[],
  idToActionMap: IdToActionMap,
  newId: string,
): IdToActionMap {
  console.log(actionIds);
  return switchWith(ActionTargetType.NOTION_PAGE, 2, actionIds, idToActionMap, newId);
}

/** The list of a relation value, or undefined for any other value. */
export function relationOf(value: unknown): Array<{ id?: string }> | undefined {
  const v = value as { relation?: unknown } | null;
  return v && typeof v === 'object' && Array.isArray(v.relation)
    ? (v.relation as Array<{ id?: string }>)
    : undefined;
}

/**
 * Properties whose relations to items made here are renamed by `rename`; the same object when
 * nothing changes, so a caller can tell.
 */
export function renameRelations<P extends Record<string, unknown> | undefined>(
  properties: P,
  rename: (localId: string) => string,
): P {
  if (!properties || typeof properties !== 'object') return properties;
  let out: Record<string, unknown> | undefined;
  for (const [key, value] of Object.entries(properties)) {
    const relation = relationOf(value);
    if (!relation?.some((r) => isLocalId(r?.id) && rename(r.id as string) !== r.id)) continue;
    out ??= { ...properties };
    out[key] = {
      ...(value as object),
      relation: relation.map((r) => (isLocalId(r?.id) ? { ...r, id: rename(r.id as string) } : r)),
    };
  }
  return (out ?? properties) as P;
}

/**
 * Once the service has given an item made here its id, the changes still to send that relate to
 * it name that id: they no longer need the memory of which local id became which.
 */
export function switchRelationTargets(
  idToActionMap: IdToActionMap,
  localId: string,
  newId: string,
): IdToActionMap {
  const rename = (id: string) => (id === localId ? newId : id);
  let next: IdToActionMap | undefined;
  for (const [id, action] of Object.entries(idToActionMap)) {
    if (action.targetType !== ActionTargetType.NOTION_PAGE || !pendingSyncStatuses.has(action.status))
      continue;
    const at = action.type === ActionType.CREATE ? 2 : action.type === ActionType.UPDATE ? 3 : -1;
    const holder =
      at < 0 ? undefined : (action.params[at] as { properties?: Record<string, unknown> } | undefined);
    if (!holder || typeof holder !== 'object') continue;
    const properties = renameRelations(holder.properties, rename);
    if (properties === holder.properties) continue;
    const params = action.params.slice();
    params[at] = { ...holder, properties };
    next ??= { ...idToActionMap };
    next[id] = { ...action, params };
  }
  return next ?? idToActionMap;
}
