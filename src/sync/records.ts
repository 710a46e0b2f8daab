// Shape checks of the queue's and the overlays' stored records. A record may have been cut short
// or changed by hand; what is sound in it is kept, what is not is dropped and named once.
import { ItemMap } from '../foundation/itemMap';
import {
  type Action,
  ActionTargetType,
  ActionType,
  type BlockEntry,
  type EntryMap,
  type IdToActionMap,
  type LocalEntry,
  type PageEntry,
  pendingSyncStatuses,
  SyncStatus,
  type SyncPage,
} from './types';

type Obj = Record<string, unknown>;

export const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isString = (v: unknown): v is string => typeof v === 'string';
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const statuses = new Set(Object.values(SyncStatus).filter(isNumber));
const entryTypes = new Set([ActionType.CREATE, ActionType.UPDATE, ActionType.DELETE]);

/** What was dropped, per record name, since the last `takeDamage`. */
const damage = new Map<string, string[]>();

export function noteDamage(record: string, what: string): void {
  damage.set(record, [...(damage.get(record) ?? []), what]);
}

export function hasDamage(record?: string): boolean {
  return record ? damage.has(record) : damage.size > 0;
}

/** The damage noted so far, as one text; empties the list. */
export function takeDamage(): string | undefined {
  if (!damage.size) return undefined;
  const text = [...damage].map(([record, what]) => `"${record}": ${what.join('; ')}`).join(' | ');
  damage.clear();
  return text;
}

function paramsFit(a: Obj): boolean {
  const p = a.params as unknown[];
  if (a.targetType === ActionTargetType.CONNECTED_BLOCK) {
    switch (a.type) {
      case ActionType.FETCH:
        return true;
      case ActionType.CREATE:
        return Array.isArray(p[0]) && p[0].every((b) => isObject(b) && isString(b.blockId));
      case ActionType.UPDATE:
        return isString(p[0]) && isObject(p[1]);
      default:
        return isString(p[0]);
    }
  }
  if (!isString(p[0]) || !isString(p[1])) return false;
  switch (a.type) {
    case ActionType.FETCH:
      return true;
    case ActionType.CREATE:
      return isObject(p[2]) && isString(p[2].id);
    case ActionType.UPDATE:
      return isString(p[2]) && isObject(p[3]);
    default:
      return isString(p[2]);
  }
}

/** A sound action record, with damaged optional fields left out; undefined when it cannot be used. */
export function soundAction(value: unknown, id: string): Action | undefined {
  if (!isObject(value)) return undefined;
  const a = value;
  const sound =
    a.id === id &&
    isNumber(a.createTime) &&
    isString(a.targetId) &&
    (a.targetType === ActionTargetType.CONNECTED_BLOCK || a.targetType === ActionTargetType.NOTION_PAGE) &&
    isNumber(a.type) &&
    a.type >= ActionType.FETCH &&
    a.type <= ActionType.DELETE &&
    Array.isArray(a.params) &&
    statuses.has(a.status as number) &&
    paramsFit(a);
  if (!sound) return undefined;
  const out = { ...a } as unknown as Action;
  if (out.attempts !== undefined && !isNumber(out.attempts)) delete out.attempts;
  if (out.notBefore !== undefined && !isNumber(out.notBefore)) delete out.notBefore;
  if (
    out.unsure !== undefined &&
    !(isObject(out.unsure) && isNumber(out.unsure.at) && isObject(out.unsure.data))
  ) {
    // Unknown outcome, unknown details: look for what the action itself describes.
    out.unsure = { at: out.createTime, data: {} };
  }
  return out;
}

interface ActionFieldsLike {
  queuedActionIdList: string[];
  idToActionMap: IdToActionMap;
}

