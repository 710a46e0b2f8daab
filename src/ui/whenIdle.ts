/** Runs `fn` in the page's next idle turn (a timer where the web view has none); answers the cancel. */
export const whenIdle: (fn: () => void) => () => void =
  typeof requestIdleCallback === 'function'
    ? (fn) => {
        const id = requestIdleCallback(fn, { timeout: 2000 });
        return () => cancelIdleCallback(id);
      }
    : (fn) => {
        const id = setTimeout(fn, 50);
        return () => clearTimeout(id);
      };
