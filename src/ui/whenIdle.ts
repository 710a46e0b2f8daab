/** Frames in a row that came on time before the page counts as idle. */
const CALM_FRAMES = 6;
/** The longest gap between two frames that still counts as on time (ms). */
const CALM_GAP = 25;

/**
 * Runs `fn` in the page's next idle turn; answers the cancel. Where the web view has no idle
 * callbacks, the page counts as idle once several frames in a row came on time: nothing long ran
 * between them (a list being fetched and drawn, say).
 */
export const whenIdle: (fn: () => void) => () => void =
  typeof requestIdleCallback === 'function'
    ? (fn) => {
        const id = requestIdleCallback(fn, { timeout: 2000 });
        return () => cancelIdleCallback(id);
      }
    : (fn) => {
        let calm = 0;
        let last = performance.now();
        let timer: ReturnType<typeof setTimeout> | undefined;
        let frame = requestAnimationFrame(function look(now) {
          calm = now - last <= CALM_GAP ? calm + 1 : 0;
          last = now;
          if (calm < CALM_FRAMES) frame = requestAnimationFrame(look);
          else timer = setTimeout(fn, 0);
        });
        return () => {
          cancelAnimationFrame(frame);
          clearTimeout(timer);
        };
      };
