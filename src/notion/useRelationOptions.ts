import { useMemo } from 'react';
import { hasOwn, pageTitle, relationMap } from './helpers';
import { notionStore } from './notionStore';
import type { NotionPage, RelationOption } from './types';

/** Relation options by relation property id, from the current store contents. */
export function relationOptions(
  relations: Record<string, string[]>,
  idLists: Record<string, string[]>,
  itemMap: Record<string, NotionPage>,
): Record<string, RelationOption[] | undefined> {
  const result: Record<string, RelationOption[] | undefined> = {};
  for (const [databaseId, propertyIds] of Object.entries(relations)) {
    const ids = hasOwn(idLists, databaseId) ? idLists[databaseId] : undefined;
    const options = ids
      ?.filter((id) => hasOwn(itemMap, id) && itemMap[id])
      .map((id) => ({ id, name: pageTitle(itemMap[id].properties) }));
    for (const propertyId of propertyIds) result[propertyId] = options;
  }
  return result;
}

/** The options of every relation property of a database: the items of the related list. */
export function useRelationOptions(databaseId: string | undefined): Record<string, RelationOption[] | undefined> {
  const properties = notionStore((state) => (databaseId ? state.databaseInfoMap[databaseId]?.properties : undefined));
  const idLists = notionStore((state) => state.databaseItemIdListMap);
  const itemMap = notionStore((state) => state.databaseItemMap);
  const relations = useMemo(() => relationMap(properties), [properties]);
  return useMemo(() => relationOptions(relations, idLists, itemMap), [relations, idLists, itemMap]);
}
