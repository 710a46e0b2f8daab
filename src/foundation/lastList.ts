/**
 * The last item list a store stored for one database, and what it made of it: while the store
 * still holds those, a list that goes on from it costs only the items it adds.
 */
export interface LastList<T extends { id: string }> {
  items: readonly T[];
  ids: string[];
  map: Record<string, T>;
  /** The ids of `items`, made when first needed. */
  seen?: Set<string>;
}

/**
 * The items `given` adds at the end of the last list, when it starts with the last list's items
 * (the same objects in the same places) and none it adds has an id seen before it; undefined
 * otherwise. The ids added join the last list's.
 */
export function appendedItems<T extends { id: string }>(
  last: LastList<T>,
  given: readonly T[],
): T[] | undefined {
  const before = last.items;
  if (given.length < before.length) return undefined;
  for (let i = 0; i < before.length; i += 1) if (given[i] !== before[i]) return undefined;
  const seen = (last.seen ??= new Set(before.map((item) => item.id)));
  const added = given.slice(before.length);
  const ids = new Set<string>();
  for (const item of added) {
    if (seen.has(item.id) || ids.has(item.id)) return undefined;
    ids.add(item.id);
  }
  for (const id of ids) seen.add(id);
  return added;
}

/** Whether `a` holds the ids of `b`, in the same order. */
export function sameIds(a: readonly string[] | undefined, b: readonly string[]): a is string[] {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}
