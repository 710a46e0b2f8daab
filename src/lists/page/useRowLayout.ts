import { useMemo, useRef } from 'react';
import {
  estimatedHeights,
  rowBuffers,
  type RowBuffers,
  rowKey,
  rowKind,
  rowPositions,
} from '../listPageModel';
import type { ChecklistRow } from '../types';
import { useRowHeights } from '../useRowHeights';
import { useLeavingRows } from './useLeavingRows';

/**
 * The rows of the list with those leaving it (`all`), the keys of the rows listed, and where
 * each row goes: its offset and height, measured or estimated (`layout`).
 */
export function useRowLayout(blockId: string, shown: ChecklistRow[]) {
  const { heights, observe } = useRowHeights();
  // Rows stay the same objects while their items do: their keys are made once.
  const keyOf = useMemo(() => {
    const keys = new WeakMap<ChecklistRow, string>();
    return (row: ChecklistRow) => {
      let key = keys.get(row);
      if (key === undefined) {
        key = rowKey(blockId, row);
        keys.set(row, key);
      }
      return key;
    };
  }, [blockId]);
  const { all, keys: listed, onLeft } = useLeavingRows(shown, keyOf);
  // What changes only with the list: each row's kind, index and leaving, the number of items.
  const rows = useMemo(() => {
    const kinds = all.map(({ row }) => rowKind(row));
    const leaving = all.map((entry) => entry.leaving);
    return {
      kinds,
      leaving,
      items: kinds.filter((kind) => kind === 'item').length,
      anyLeaving: leaving.includes(true),
    };
  }, [all]);
  // Placed again with every measurement, so in every frame of a scroll: into the same room.
  const buffers = useRef<RowBuffers>();
  const layout = useMemo(() => {
    const measured = (i: number) => heights.map.get(all[i].key);
    buffers.current = rowBuffers(buffers.current, all.length);
    return rowPositions(
      rows.kinds,
      measured,
      rows.leaving,
      estimatedHeights(rows.kinds, measured),
      buffers.current,
    );
  }, [all, rows, heights]);
  return { all, listed, onLeft, rows, layout, observe };
}
