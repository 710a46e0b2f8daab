import { useEffect, useState, type RefObject } from 'react';

// One observer for every row holder of the page: a list of thousands of rows would otherwise
// make as many observers.
const waiting = new WeakMap<Element, () => void>();
let observer: IntersectionObserver | undefined;

function shared(): IntersectionObserver {
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        waiting.get(entry.target)?.();
      }
    },
    { threshold: 0 },
  );
  return observer;
}

/** True from the first time the element intersects the viewport on, for good. */
export function useSeen(ref: RefObject<Element | null>): boolean {
  const [seen, setSeen] = useState(false);
  useEffect(() => {
    const element = ref.current;
    if (seen || !element) return undefined;
    const io = shared();
    waiting.set(element, () => {
      waiting.delete(element);
      io.unobserve(element);
      setSeen(true);
    });
    io.observe(element);
    return () => {
      waiting.delete(element);
      io.unobserve(element);
    };
  }, [ref, seen]);
  return seen;
}
