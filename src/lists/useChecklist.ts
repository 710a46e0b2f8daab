import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { grewFrom } from '../foundation/lastList';
import { notionStore } from '../notion/notionStore';
import { itemsStreaming, watchItemStreams } from '../sync/itemStreams';
import { connectedBlockStore } from './connectedBlockStore';
import { checklistDeriver, type Checklist } from './grouping';

const noFields: Record<string, string> = {};

type Inputs = readonly [unknown, unknown, unknown, unknown, unknown];

function inputsOf(blockId: string) {
  const { blockMap } = connectedBlockStore.getState();
  const notion = notionStore.getState();
  return [
    blockMap[blockId],
    notion.databaseInfoMap[blockId],
    notion.databaseItemIdListMap[blockId],
    notion.databaseFieldIdToFieldKeyMap[blockId] ?? noFields,
    notion.databaseItemMap,
  ] as const;
}

const sameInputs = (a: Inputs, b: Inputs) => a.every((input, i) => input === b[i]);

/** Whether `b` only adds items at the end of `a`'s list, which already had some. */
function itemsAdded(a: Inputs, b: Inputs): boolean {
  const [ids, nextIds] = [a[2], b[2]];
  return (
    a[0] === b[0] &&
    a[1] === b[1] &&
    a[3] === b[3] &&
    Array.isArray(ids) &&
    ids.length > 0 &&
    Array.isArray(nextIds) &&
    grewFrom(ids, nextIds) &&
    grewFrom(a[4] as object, b[4] as object)
  );
}

/**
 * While a list streams in, a drawing that would only add items at its end waits until the last
 * drawing is this many times its own time old (and at least `STREAM_DRAW_MS`, at most
 * `STREAM_DRAW_MAX_MS`): the drawing then takes a small share of the page's time, whatever the
 * list's length, and the list still grows on screen every second.
 */
const STREAM_DRAW_FACTOR = 5;
const STREAM_DRAW_MS = 150;
const STREAM_DRAW_MAX_MS = 1000;

/**
 * The rows of a list page as it draws them: those of the moment at mount, then those of the
 * stores in the animation frame after one of the five inputs changed. The page
 * does not draw again for each change: a frame takes in every change made since the last one,
 * and the rows are derived once for it. While the list's items stream in, the pages that only
 * add items are drawn together, a few times a second; any other change, and the stream's end,
 * draw in the next frame.
 */
export function useChecklistByFrame(blockId: string): Checklist {
  const [derive] = useState(checklistDeriver);
  const at = (id: string) => {
    const inputs = inputsOf(id);
    return { inputs: inputs as Inputs, blockId: id, checklist: derive(...inputs) };
  };
  const [shown, setShown] = useState(() => at(blockId));
  // When the drawing under way began, and when a drawing of added items may come next.
  const drawing = useRef<{ began?: number; next: number }>({ next: 0 });
  // Another list is drawn at once, never with the rows of the last one.
  let current = shown;
  if (shown.blockId !== blockId) {
    current = at(blockId);
    setShown(current);
  }
  useLayoutEffect(() => {
    const d = drawing.current;
    if (d.began === undefined) return;
    const now = performance.now();
    d.next =
      now + Math.min(STREAM_DRAW_MAX_MS, Math.max(STREAM_DRAW_MS, STREAM_DRAW_FACTOR * (now - d.began)));
    d.began = undefined;
  }, [current]);
  useEffect(() => {
    let frame = 0;
    let wait: ReturnType<typeof setTimeout> | undefined;
    let last = current;
    const take = () => {
      frame = 0;
      const inputs = inputsOf(blockId);
      if (last.blockId === blockId && sameInputs(inputs, last.inputs)) return;
      const now = performance.now();
      if (now < drawing.current.next && itemsStreaming(blockId) && itemsAdded(last.inputs, inputs)) {
        wait = setTimeout(() => {
          wait = undefined;
          frame = requestAnimationFrame(take);
        }, drawing.current.next - now);
        return;
      }
      drawing.current.began = now;
      last = { inputs, blockId, checklist: derive(...inputs) };
      setShown(last);
    };
    const changed = () => {
      if (frame === 0 && !wait && (last.blockId !== blockId || !sameInputs(inputsOf(blockId), last.inputs)))
        frame = requestAnimationFrame(take);
    };
    // A change that is more than items added draws in the next frame, as does the stream's end.
    const urgent = () => {
      clearTimeout(wait);
      wait = undefined;
      changed();
    };
    const onNotion = () => {
      if (wait && !itemsAdded(last.inputs, inputsOf(blockId))) urgent();
      else changed();
    };
    changed();
    const off = [
      connectedBlockStore.subscribe(urgent),
      notionStore.subscribe(onNotion),
      watchItemStreams((id) => id === blockId && urgent()),
    ];
    return () => {
      for (const stop of off) stop();
      if (frame) cancelAnimationFrame(frame);
      clearTimeout(wait);
    };
    // `current` is read once, as what the frames go on from.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [blockId, derive]);
  return current.checklist;
}
