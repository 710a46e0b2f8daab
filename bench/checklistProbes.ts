// What the check-list benchmarks run in the page, in Chromium (bench/checklist.page.ts) and in
// the real shell (bench/checklist-shell.page.ts). Each is sent as its source text, so it uses
// nothing from outside its own body; the first argument is the page shell's bridge (unused).

/** Every item of the list is in the rows the page draws from. */
export const allItemsListed = (_b: unknown, n: number) =>
  Number(document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount ?? 0) >= n;

/**
 * Scrolls the list to its end one screen per frame, as a flung wheel would. Answers when the
 * scrolling started (page clock), the longest gap between two turns of a zero-delay timer (a
 * task that long ran) and between two frames.
 */
export const scrollToEnd = async (_b: unknown) => {
  const scroller = document.querySelector('.connected-page .simplebar-content-wrapper') as HTMLElement;
  const from = performance.now();
  let lag = 0;
  let turn = performance.now();
  let going = true;
  const next = () => {
    const now = performance.now();
    lag = Math.max(lag, now - turn);
    turn = now;
    if (going) setTimeout(next, 0);
  };
  setTimeout(next, 0);
  let gap = 0;
  let last = performance.now();
  let steps = 0;
  while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
    scroller.scrollTop += scroller.clientHeight;
    steps += 1;
    await new Promise((r) => requestAnimationFrame(r));
    const now = performance.now();
    gap = Math.max(gap, now - last);
    last = now;
  }
  // The rows drawn at the end are measured and placed.
  await new Promise((r) => setTimeout(r, 300));
  going = false;
  return { from, lag, gap, steps };
};

/** Ticks (or unticks) a row on screen; answers the time until its new state is painted (ms). */
export const tickOnScreen = async (_b: unknown) => {
  const box = [...document.querySelectorAll('.item-row .ant-checkbox-input')].find((e) => {
    const r = e.getBoundingClientRect();
    return r.top > 60 && r.bottom < innerHeight - 100;
  }) as HTMLInputElement;
  const id = (box.closest('.item-row') as HTMLElement).dataset.itemId;
  const was = !!box.closest('.ant-checkbox-checked');
  const start = performance.now();
  box.click();
  await new Promise<void>((resolve) => {
    const check = () => {
      const now = !!document.querySelector(`.item-row[data-item-id="${id}"] .ant-checkbox-checked`);
      if (now !== was) requestAnimationFrame(() => resolve());
      else requestAnimationFrame(check);
    };
    check();
  });
  return performance.now() - start;
};

/** When the item answer of the list `db` had arrived (page clock), or 0. */
export const itemsAnswered = (_b: unknown, db: string) => {
  const entry = performance
    .getEntriesByType('resource')
    .find((e) => e.name.includes(`/api/connected/notion/${db}/item`)) as PerformanceResourceTiming | undefined;
  return entry ? entry.responseEnd : 0;
};
