import { useLayoutEffect, useRef } from 'react';
import { rowSlots } from '../listPageModel';
import type { DrawnRow } from './useLeavingRows';

/**
 * The holder each item row drawn in full is drawn in (its React key), from the holders of the
 * last drawing committed: scrolling hands the holders of rows gone from the band to the rows
 * that came into it. Other rows keep their own keys, and another list starts with new holders.
 */
export function useRowSlots(
  blockId: string,
  placed: readonly DrawnRow[],
  drawn: ReadonlySet<string>,
  kinds: readonly string[],
): ReadonlyMap<string, string> {
  const last = useRef<{ blockId: string; slots: ReadonlyMap<string, string> }>();
  const items: string[] = [];
  for (const { key, i } of placed) if (kinds[i] === 'item' && drawn.has(key)) items.push(key);
  const from = last.current?.blockId === blockId ? last.current.slots : new Map<string, string>();
  const slots = rowSlots(from, items, `item-holder-${blockId}`);
  useLayoutEffect(() => {
    last.current = { blockId, slots };
  });
  return slots;
}
