import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { useScrollPosition } from '../../ui/ScrollArea';
import { anchorRow, drawnBand } from '../listPageModel';
import { scrollStore } from '../scrollStore';
import { scrollMemory } from './useScrollRestore';
import type { DrawnRow } from './useLeavingRows';

/**
 * Where the list's viewport is: its scroll element (`attachScroll`), the last reported top and
 * height, the band of rows to draw around it, and the row at its top edge that holds the scroll
 * position when rows above it change height (`anchor`, from the rows last placed in `placedRef`).
 */
export function useViewport(
  blockId: string,
  {
    entryKey,
    scrollRef,
    restored,
  }: {
    entryKey: MutableRefObject<string>;
    scrollRef: MutableRefObject<HTMLElement | null>;
    restored: MutableRefObject<boolean>;
  },
) {
  // The scroll listener is renewed with the scroll element, which exists only while the list does.
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  // Where the viewport is, as last reported: read while drawing, so no layout is forced.
  const view = useRef({ top: 0, height: window.innerHeight });
  // Only the rows in a band around the viewport are drawn; it moves every half screen.
  const [band, setBand] = useState(() => drawnBand(0, window.innerHeight));
  const moveBand = useCallback(() => {
    const next = drawnBand(view.current.top, view.current.height);
    setBand((current) => (current.from === next.from && current.to === next.to ? current : next));
  }, []);
  const placedRef = useRef<{ placed: DrawnRow[] }>();
  const anchor = useRef<{ key: string; y: number }>();
  const setAnchor = useCallback(() => {
    const layout = placedRef.current;
    const i = layout ? anchorRow(layout.placed, view.current.top) : -1;
    anchor.current = layout && i >= 0 ? { key: layout.placed[i].key, y: layout.placed[i].y } : undefined;
  }, []);
  const [scrollElementRef] = useScrollPosition<HTMLDivElement>(
    ({ scrollTop, offsetHeight }) => {
      view.current = { top: scrollTop, height: offsetHeight || window.innerHeight };
      if (restored.current) scrollMemory.set(entryKey.current, scrollTop);
      scrollStore.getState().set({ scrollTop });
      setAnchor();
      moveBand();
    },
    [blockId, scrollElement],
  );
  const attachScroll = useCallback(
    (element: HTMLDivElement | null) => {
      scrollRef.current = element;
      (scrollElementRef as { current: HTMLDivElement | null }).current = element;
      setScrollElement(element);
    },
    [scrollElementRef, scrollRef],
  );
  // A taller window needs more rows.
  useEffect(() => {
    if (!scrollElement) return undefined;
    const sizes = new ResizeObserver(([entry]) => {
      const height = Math.round(entry.borderBoxSize?.[0]?.blockSize ?? scrollElement.offsetHeight);
      if (height > 0 && height !== view.current.height) {
        view.current = { ...view.current, height };
        moveBand();
      }
    });
    sizes.observe(scrollElement);
    return () => sizes.disconnect();
  }, [scrollElement, moveBand]);
  return { view, band, anchor, setAnchor, placedRef, attachScroll };
}
