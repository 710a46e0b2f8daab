import { useCallback } from 'react';
import { useAsyncCall } from '../foundation/useAsyncCall';
import { notionStore } from '../notion/notionStore';
import type { NotionOption, PropertyValueRecord } from '../notion/types';
import { connectedBlockStore } from './connectedBlockStore';
import { isItemDone, resolveCheckable } from './doneState';

type CheckToggleResult =
  { error: 'unknown error' | 'can not update status' } | { properties: Record<string, PropertyValueRecord> };

/** The properties that tick (or untick) an item of a list, or why it cannot be done. */
export function checkToggleProperties(blockId: string, checked: boolean): CheckToggleResult {
  const block = connectedBlockStore.getState().blockMap[blockId];
  const database = notionStore.getState().databaseInfoMap[blockId];
  const info = resolveCheckable(block, database);
  if (info.valid === 'no') return { error: 'can not update status' };
  if (info.type === 'checkbox') return { properties: { [info.key]: { checkbox: checked } } };
  let optionId = info.validIds[0];
  if (!checked) {
    const options: NotionOption[] = database?.properties[info.key]?.status?.options ?? [];
    const pending = options.find((option) => option && !info.validIds.includes(option.id));
    if (pending) optionId = pending.id;
  }
  return { properties: { [info.key]: { status: { id: optionId } } } };
}

/**
 * A function that writes an item's new ticked state; problems go to the error callback. It
 * answers whether the item now is in that state in the store (false also when the write was
 * refused or failed).
 */
export function useCheckToggle(
  workspaceId: string | null | undefined,
  blockId: string | null | undefined,
  itemId: string,
  onError: (message: string) => void,
): (checked: boolean) => Promise<boolean> {
  const { run } = useAsyncCall(
    async (
      databaseId: string,
      workspace: string,
      pageId: string,
      properties: Record<string, PropertyValueRecord>,
    ) => {
      await notionStore.getState().updateDatabaseItem(databaseId, workspace, pageId, properties);
      return true;
    },
  );
  return useCallback(
    async (checked: boolean) => {
      if (!blockId || !workspaceId) {
        onError('unknown error');
        return false;
      }
      const result = checkToggleProperties(blockId, checked);
      if ('error' in result) {
        onError(result.error);
        return false;
      }
      if ((await run(blockId, workspaceId, itemId, result.properties)) !== true) return false;
      const item = notionStore.getState().databaseItemMap.get(itemId);
      const info = resolveCheckable(
        connectedBlockStore.getState().blockMap[blockId],
        notionStore.getState().databaseInfoMap[blockId],
      );
      return !item || isItemDone(info, item) === checked;
    },
    [workspaceId, blockId, itemId, onError, run],
  );
}
