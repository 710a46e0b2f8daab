import { hasOwn } from '../notion/recordFields';
import type { NotionDatabase, NotionOption, NotionPage, NotionStatusGroup } from '../notion/types';
import type { CheckableInfo, ConnectedBlock } from './types';

function emptyCheckableInfo(): CheckableInfo {
  return { key: '', valid: 'no', validIds: [], notValidIds: [], notValidGroupIds: [] };
}

function listOf<T>(value: T[] | null | undefined): T[] {
  return Array.isArray(value) ? value.filter((entry) => entry !== null && entry !== undefined) : [];
}

/** Decides which property of a list marks an item done, and which status options count as done. */
export function resolveCheckable(
  block: ConnectedBlock | null | undefined,
  database: NotionDatabase | null | undefined,
): CheckableInfo {
  const info = emptyCheckableInfo();
  const rule = block?.config?.checkable;
  const properties = database?.properties ?? {};

  if (rule?.scheme === 'never') return info;

  if (rule?.scheme === 'custom') {
    const key = rule.key ?? '';
    const property = hasOwn(properties, key) ? properties[key] : undefined;
    if (property?.type !== 'status') return info;
    info.key = key;
    info.type = 'status';
    const groups = listOf<NotionStatusGroup>(property.status?.groups);
    const options = listOf<NotionOption>(property.status?.options);
    for (const groupId of listOf(rule.done?.groupIds)) {
      const group = groups.find((g) => g.id === groupId);
      if (group) info.validIds.push(...listOf(group.option_ids));
      else info.notValidGroupIds.push(groupId);
    }
    for (const statusId of listOf(rule.done?.statusIds)) {
      if (options.some((o) => o.id === statusId)) {
        if (!info.validIds.includes(statusId)) info.validIds.push(statusId);
      } else {
        info.notValidIds.push(statusId);
      }
    }
    info.valid =
      info.validIds.length === 0
        ? 'no'
        : info.notValidIds.length > 0 || info.notValidGroupIds.length > 0
          ? 'partial'
          : 'yes';
    return info;
  }

  const entries = Object.entries(properties);
  const checkbox = entries.find(([, property]) => property?.type === 'checkbox');
  if (checkbox) {
    info.key = checkbox[0];
    info.type = 'checkbox';
    info.valid = 'yes';
    return info;
  }
  const status = entries.find(([, property]) => property?.type === 'status');
  if (!status) return info;
  const [key, property] = status;
  info.key = key;
  info.type = 'status';
  const complete = listOf<NotionStatusGroup>(property.status?.groups).find(
    (group) => typeof group.name === 'string' && group.name.toLowerCase() === 'complete',
  );
  if (complete && Array.isArray(complete.option_ids)) {
    info.validIds.push(...listOf(complete.option_ids));
  } else {
    const done = listOf<NotionOption>(property.status?.options).find(
      (option) => typeof option.name === 'string' && option.name.toLowerCase() === 'done',
    );
    if (done) info.validIds.push(done.id);
  }
  info.valid = info.validIds.length > 0 ? 'yes' : 'no';
  return info;
}

/** Whether an item is done; the item's own entry decides, not the info's type. */
export function isItemDone(info: CheckableInfo, item: NotionPage | null | undefined): boolean {
  if (!info.key || !item?.properties || !hasOwn(item.properties, info.key)) return false;
  const entry = item.properties[info.key];
  if (entry?.type === 'checkbox') return entry.checkbox === true;
  if (entry?.type === 'status') {
    const status = entry.status as { id?: unknown } | null | undefined;
    return typeof status?.id === 'string' && info.validIds.includes(status.id);
  }
  return false;
}
