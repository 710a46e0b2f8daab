import { mergeBlockPatch, mergePagePatch } from './merge';
import { ActionType, type BlockEntry, type PageEntry, type SyncBlock, type SyncPage } from './types';

/** A connected list as shown: the service copy with the pending change on top, or nothing. */
export function blockView<B extends SyncBlock>(
  entry: BlockEntry | undefined,
  remote: B | undefined,
): B | undefined {
  if (!entry) return remote ?? undefined;
  if (entry.type === ActionType.CREATE) return entry.data as B;
  if (entry.type === ActionType.UPDATE && remote) {
    return mergeBlockPatch(remote, { ...entry.data, _id: remote._id ?? entry.data._id });
  }
  return undefined;
}

function translateProperties(data: PageEntry['data'], fieldIdToName: Record<string, string> | undefined) {
  const properties = data.properties;
  if (!properties || typeof properties !== 'object') return data;
  const names = fieldIdToName ?? {};
  const translated: Record<string, unknown> = {};
  for (const key of Object.keys(properties)) {
    const name = Object.prototype.hasOwnProperty.call(names, key) ? names[key] : key;
    if (name === '__proto__') {
      Object.defineProperty(translated, name, {
        value: properties[key],
        enumerable: true,
        writable: true,
        configurable: true,
      });
    } else {
      translated[name] = properties[key];
    }
  }
  return { ...data, properties: translated };
}

/** An item as shown: the service copy with the pending change on top (property ids shown as names), or nothing. */
export function pageView<P extends SyncPage>(
  entry: PageEntry | undefined,
  remote: P | undefined,
  fieldIdToName: Record<string, string> | undefined,
): P | undefined {
  if (!entry) return remote ?? undefined;
  if (entry.type === ActionType.CREATE) return translateProperties(entry.data, fieldIdToName) as P;
  if (entry.type === ActionType.UPDATE && remote) {
    const data = translateProperties(entry.data, fieldIdToName);
    return mergePagePatch(remote, { ...data, id: remote.id ?? data.id });
  }
  return undefined;
}
