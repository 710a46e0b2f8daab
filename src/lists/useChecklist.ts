import { useMemo } from 'react';
import { notionStore } from '../notion/notionStore';
import { connectedBlockStore } from './connectedBlockStore';
import { buildChecklist, type Checklist } from './grouping';

const noFields: Record<string, string> = {};

/** The rows of a list page, recomputed only when one of its five inputs changes. */
export function useChecklist(blockId: string): Checklist {
  const block = connectedBlockStore((state) => state.blockMap[blockId]);
  const database = notionStore((state) => state.databaseInfoMap[blockId]);
  const itemIds = notionStore((state) => state.databaseItemIdListMap[blockId]);
  const fieldMap = notionStore((state) => state.databaseFieldIdToFieldKeyMap[blockId]) ?? noFields;
  const itemMap = notionStore((state) => state.databaseItemMap);
  return useMemo(
    () => buildChecklist(block, database, itemIds, fieldMap, itemMap),
    [block, database, itemIds, fieldMap, itemMap],
  );
}
