// An item's row on the list page: a tick shows at once, an item opens in the detail.
import { memo, useCallback, useEffect, useState } from 'react';
import { appStateStore } from '../../foundation/appStateStore';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { recentRemoteIds } from '../../sync/localStores';
import { appMessage } from '../../ui/AppShell';
import { afterPaint } from '../../ui/usePaintedOnce';
import { ItemRow, type ItemRowProps } from '../ItemRow';
import { ROW_PITCH } from '../listPageModel';
import { useCheckToggle } from '../useCheckToggle';

interface LazyItemRowProps extends Omit<ItemRowProps, 'onClick' | 'onCheckChange'> {
  workspaceId?: string;
}

export const LazyItemRow = memo(function LazyItemRow({ workspaceId, checked, ...props }: LazyItemRowProps) {
  const itemId = props.data.id;
  // A tick shows in the frame of the click: the row draws the new state at once, and the write
  // with its store updates runs once that frame is painted. The row shows its list's state again
  // as soon as that changes, or when the item did not take the new state. The row may be drawn
  // for another item meanwhile (its holder is handed on as the list scrolls): a tick holds only
  // for the item it was made on.
  const [ticked, setTicked] = useState<{ id: string; to: boolean; from: boolean }>();
  useEffect(() => setTicked(undefined), [checked]);
  const onError = useCallback(
    (text: string) => {
      setTicked((now) => (now?.id === itemId ? undefined : now));
      void appMessage?.error(text);
    },
    [itemId],
  );
  const write = useCheckToggle(workspaceId, props.blockId, itemId, onError);
  const onCheckChange = useCallback(
    (next: boolean) => {
      setTicked({ id: itemId, to: next, from: checked });
      afterPaint(() => {
        void write(next).then((taken) => {
          if (!taken) setTicked((now) => (now?.id === itemId ? undefined : now));
        });
      });
    },
    [checked, itemId, write],
  );
  const onClick = useCallback(() => {
    const pageId = recentRemoteIds.get(itemId) ?? itemId;
    appStateStore.getState().set({ currentPageId: pageId });
    // The row shows itself chosen in the frame of the click; the detail opens once that frame is
    // painted, unless another choice came meanwhile.
    afterPaint(() => {
      if (appStateStore.getState().currentPageId === pageId)
        layoutStore.getState().set({ detailOpened: true });
    });
  }, [itemId]);
  const shown = ticked && ticked.id === itemId && ticked.from === checked ? ticked.to : checked;
  return (
    <div className="lazy-item-row" style={{ minHeight: ROW_PITCH, paddingBottom: 2 }}>
      <ItemRow {...props} checked={shown} onClick={onClick} onCheckChange={onCheckChange} />
    </div>
  );
});
