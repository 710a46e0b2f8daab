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

/**
 * Vertical positions of the rows from their measured heights, and the container height. A row
 * still leaving keeps its place without taking room: the rows after it close up.
 */
export function rowPositions(rows: readonly { height: number; leaving?: boolean }[]): { ys: number[]; total: number } {
  const ys: number[] = [];
  let total = 0;
  let index = 0;
  for (const { height, leaving } of rows) {
    if (height > 0) {
      ys.push(total);
      if (!leaving) total += height;
    } else {
      ys.push(index * ROW_PITCH + 100);
    }
    if (!leaving) index++;
  }
  return { ys, total };
}

/** The key of an animated row: unique within a list, new for every list. */
export function rowKey(blockId: string, row: ChecklistRow): string {
  const own = 'id' in row && row.id ? row.id : 'text' in row && row.text ? row.text : 'type' in row ? row.type : '';
  return `${blockId}-${own}`;
}

/** The moment-check counter: ticked items over the items that count, both of the current list only. */
export function momentCounter(moment: MomentCheck | undefined, itemIds: readonly string[] | undefined): string {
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
