import { useEffect, useRef } from 'react';
import { useLocation } from 'react-router-dom';
import { appStateStore } from '../../foundation/appStateStore';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { connectedBlockStore } from '../connectedBlockStore';

/** History entry key → the list page's last scroll position there; lives as long as the page. */
export const scrollMemory = new Map<string, number>();

/**
 * Remembers the list as the last one viewed (only one that exists) and scrolls `scrollRef` to
 * where this history entry was left; `restored` turns true once it is there. Leaving the list
 * closes the detail.
 */
export function useScrollRestore(blockId: string, exists: boolean) {
  const location = useLocation();
  const entryKey = useRef(location.key);
  entryKey.current = location.key;
  const scrollRef = useRef<HTMLElement | null>(null);
  const restored = useRef(false);
  useEffect(() => {
    if (exists) connectedBlockStore.getState().setLastViewBLockId(blockId);
  }, [blockId, exists]);
  useEffect(() => {
    restored.current = false;
    const target = scrollMemory.get(entryKey.current) ?? 0;
    let frames = 0;
    let frame = requestAnimationFrame(function restore() {
      const element = scrollRef.current;
      if (element) element.scrollTop = target;
      // The rows are measured in the first frames; wait until the list is tall enough.
      if ((!element || Math.abs(element.scrollTop - target) > 1) && ++frames < 60) {
        frame = requestAnimationFrame(restore);
        return;
      }
      restored.current = true;
    });
    return () => {
      cancelAnimationFrame(frame);
      layoutStore.getState().set({ detailOpened: false });
      appStateStore.getState().set({ currentPageId: undefined });
    };
  }, [blockId]);
  return { entryKey, scrollRef, restored };
}
