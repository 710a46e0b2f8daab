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

// Lists that no one changes once made, and of such a list, the one made from it by adding items
// at its end: a list handed on from page to page is then known to go on from the one before it
// without a look at every item.
const settled = new WeakSet<readonly unknown[]>();
const nextLists = new WeakMap<readonly unknown[], { to: readonly unknown[]; added: readonly unknown[] }>();

/** Notes that `list` is never changed, by its maker nor by anyone it is handed to. */
export function settle<L extends readonly unknown[]>(list: L): L {
  settled.add(list);
  return list;
}

export function isSettled(list: readonly unknown[]): boolean {
  return settled.has(list);
}

/** Notes that `to`, settled from now, holds the items of `from` followed by those of `added`. */
export function noteAppended<T>(from: readonly T[], to: readonly T[], added: readonly T[]): void {
  settled.add(to);
  nextLists.set(from, { to, added });
}

/** The longest line of noted lists followed from one to another. */
const MAX_STEPS = 1024;

/**
 * The items `to` adds at the end of `from`, when it was noted as made so, directly or through
 * lists made one from another; undefined otherwise.
 */
export function appendedTo<T>(from: readonly T[], to: readonly T[]): readonly T[] | undefined {
  let next = nextLists.get(from);
  if (!next) return undefined;
  if (next.to === to) return next.added as readonly T[];
  const added: T[] = [...(next.added as readonly T[])];
  for (let step = 1; step < MAX_STEPS; step += 1) {
    next = nextLists.get(next.to);
    if (!next) return undefined;
    for (const item of next.added as readonly T[]) added.push(item);
    if (next.to === to) return added;
  }
  return undefined;
}

/**
 * The members of `list` that `keep` keeps: `list` itself when it is settled and keeps all (of a
 * list noted as going on from `before`, only the members it adds are looked at).
 */
export function keptMembers<T, K extends T>(
  list: readonly T[],
  before: readonly K[] | undefined,
  keep: (member: T) => member is K,
): K[] {
  if (isSettled(list)) {
    const look = (before && appendedTo<T>(before, list)) ?? list;
    let all = true;
    for (const member of look)
      if (!keep(member)) {
        all = false;
        break;
      }
    if (all) return list as K[];
  }
  return list.filter(keep);
}

/**
 * The items `given` adds at the end of the last list, when it starts with the last list's items
 * (the same objects in the same places) and none it adds has an id seen before it; undefined
 * otherwise. The ids added join the last list's.
 */
export function appendedItems<T extends { id: string }>(
  last: LastList<T>,
  given: readonly T[],
): readonly T[] | undefined {
  const before = last.items;
  let added = appendedTo(before, given);
  if (!added) {
    if (given.length < before.length) return undefined;
    for (let i = 0; i < before.length; i += 1) if (given[i] !== before[i]) return undefined;
    added = given.slice(before.length);
  }
  const seen = (last.seen ??= new Set(before.map((item) => item.id)));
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
