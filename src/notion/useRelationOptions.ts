import { useCallback, useMemo, useRef } from 'react';
import { hasOwn, pageTitle, relationMap } from './recordFields';
import { notionStore, type NotionState } from './notionStore';
import type { NotionPage, RelationOption } from './types';
import type { ItemMap } from '../foundation/itemMap';

/** Relation options by relation property id, from the current store contents. */
function relationOptions(
  relations: Record<string, string[]>,
  idLists: Record<string, string[]>,
  itemMap: ItemMap<NotionPage>,
): Record<string, RelationOption[] | undefined> {
  const result: Record<string, RelationOption[] | undefined> = {};
  for (const [databaseId, propertyIds] of Object.entries(relations)) {
    const ids = hasOwn(idLists, databaseId) ? idLists[databaseId] : undefined;
    const options = ids
      ?.filter((id) => !!itemMap.get(id))
      .map((id) => ({ id, name: pageTitle(itemMap.get(id)!.properties) }));
    for (const propertyId of propertyIds) result[propertyId] = options;
  }
  return result;
}

function sameOptions(a: RelationOption[] | undefined, b: RelationOption[] | undefined): boolean {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  return a.every((option, i) => option.id === b[i].id && option.name === b[i].name);
}

/**
 * The options of every relation property of a database: the items of the related list. They
 * stay the same object while they say the same, so a change of other items or other lists
 * draws nothing again.
 */
export function useRelationOptions(
  databaseId: string | undefined,
): Record<string, RelationOption[] | undefined> {
  const properties = notionStore((state) =>
    databaseId ? state.databaseInfoMap[databaseId]?.properties : undefined,
  );
  const relations = useMemo(() => relationMap(properties), [properties]);
  const last = useRef<{
    relations: Record<string, string[]>;
    lists: (string[] | undefined)[];
    itemMap: ItemMap<NotionPage>;
    options: Record<string, RelationOption[] | undefined>;
  }>();
  const select = useCallback(
    (state: NotionState) => {
      const related = Object.keys(relations);
      const lists = related.map((id) =>
        hasOwn(state.databaseItemIdListMap, id) ? state.databaseItemIdListMap[id] : undefined,
      );
      const previous = last.current?.relations === relations ? last.current : undefined;
      // Without relations, or with the related lists and the items as they were, nothing changed.
      if (
        previous &&
        (related.length === 0 ||
          (previous.itemMap === state.databaseItemMap &&
            lists.every((list, i) => list === previous.lists[i])))
      ) {
        return previous.options;
      }
      const fresh = relationOptions(relations, state.databaseItemIdListMap, state.databaseItemMap);
      const keys = Object.keys(fresh);
      const same =
        previous &&
        keys.length === Object.keys(previous.options).length &&
        keys.every((key) => sameOptions(fresh[key], previous.options[key]));
      const options = same ? previous.options : fresh;
      last.current = { relations, lists, itemMap: state.databaseItemMap, options };
      return options;
    },
    [relations],
  );
  return notionStore(select);
}
