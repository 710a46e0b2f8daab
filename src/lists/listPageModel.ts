// What the list page computes, apart from React: title fade, row placement, keys, the
// moment-check counter, sync-status texts, the Enter rule of quick add and where a
// disconnect goes.
import type { MomentCheck } from '../foundation/appStateStore';
import { type Action, SyncStatus } from '../sync/types';
import type { ChecklistRow } from './types';

/** Opacity of the title-bar title: 0 up to 20 px of scroll, 1 from 60 px on. */
export function fadeOpacity(scrollTop: number): number {
  return (Math.min(Math.max(scrollTop, 20), 60) - 20) / 40;
}

/** The pitch of rows not measured yet, and of the holders of rows not drawn yet. */
export const ROW_PITCH = 52;

export type RowKind = 'title' | 'subtitle' | 'placeholder' | 'item';

export function rowKind(row: ChecklistRow): RowKind {
  return 'type' in row ? row.type : 'item';
}

/** What a row of each kind is taken to measure before any of its kind has been measured. */
export const DEFAULT_HEIGHTS: Readonly<Record<RowKind, number>> = {
  title: 70,
  subtitle: 60,
  placeholder: ROW_PITCH + 2,
  item: ROW_PITCH + 2,
};

/** The measured height of the row at an index, or undefined: a list of them, or a lookup. */
export type RowHeightsAt = readonly (number | undefined)[] | ((i: number) => number | undefined);

const heightAt = (heights: RowHeightsAt) =>
  typeof heights === 'function' ? heights : (i: number) => heights[i];

/**
 * The height to assume for unmeasured rows of each kind: the mean of the measured ones of that
 * kind. `heights` gives the measured height of the row of kind `kinds[i]`, or undefined.
 */
export function estimatedHeights(kinds: readonly RowKind[], heights: RowHeightsAt): Record<RowKind, number> {
  const at = heightAt(heights);
  const sum: Record<RowKind, number> = { title: 0, subtitle: 0, placeholder: 0, item: 0 };
  const count: Record<RowKind, number> = { title: 0, subtitle: 0, placeholder: 0, item: 0 };
  for (let i = 0; i < kinds.length; i++) {
    const height = at(i);
    if (height === undefined) continue;
    sum[kinds[i]] += height;
    count[kinds[i]] += 1;
  }
  const mean = (kind: RowKind) =>
    count[kind] > 0 ? Math.round(sum[kind] / count[kind]) : DEFAULT_HEIGHTS[kind];
  return {
    title: mean('title'),
    subtitle: mean('subtitle'),
    placeholder: mean('placeholder'),
    item: mean('item'),
  };
}

/** Room for the offsets and heights of the rows, kept from one placing to the next. */
export interface RowBuffers {
  ys: Float64Array;
  hs: Float64Array;
}

/** `buffers` when they hold `n` rows, else new ones with room to grow. */
export function rowBuffers(buffers: RowBuffers | undefined, n: number): RowBuffers {
  if (buffers && buffers.ys.length >= n) return buffers;
  const size = Math.max(n, 2 * (buffers?.ys.length ?? 0), 64);
  return { ys: new Float64Array(size), hs: new Float64Array(size) };
}

/**
 * Vertical positions and heights of the rows, stacked from their measured heights, or the
 * estimate of their kind where a row has not been measured yet; and the container height. A
 * row still leaving keeps its place without taking room: the rows after it close up. Written
 * into `into` when given (a list of thousands placed again in every frame of a scroll would
 * otherwise leave two lists of thousands behind each time); only the first `kinds.length`
 * entries are the rows'.
 */
export function rowPositions(
  kinds: readonly RowKind[],
  heights: RowHeightsAt,
  leaving: readonly boolean[],
  estimates: Readonly<Record<RowKind, number>>,
  into?: RowBuffers,
): { ys: ArrayLike<number>; hs: ArrayLike<number>; total: number } {
  const at = heightAt(heights);
  const ys: number[] | Float64Array = into ? into.ys : new Array<number>(kinds.length);
  const hs: number[] | Float64Array = into ? into.hs : new Array<number>(kinds.length);
  let total = 0;
  for (let i = 0; i < kinds.length; i++) {
    const h = at(i) ?? estimates[kinds[i]];
    ys[i] = total;
    hs[i] = h;
    if (!leaving[i]) total += h;
  }
  return { ys, hs, total };
}

