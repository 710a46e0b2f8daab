import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

/** Measured row heights by row key, and a number that changes whenever one of them does. */
interface RowHeights {
  map: ReadonlyMap<string, number>;
  version: number;
}

// The last measured height of every row drawn since the page loaded: a row drawn again (scrolled
// back to, or on coming back to its list) takes the height it had, so the rows keep their places.
const remembered = new Map<string, number>();

/**
 * The measured heights of the drawn rows, by row key, with `observe` to hand the element drawn
 * for a row to the hook (it answers the function that stops watching it). Heights come from
 * size observations, so nothing forces a layout; a changed height draws again, an equal
 * measurement does not.
 */
export function useRowHeights(): {
  heights: RowHeights;
  observe: (key: string, element: Element | null) => () => void;
} {
  // The map is the page's memory itself (a list of thousands would copy thousands of heights
  // with every measurement); the version says it changed.
  const [version, setVersion] = useState(0);
  const keys = useRef(new Map<Element, string>());
  const sizes = useRef<ResizeObserver>();

  useEffect(
    () => () => {
      sizes.current?.disconnect();
      sizes.current = undefined;
      keys.current.clear();
    },
    [],
  );

  const observe = useCallback((key: string, element: Element | null) => {
    if (!element) return () => undefined;
    sizes.current ??= new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const rowKey = keys.current.get(entry.target);
        if (rowKey === undefined) continue;
        // The border box is the element's client height plus its border, and rows have none.
        const box = entry.borderBoxSize?.[0];
        const height = Math.round(box ? box.blockSize : (entry.target as HTMLElement).clientHeight);
        if (remembered.get(rowKey) === height) continue;
        remembered.set(rowKey, height);
        changed = true;
      }
      if (changed) setVersion((n) => n + 1);
    });
    const observer = sizes.current;
    keys.current.set(element, key);
    observer.observe(element);
    return () => {
      keys.current.delete(element);
      observer.unobserve(element);
    };
  }, []);

  const heights = useMemo(() => ({ map: remembered, version }), [version]);
  return { heights, observe };
}
