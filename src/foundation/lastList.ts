/**
 * The last item list a store stored for one database, and what it made of it: while the store
 * still holds those, a list that goes on from it costs only the items it adds.
 */
export interface LastList<T extends { id: string }> {
  items: readonly T[];
  ids: string[];
  /** What the store made of `items` (compared by identity). */
  map: object;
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

// Objects made from another by adding at its end only, each with its line of such growth and
// its step along it. A line goes on only from its last step; growth from an earlier one (or
// from an object of no line) starts a new line.
const growth = new WeakMap<object, { line: object; step: number }>();
const lastSteps = new WeakMap<object, number>();

/** Notes that `next` is `base` with entries added and nothing else changed. */
export function noteGrowth(base: object, next: object): void {
  let at = growth.get(base);
  if (!at || lastSteps.get(at.line) !== at.step) {
    at = { line: {}, step: 0 };
    growth.set(base, at);
  }
  const step = at.step + 1;
  lastSteps.set(at.line, step);
  growth.set(next, { line: at.line, step });
}

/** Whether `to` is `from`, or was made from it by adding entries only (as noted by `noteGrowth`). */
export function grewFrom(from: object, to: object): boolean {
  if (from === to) return true;
  const a = growth.get(from);
  const b = growth.get(to);
  return !!a && !!b && a.line === b.line && a.step < b.step;
}
