import { createElement, Fragment, useEffect, useState, type ReactNode } from 'react';

/** Runs `fn` once the next frame has been painted; answers the cancel. */
export function afterPaint(fn: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => (timer = setTimeout(fn, 0)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * False until the first frame the component is in has been painted: what opens can show a first
 * piece in the frame of the click and the rest in the next one.
 */
export function usePaintedOnce(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    if (painted) return undefined;
    return afterPaint(() => setPainted(true));
  }, [painted]);
  return painted;
}

/**
 * Its children, from the frame after the one it first showed in: a dialog paints its frame first
 * and its content in the next frame. `onShown` is told when the children have come.
 */
export function AfterFirstPaint({ children, onShown }: { children?: ReactNode; onShown?: () => void }) {
  const painted = usePaintedOnce();
  useEffect(() => {
    if (painted) onShown?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [painted]);
  return painted ? createElement(Fragment, null, children) : null;
}
