import { useEffect, useLayoutEffect, useReducer, useRef, type MutableRefObject } from 'react';
import { markOnce } from '../../foundation/markOnce';
import {
  type DrawCost,
  ENTER_BUDGET_MS,
  inBand,
  learntDrawCost,
  mountBudget,
  rowKind,
  type RowKind,
  rowsToMount,
} from '../listPageModel';
import type { DrawnRow, RowEntry } from './useLeavingRows';
import type { useRowLayout } from './useRowLayout';
import type { useViewport } from './useViewport';

/**
 * The rows of the band, which of them are drawn in full in this drawing, whether the list moved
 * since the last drawing and which rows are new in it. After each drawing it holds the scroll
 * position at the anchor row, learns the drawing's cost, ends the exits of rows not drawn and
 * asks for the next frame while rows wait.
 */
export function useDrawnRows(
  { all, listed, onLeft, rows, layout }: ReturnType<typeof useRowLayout>,
  { view, band, anchor, setAnchor, placedRef }: ReturnType<typeof useViewport>,
  scrollRef: MutableRefObject<HTMLElement | null>,
  drawStart: MutableRefObject<number>,
) {
  // The rows a change of the list moves glide to their places; the keys of the list drawn last
  // tell the rows new in the list, which grow in, from the rows drawn as they scroll near.
  const drawnList = useRef<RowEntry[]>();
  const mounted = useRef<ReadonlySet<string>>(new Set());
  const [, drawMore] = useReducer((n: number) => n + 1, 0);
  const moving = drawnList.current !== undefined && drawnList.current !== all;
  const known = useRef<ReadonlySet<string>>(new Set<string>());
  // Rows new in the list in the viewport that wait for a frame to grow in: till then they take
  // their place unseen, as a row that grows in starts.
  const entering = useRef(new Set<string>());
  const isNew = (key: string) => !known.current.has(key) || entering.current.has(key);

  const placed: DrawnRow[] = [];
  all.forEach(({ key, row, leaving }, i) => {
    const y = layout.ys[i];
    const h = layout.hs[i];
    if (inBand(band, y, h)) placed.push({ key, row, leaving, y, h, i });
  });
  // A frame draws only as many rows in full as fit its time budget at their measured cost (the
  // rows new in the list in view, which grow in, first and by a budget of their own); the others
  // of the band hold their places until the next frames draw them, nearest the viewport first.
  const drawCost = useRef<DrawCost>({ fixed: 0, perRow: 0 });
  const mounting = rowsToMount(
    placed,
    view.current,
    mounted.current,
    mountBudget(drawCost.current),
    isNew,
    mountBudget(drawCost.current, ENTER_BUDGET_MS),
  );

  // After each drawing: rows above the viewport's top edge that measured other than their
  // estimate must not move what the user sees, so the scroll position follows the row at that
  // edge (not when the list itself changed: then rows glide). The list drawn is known from now
  // on; rows leaving outside the band, or not drawn in full, need no exit.
  useLayoutEffect(() => {
    const element = scrollRef.current;
    const held = anchor.current;
    const at = held && !moving ? all.findIndex(({ key }) => key === held.key) : -1;
    const now = at >= 0 ? layout.ys[at] : undefined;
    if (element && held && now !== undefined && now !== held.y) {
      element.scrollTop += now - held.y;
      view.current = { ...view.current, top: element.scrollTop };
    }
    placedRef.current = { placed };
    // A drawing that took in a change of the list does more than draw rows: its cost without
    // new rows is learnt apart. While a fetch goes on, most drawings are such.
    const drawn: RowKind[] = [];
    for (const { key, row } of placed)
      if (mounting.keys.has(key) && !mounted.current.has(key)) drawn.push(rowKind(row));
    if (drawn.includes('item')) markOnce('list: item rows drawn');
    drawCost.current = learntDrawCost(
      drawCost.current,
      performance.now() - drawStart.current,
      drawn,
      drawnList.current !== all,
    );
    mounted.current = mounting.keys;
    setAnchor();
    for (const key of mounting.keys) entering.current.delete(key);
    if (drawnList.current !== all) {
      const { top, height } = view.current;
      for (const { key, leaving, y, h } of placed) {
        if (!leaving && !known.current.has(key) && !mounting.keys.has(key) && y + h > top && y < top + height)
          entering.current.add(key);
      }
      for (const key of entering.current) if (!listed.has(key)) entering.current.delete(key);
      known.current = listed;
      drawnList.current = all;
    }
    if (rows.anyLeaving) {
      all.forEach(({ key, leaving }, i) => {
        if (leaving && !(inBand(band, layout.ys[i], layout.hs[i]) && mounting.keys.has(key))) onLeft(key);
      });
    }
  });

  const pending = mounting.pending > 0;
  useEffect(() => {
    if (!pending) return undefined;
    const frame = requestAnimationFrame(drawMore);
    return () => cancelAnimationFrame(frame);
  });
  return { placed, mounting, moving, isNew };
}
