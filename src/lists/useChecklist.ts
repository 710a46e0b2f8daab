import { useMemo, useState } from 'react';
import { notionStore } from '../notion/notionStore';
import { connectedBlockStore } from './connectedBlockStore';
import { checklistDeriver, type Checklist } from './grouping';

const noFields: Record<string, string> = {};

/** The rows of a list page, recomputed only when one of its five inputs changes. */
export function useChecklist(blockId: string): Checklist {
  const block = connectedBlockStore((state) => state.blockMap[blockId]);
  const database = notionStore((state) => state.databaseInfoMap[blockId]);
  const itemIds = notionStore((state) => state.databaseItemIdListMap[blockId]);
  const fieldMap = notionStore((state) => state.databaseFieldIdToFieldKeyMap[blockId]) ?? noFields;
  const itemMap = notionStore((state) => state.databaseItemMap);
  // Where each item goes is remembered between derivations: a page of new items costs its items.
  const [derive] = useState(checklistDeriver);
  return useMemo(
    () => derive(block, database, itemIds, fieldMap, itemMap),
    [derive, block, database, itemIds, fieldMap, itemMap],
  );
}