export function soundActions(stored: unknown, name: string): Partial<ActionFieldsLike> {
  if (!isObject(stored)) {
    if (stored !== undefined && stored !== null) noteDamage(name, 'not an object');
    return {};
  }
  const idToActionMap: IdToActionMap = {};
  const rawMap = stored.idToActionMap;
  if (rawMap !== undefined && !isObject(rawMap)) noteDamage(name, 'idToActionMap is no map');
  if (isObject(rawMap)) {
    for (const [id, value] of Object.entries(rawMap)) {
      const action = soundAction(value, id);
      if (action) idToActionMap[id] = action;
      else noteDamage(name, `action ${id}`);
    }
  }
  const rawQueue = stored.queuedActionIdList;
  let queue: string[];
  if (Array.isArray(rawQueue)) {
    queue = rawQueue.filter((id) => isString(id) && idToActionMap[id]) as string[];
    if (queue.length !== rawQueue.length) noteDamage(name, `${rawQueue.length - queue.length} queue entries`);
  } else {
    if (rawQueue !== undefined) noteDamage(name, 'queuedActionIdList is no list');
    queue = [];
  }
  // Waiting records the queue lost go back into it, oldest first.
  const inQueue = new Set(queue);
  const lost = Object.values(idToActionMap)
    .filter(
      (a) => (a.status === SyncStatus.QUEUED || a.status === SyncStatus.SYNC_FAILED) && !inQueue.has(a.id),
    )
    .sort((x, y) => x.createTime - y.createTime)
    .map((a) => a.id);
  if (lost.length && Array.isArray(rawQueue))
    noteDamage(name, `${lost.length} waiting actions missing from the queue`);
  return { queuedActionIdList: [...queue, ...lost], idToActionMap };
}

function soundEntry<E extends LocalEntry>(value: unknown): E | undefined {
  if (!isObject(value)) return undefined;
  if (!entryTypes.has(value.type as ActionType) || !isObject(value.data) || !Array.isArray(value.actions))
    return undefined;
  return { ...value, actions: value.actions.filter(isString) } as unknown as E;
}

function soundMap<T>(
  value: unknown,
  name: string,
  field: string,
  each: (v: unknown) => T | undefined,
): Record<string, T> {
  const out: Record<string, T> = {};
  if (value === undefined) return out;
  if (!isObject(value)) {
    noteDamage(name, `${field} is no map`);
    return out;
  }
  for (const [key, v] of Object.entries(value)) {
    const sound = each(v);
    if (sound === undefined) noteDamage(name, `${field}.${key}`);
    else out[key] = sound;
  }
  return out;
}

const idList = (v: unknown): string[] | undefined =>
  Array.isArray(v) && v.every(isString) ? (v as string[]) : undefined;

function soundList(value: unknown, name: string, field: string): string[] {
  if (value === undefined) return [];
  const list = idList(value);
  if (!list) noteDamage(name, `${field} is no list of ids`);
  return list ?? [];
}

export function soundPageFields(stored: unknown, name: string) {
  if (!isObject(stored)) {
    if (stored !== undefined && stored !== null) noteDamage(name, 'not an object');
    return {};
  }
  return {
    newLocalPageIdListMap: soundMap(stored.newLocalPageIdListMap, name, 'newLocalPageIdListMap', idList),
    localPageMap: soundMap(stored.localPageMap, name, 'localPageMap', (v) =>
      soundEntry<PageEntry>(v),
    ) as EntryMap<PageEntry>,
    remotePageIdListMap: soundMap(stored.remotePageIdListMap, name, 'remotePageIdListMap', idList),
    remotePageMap: soundMap(stored.remotePageMap, name, 'remotePageMap', (pages) =>
      isObject(pages)
        ? ItemMap.from(
            Object.fromEntries(
              Object.entries(pages).filter(([id, p]) => isObject(p) && p.id === id),
            ) as Record<string, SyncPage>,
          )
        : undefined,
    ),
    remoteIdMap: soundMap(stored.remoteIdMap, name, 'remoteIdMap', (v) => (isString(v) ? v : undefined)),
    partialRemoteLists: soundMap(stored.partialRemoteLists, name, 'partialRemoteLists', (v) =>
      v === true ? (true as const) : undefined,
    ),
  };
}

export function soundBlockFields(stored: unknown, name: string) {
  if (!isObject(stored)) {
    if (stored !== undefined && stored !== null) noteDamage(name, 'not an object');
    return {};
  }
  return {
    newLocalBlockIdList: soundList(stored.newLocalBlockIdList, name, 'newLocalBlockIdList'),
    localBlockMap: soundMap(stored.localBlockMap, name, 'localBlockMap', (v) =>
      soundEntry<BlockEntry>(v),
    ) as EntryMap<BlockEntry>,
    remoteBlockIdList: soundList(stored.remoteBlockIdList, name, 'remoteBlockIdList'),
    remoteBlockMap: soundMap(stored.remoteBlockMap, name, 'remoteBlockMap', (b) =>
      isObject(b) && isString(b.blockId) ? (b as { blockId: string }) : undefined,
    ),
  };
}

export const isPendingRecord = (a: Action | undefined): boolean => !!a && pendingSyncStatuses.has(a.status);