/**
 * The band of the rows that are drawn around a scroll position: a screen above and below the
 * viewport at least. `top` is snapped to half screens, so scrolling redraws the band only every
 * half screen.
 */
export function drawnBand(scrollTop: number, viewport: number): { from: number; to: number } {
  const step = Math.max(1, Math.round(viewport / 2));
  const snapped = Math.floor(Math.max(0, scrollTop) / step) * step;
  return { from: snapped - viewport, to: snapped + step + 2 * viewport };
}

/** Whether a row at `y` of height `h` lies in the band. */
export function inBand(band: { from: number; to: number }, y: number, h: number): boolean {
  return y + h > band.from && y < band.to;
}

/** At most how many rows not drawn yet are drawn in full in one frame; the others wait as placeholders. */
export const MOUNTS_PER_FRAME = 8;

/** The time (ms) a frame may spend drawing rows not drawn yet, at the rows' measured cost. */
const MOUNT_BUDGET_MS = 8;

/** How many rows not drawn yet a frame draws before the cost of a row has been measured. */
export const FIRST_MOUNTS = 3;

/**
 * What drawing the list costs, as measured: `fixed`, a drawing without new rows; `listed`, one
 * without new rows that also took in a change of the list; and `perRow`, each new row beyond
 * that (ms, running means; 0 before the first measurement).
 */
export interface DrawCost {
  fixed: number;
  listed?: number;
  perRow: number;
}

/** The cost after one more drawing that took `ms`, drew `mounted` new rows and took in a change of the list or not. */
export function measuredDrawCost(cost: DrawCost, ms: number, mounted: number, listChanged = false): DrawCost {
  const mean = (old: number, sample: number) => (old > 0 ? old + (sample - old) / 4 : sample);
  if (mounted === 0)
    return listChanged
      ? { ...cost, listed: mean(cost.listed ?? 0, ms) }
      : { ...cost, fixed: mean(cost.fixed, ms) };
  const base = listChanged && (cost.listed ?? 0) > 0 ? cost.listed! : cost.fixed;
  return { ...cost, perRow: mean(cost.perRow, Math.max(0, ms - base) / mounted) };
}

/**
 * The cost after a drawing that drew new rows of `kinds`: the drawing that brings a list's
 * heading row is the list's first, which draws the whole page around the rows too, at a cost no
 * later drawing has, and so teaches nothing of them.
 */
export function learntDrawCost(
  cost: DrawCost,
  ms: number,
  kinds: readonly RowKind[],
  listChanged = false,
): DrawCost {
  return kinds.includes('title') ? cost : measuredDrawCost(cost, ms, kinds.length, listChanged);
}

/**
 * How many new rows the next frame draws: as many as fit into `budgetMs` at the measured cost
 * of a row, at least one and at most `cap`; `FIRST_MOUNTS` (at most `cap`) until a row has been measured.
 */
export function mountBudget(cost: DrawCost, budgetMs = MOUNT_BUDGET_MS, cap = MOUNTS_PER_FRAME): number {
  if (!(cost.perRow > 0)) return Math.min(cap, FIRST_MOUNTS);
  return Math.max(1, Math.min(cap, Math.floor(budgetMs / cost.perRow)));
}

/** The time (ms) a frame may spend drawing rows new in the list in the viewport, which grow in. */
export const ENTER_BUDGET_MS = 24;

/**
 * The keys of the rows of the band to draw in full in this frame: every row drawn in full
 * already, then the `urgent` ones in the viewport (rows new in the list, which grow in there),
 * top first, as many as `budget` or `enterBudget` allow, whichever is more; then, while `budget`
 * lasts, others, those in the viewport first, then the nearest to it. `pending` says how many of
 * the band wait for a later frame.
 */
export function rowsToMount(
  rows: readonly { key: string; y: number; h: number }[],
  view: { top: number; height: number },
  mounted: ReadonlySet<string>,
  budget: number,
  urgent: (key: string) => boolean = () => false,
  enterBudget = 0,
): { keys: Set<string>; pending: number } {
  const keys = new Set<string>();
  const waiting: { key: string; distance: number }[] = [];
  const bottom = view.top + view.height;
  let entering = Math.max(budget, enterBudget);
  let taken = 0;
  for (const { key, y, h } of rows) {
    const distance = y + h <= view.top ? view.top - (y + h) : y >= bottom ? y - bottom : -1;
    if (mounted.has(key)) keys.add(key);
    else if (distance < 0 && urgent(key) && entering > 0) {
      keys.add(key);
      entering -= 1;
      taken += 1;
    } else waiting.push({ key, distance });
  }
  waiting.sort((a, b) => a.distance - b.distance);
  const more = waiting.slice(0, Math.max(0, budget - taken));
  for (const { key } of more) keys.add(key);
  return { keys, pending: waiting.length - more.length };
}

