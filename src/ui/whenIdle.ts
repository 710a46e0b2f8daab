/** Frames in a row that came on time before the page counts as idle. */
const CALM_FRAMES = 6;
/** Frames on time that let the next piece of work follow one that just ran, the page still idle. */
const FOLLOW_FRAMES = 2;
/** The longest gap between two frames that still counts as on time (ms). */
const CALM_GAP = 25;
/** How long after the user's last scroll, click or key the page is still busy with them (ms). */
export const INPUT_QUIET_MS = 500;

// The time of the user's last scroll, wheel, click or key, heard by listeners added on first use.
let lastInput = -Infinity;
let listening = false;
function listen() {
  if (listening) return;
  listening = true;
  const heard = () => (lastInput = performance.now());
  // Scroll events do not bubble: an element's scroll reaches the document in the capture phase.
  for (const type of ['scroll', 'wheel', 'pointerdown', 'click', 'keydown'])
    document.addEventListener(type, heard, { capture: true, passive: true });
}

const busyWithInput = () => performance.now() - lastInput < INPUT_QUIET_MS;

// What waits for an idle turn, first come first served: one each turn, so two pieces of work
// never share one.
const waiting = new Set<() => void>();
let watching = false;

function runFirst() {
  const [first] = waiting;
  waiting.delete(first);
  try {
    first?.();
  } finally {
    watching = false;
    if (waiting.size) watch(true);
  }
}

// `following`: the page was idle a moment ago, when the piece that just ran began.
const watch: (following?: boolean) => void =
  typeof requestIdleCallback === 'function'
    ? () => {
        watching = true;
        requestIdleCallback(
          () => {
            if (busyWithInput() && waiting.size) {
              watching = false;
              watch();
            } else runFirst();
          },
          { timeout: 2000 },
        );
      }
    : (following = false) => {
        // Where the web view has no idle callbacks, the page counts as idle once several frames in
        // a row came on time: nothing long ran between them (a list being fetched and drawn, say).
        watching = true;
        let needed = following ? FOLLOW_FRAMES : CALM_FRAMES;
        let calm = 0;
        let last = performance.now();
        requestAnimationFrame(function look(now) {
          if (!waiting.size) {
            watching = false;
            return;
          }
          if (now - last <= CALM_GAP && !busyWithInput()) calm += 1;
          else {
            // The idle stretch is over: a new one must begin.
            calm = 0;
            needed = CALM_FRAMES;
          }
          last = now;
          if (calm < needed) requestAnimationFrame(look);
          else setTimeout(runFirst, 0);
        });
      };

/**
 * Runs `fn` in one of the page's next idle turns, after what already waits for one; answers the
 * cancel. The page is not idle while the user scrolls, clicks or types, nor a little after: a
 * frame on time then is one the user watches.
 */
export function whenIdle(fn: () => void): () => void {
  listen();
  // Each call waits on its own, even for the same function.
  const job = () => fn();
  waiting.add(job);
  if (!watching) watch();
  return () => waiting.delete(job);
}
