import { useEffect } from 'react';
import { appWindow } from '../../foundation/shell';
import { refreshDatabase } from '../refreshDatabase';

const noop = () => undefined;

/** Refreshes the list at mount, on every change of the network and on every focus of the window. */
export function useFocusRefresh(blockId: string, workspaceId: string | undefined, online: boolean) {
  useEffect(() => {
    const known = !!blockId && !!workspaceId;
    if (known) refreshDatabase(blockId).catch(noop);
    let ended = false;
    let off: (() => Promise<void>) | undefined;
    appWindow
      .onFocusChanged((focused) => {
        if (focused && known) refreshDatabase(blockId).catch(noop);
      })
      .then((unlisten) => {
        if (ended) void unlisten().catch(noop);
        else off = unlisten;
      })
      .catch(noop);
    return () => {
      ended = true;
      void off?.().catch(noop);
    };
  }, [blockId, workspaceId, online]);
}