/**
 * The row that the viewport's top edge is on, to hold in place when measured heights replace
 * estimates above it: the first staying row whose bottom is below the edge, in the order
 * given; −1 at the very top, where the list stays at the top.
 */
export function anchorRow(
  rows: readonly { y: number; h: number; leaving?: boolean }[],
  scrollTop: number,
): number {
  if (scrollTop <= 0) return -1;
  return rows.findIndex(({ y, h, leaving }) => !leaving && y + h > scrollTop);
}

/**
 * The holders of the item rows drawn in full: a row keeps its holder while it stays drawn, and a
 * row drawn anew takes a holder that a row no longer drawn gave up, so that scrolling draws rows
 * into holders already there instead of making new ones. `last` maps the rows drawn last to
 * their holders; the answer does the same for `drawn`. New holders are named `prefix~n`.
 */
export function rowSlots(
  last: ReadonlyMap<string, string>,
  drawn: readonly string[],
  prefix: string,
): Map<string, string> {
  const next = new Map<string, string>();
  const wanted = new Set(drawn);
  const taken = new Set<string>();
  const free: string[] = [];
  for (const [key, slot] of last) {
    if (wanted.has(key)) {
      next.set(key, slot);
      taken.add(slot);
    } else free.push(slot);
  }
  let n = 0;
  for (const key of drawn) {
    if (next.has(key)) continue;
    let slot = free.shift();
    if (slot === undefined) {
      while (taken.has(`${prefix}~${n}`)) n += 1;
      slot = `${prefix}~${n}`;
    }
    taken.add(slot);
    next.set(key, slot);
  }
  return next;
}

/** The key of an animated row: unique within a list, new for every list. */
export function rowKey(blockId: string, row: ChecklistRow): string {
  const own =
    'id' in row && row.id ? row.id : 'text' in row && row.text ? row.text : 'type' in row ? row.type : '';
  return `${blockId}-${own}`;
}

/** The moment-check counter: ticked items over the items that count, both of the current list only. */
export function momentCounter(
  moment: MomentCheck | undefined,
  itemIds: readonly string[] | undefined,
): string {
  const ids = itemIds ?? [];
  let checked = 0;
  let excluded = 0;
  for (const id of ids) {
    if (moment?.checked?.has(id)) checked++;
    if (moment?.excluded?.has(id)) excluded++;
  }
  return `${checked}/${ids.length - excluded}`;
}

/** The synchronisation state of an item as the detail shows it, or nothing. */
export function syncStatusText(actions: readonly (Action | undefined)[]): string | undefined {
  const present = actions.filter((action): action is Action => !!action);
  if (present.some((action) => action.status === SyncStatus.SYNCING)) return 'Syncing';
  const pending = present.filter(
    (action) => action.status === SyncStatus.QUEUED || action.status === SyncStatus.SYNC_FAILED,
  ).length;
  if (pending > 0) return `Need sync(${pending})`;
  const conflicts = present.filter((action) => action.status === SyncStatus.CONFLICTD).length;
  const errors = present.filter((action) => action.status === SyncStatus.SYNC_ERROR).length;
  const parts: string[] = [];
  if (conflicts > 0) parts.push(`${conflicts} sync confliced`);
  if (errors > 0) parts.push(`${errors} sync error`);
  return parts.length > 0 ? parts.join(', ') : undefined;
}

/**
 * The Enter rule of quick add: the Enter key (not the keypad's), and not the Enter that
 * confirms an input-method composition. Chromium marks that key event as composing; WebKit
 * sends it after the composition ended, but with the key code 229 of a composition key.
 */
export function enterAdds(event: { code: string; isComposing?: boolean; keyCode?: number }): boolean {
  return event.code === 'Enter' && event.isComposing !== true && event.keyCode !== 229;
}

/** Where the page goes after disconnecting the list that stood at `index` (−1: not listed). */
export function pathAfterDisconnect(index: number, remaining: readonly string[]): string {
  if (remaining.length === 0) return '/';
  const next = index >= 0 && index < remaining.length ? remaining[index] : remaining[remaining.length - 1];
  return `/connected/${next}`;
}
