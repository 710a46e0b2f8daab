import { useEffect, useState } from 'react';

export type RowHeights = Readonly<Record<string, number>>;

const ROW_SELECTOR = '.js-animated > *';

function sameHeights(a: RowHeights, b: RowHeights): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => a[key] === b[key]);
}

/**
 * The measured height of every animated row inside the scroll element, by the row's key (the
 * `data-row-key` of its wrapper). Heights come from size observations, so nothing forces a
 * layout; a change of any height renders again, an equal measurement does not.
 */
export function useRowHeights(root: HTMLElement | null): RowHeights {
  const [heights, setHeights] = useState<RowHeights>({});
  useEffect(() => {
    if (!root) return undefined;
    const known = new Map<Element, { key: string; height: number }>();
    let frame = 0;

    const publish = () => {
      frame = 0;
      const next: Record<string, number> = {};
      for (const { key, height } of known.values()) next[key] = height;
      setHeights((current) => (sameHeights(current, next) ? current : next));
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(publish);
    };

    const sizes = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const record = known.get(entry.target);
        if (!record) continue;
        // The border box is the element's client height plus its border, and rows have none.
        const box = entry.borderBoxSize?.[0];
        record.height = Math.round(box ? box.blockSize : (entry.target as HTMLElement).clientHeight);
      }
      schedule();
    });

    const watch = (element: Element) => {
      if (known.has(element)) return;
      const key = (element.parentElement as HTMLElement | null)?.dataset.rowKey;
      if (key === undefined) return;
      known.set(element, { key, height: 0 });
      sizes.observe(element);
    };
    const sweep = () => {
      for (const element of known.keys()) {
        if (!element.isConnected) {
          known.delete(element);
          sizes.unobserve(element);
        }
      }
      root.querySelectorAll(ROW_SELECTOR).forEach(watch);
      schedule();
    };

    // Only rows coming and going matter, not changes inside a row.
    const rows = new MutationObserver((mutations) => {
      const moved = mutations.some((mutation) => {
        const target = mutation.target as Element;
        return !target.closest?.('.js-animated') || target.classList?.contains('js-animated');
      });
      if (moved) sweep();
    });
    rows.observe(root, { childList: true, subtree: true });
    sweep();
    return () => {
      rows.disconnect();
      sizes.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [root]);
  return heights;
}
