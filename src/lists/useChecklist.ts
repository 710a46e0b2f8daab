import { useEffect, useState } from 'react';
import { notionStore } from '../notion/notionStore';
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

/**
 * The rows of a list page as it draws them: those of the moment at mount, then those of the
 * stores in the animation frame after one of the five inputs changed. The page
 * does not draw again for each change: a frame takes in every change made since the last one,
 * and the rows are derived once for it.
 */
export function useChecklistByFrame(blockId: string): Checklist {
  const [derive] = useState(checklistDeriver);
  const at = (id: string) => {
    const inputs = inputsOf(id);
    return { inputs: inputs as Inputs, blockId: id, checklist: derive(...inputs) };
  };
  const [shown, setShown] = useState(() => at(blockId));
  // Another list is drawn at once, never with the rows of the last one.
  let current = shown;
  if (shown.blockId !== blockId) {
    current = at(blockId);
    setShown(current);
  }
  useEffect(() => {
    let frame = 0;
    let last = current;
    const take = () => {
      frame = 0;
      const inputs = inputsOf(blockId);
      if (last.blockId === blockId && sameInputs(inputs, last.inputs)) return;
      last = { inputs, blockId, checklist: derive(...inputs) };
      setShown(last);
    };
    const changed = () => {
      if (frame === 0 && (last.blockId !== blockId || !sameInputs(inputsOf(blockId), last.inputs)))
        frame = requestAnimationFrame(take);
    };
    changed();
    const off = [connectedBlockStore.subscribe(changed), notionStore.subscribe(changed)];
    return () => {
      for (const stop of off) stop();
      if (frame) cancelAnimationFrame(frame);
    };
    // `current` is read once, as what the frames go on from.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [blockId, derive]);
  return current.checklist;
}
