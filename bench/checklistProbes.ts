// What the check-list benchmarks run in the page, in Chromium (bench/checklist.page.ts) and in
// the real shell (bench/checklist-shell.page.ts). Each is sent as its source text, so it uses
// nothing from outside its own body; the first argument is the page shell's bridge (unused).

/** Every item of the list is in the rows the page draws from. */
export const allItemsListed = (_b: unknown, n: number) =>
  Number(document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount ?? 0) >= n;

/**
 * Scrolls the list to its end one screen per frame, as a flung wheel would. Answers when the
 * scrolling started (page clock), the longest gap between two turns of a zero-delay timer (a
 * task that long ran) with when it began (ms after the start), the longest few such gaps
 * (`tasks`, longest first), the longest between two frames, and how long it all took (`total`).
 */
export const scrollToEnd = async (_b: unknown) => {
  const scroller = document.querySelector('.connected-page .simplebar-content-wrapper') as HTMLElement;
  const from = performance.now();
  let lag = 0;
  let lagAt = 0;
  const tasks: { at: number; ms: number }[] = [];
  let turn = performance.now();
  let going = true;
  const next = () => {
    const now = performance.now();
    if (now - turn > lag) {
      lag = now - turn;
      lagAt = turn - from;
    }
    if (tasks.length < 8 || now - turn > tasks[tasks.length - 1].ms) {
      tasks.push({ at: turn - from, ms: now - turn });
      tasks.sort((a, b) => b.ms - a.ms);
      tasks.length = Math.min(tasks.length, 8);
    }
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
  return { from, total: performance.now() - from, lag, lagAt, tasks, gap, steps };
};

/** The id of an item whose tick box is on screen, once the rows in view are drawn. */
export const tickBoxOnScreen = async (_b: unknown) => {
  // The rows in view may still be drawing in the frames after a scroll.
  const onScreen = () =>
    [...document.querySelectorAll('.item-row .ant-checkbox-input')].find((e) => {
      const r = e.getBoundingClientRect();
      return r.top > 60 && r.bottom < innerHeight - 100;
    }) as HTMLInputElement | undefined;
  let box = onScreen();
  for (let frames = 0; !box && frames < 600; frames++) {
    // At the end of the list only its last rows show under the header: half a screen up.
    if (frames === 30)
      (document.querySelector('.connected-page .simplebar-content-wrapper') as HTMLElement).scrollTop -=
        innerHeight / 2;
    await new Promise((r) => requestAnimationFrame(r));
    box = onScreen();
  }
  if (!box) throw new Error('no tick box on screen');
  return (box.closest('.item-row') as HTMLElement).dataset.itemId as string;
};

/** Ticks (or unticks) the item `id` (from `tickBoxOnScreen`); answers the time until its new state is painted (ms). */
export const tickOnScreen = async (_b: unknown, id: string) => {
  // The rows in view may be drawn again since the box was found (the frames after a scroll).
  const find = () =>
    document.querySelector(`.item-row[data-item-id="${id}"] .ant-checkbox-input`) as HTMLInputElement | null;
  let box = find();
  for (let frames = 0; !box && frames < 600; frames++) {
    await new Promise((r) => requestAnimationFrame(r));
    box = find();
  }
  if (!box) throw new Error(`the row of ${id} is no longer drawn`);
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
    .find((e) => e.name.includes(`/api/connected/notion/${db}/item`)) as
    PerformanceResourceTiming | undefined;
  return entry ? entry.responseEnd : 0;
};

/**
 * Diagnostic: scrolls to the end one screen per frame as `scrollToEnd` does and splits each
 * frame: `wait`, from the frame before to the frame the scroll is handled in (painting what the
 * frame before changed, and whatever else ran in between); `script`, the work the scroll set off
 * before the next task (React's render and commit run in the task its scroll listener queued);
 * `layout`, style and layout of what that changed, forced by a measurement; `rest`, the remainder
 * until the next frame. Answers the frame with the longest total and the longest of each part.
 * Forcing the layout moves it, so these figures are for finding the cost, not the benchmark's.
 */
export const scrollFrames = async (_b: unknown) => {
  const scroller = document.querySelector('.connected-page .simplebar-content-wrapper') as HTMLElement;
  const frame = () => new Promise<number>((r) => requestAnimationFrame(() => r(performance.now())));
  const task = () =>
    new Promise<number>((r) => {
      const c = new MessageChannel();
      c.port1.onmessage = () => r(performance.now());
      c.port2.postMessage(0);
    });
  type Split = { total: number; wait: number; script: number; layout: number; rest: number; rows: number };
  const frames: Split[] = [];
  let start = await frame();
  while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
    scroller.scrollTop += scroller.clientHeight;
    const drawn = await frame();
    const scripted = await task();
    void scroller.scrollHeight;
    (scroller.querySelector('.js-animated:last-of-type') ?? scroller).getBoundingClientRect();
    const laidOut = performance.now();
    const next = await frame();
    frames.push({
      total: next - start,
      wait: drawn - start,
      script: scripted - drawn,
      layout: laidOut - scripted,
      rest: next - laidOut,
      rows: document.querySelectorAll('.item-row').length,
    });
    start = next;
  }
  const worst = (key: keyof Split) => frames.reduce((a, b) => (b[key] > a[key] ? b : a), frames[0]);
  const median = (key: keyof Split) => frames.map((f) => f[key]).sort((a, b) => a - b)[frames.length >> 1];
  return {
    frames: frames.length,
    total: worst('total'),
    wait: worst('wait'),
    script: worst('script'),
    layout: worst('layout'),
    rest: worst('rest'),
    medians: {
      total: median('total'),
      wait: median('wait'),
      script: median('script'),
      layout: median('layout'),
      rest: median('rest'),
    },
  };
};

/** What `bareScroll` takes away from its copy of the list to see what its frames cost. */
export type BareVariant = 'as drawn' | 'no backdrop filter' | 'no header' | 'short body' | 'plain rows';

/**
 * Diagnostic floor: the list's drawn rows as they are, copied into a page of their own that no
 * script touches, scrolled back and forth a screen per frame over them: the time a frame takes
 * to style, lay out and paint that much content without any of the page's work (ms, longest
 * and median frame). The variant takes one thing away from the copy: the header's backdrop
 * filter, the header, the height of the rows' holder beyond the drawn rows (a list of 5 000
 * is 270 000 px tall), or the rows' own layers (their z-index, clipping and transform).
 */
export const bareScroll = async (_b: unknown, variant: BareVariant) => {
  const page = document.querySelector('.connected-page') as HTMLElement;
  const copy = page.cloneNode(true) as HTMLElement;
  const wrapper = page.querySelector('.simplebar-content-wrapper') as HTMLElement;
  let from = wrapper.scrollTop;
  page.style.display = 'none';
  page.parentElement!.appendChild(copy);
  const header = copy.querySelector('.page-header') as HTMLElement | null;
  if (variant === 'no backdrop filter' && header)
    header.style.cssText += ';transition:none;backdrop-filter:none;-webkit-backdrop-filter:none';
  if (variant === 'no header') header?.remove();
  const rows = [...copy.querySelectorAll<HTMLElement>('.js-animated, .row-pending')];
  if (variant === 'short body') {
    const ys = rows.map((r) => new DOMMatrix(r.style.transform).f);
    const low = Math.min(...ys);
    for (const [i, r] of rows.entries()) r.style.transform = `translateY(${ys[i] - low}px)`;
    const body = copy.querySelector('.connected-detail__body') as HTMLElement;
    body.style.height = `${Math.max(...ys) - low + 200}px`;
    from -= low;
  }
  if (variant === 'plain rows') {
    for (const r of rows) {
      r.style.top = `${new DOMMatrix(r.style.transform).f}px`;
      r.style.cssText += ';transform:none;z-index:auto;overflow:visible';
    }
  }
  const scroller = copy.querySelector('.simplebar-content-wrapper') as HTMLElement;
  const frame = () => new Promise<number>((r) => requestAnimationFrame(() => r(performance.now())));
  scroller.scrollTop = from;
  let last = await frame();
  const gaps: number[] = [];
  for (let i = 0; i < 30; i++) {
    scroller.scrollTop = from + (i % 2 === 0 ? -1 : 1) * scroller.clientHeight * 0.8;
    const now = await frame();
    gaps.push(now - last);
    last = now;
  }
  copy.remove();
  page.style.display = '';
  gaps.sort((a, b) => a - b);
  return { longest: gaps[gaps.length - 1], median: gaps[gaps.length >> 1] };
};

/**
 * Diagnostic floors of this web view: frames while nothing changes, and while a plain page of
 * `rows` rows (text on white rounded boxes, `height` px tall in all, no style sheet of the page
 * and no script) is scrolled back and forth a screen per frame over them, the page hidden
 * meanwhile (ms, longest and median frame of each).
 */
export const plainFloors = async (_b: unknown, { rows, height }: { rows: number; height: number }) => {
  const frame = () => new Promise<number>((r) => requestAnimationFrame(() => r(performance.now())));
  const frames = async (n: number, step: (i: number) => void) => {
    const gaps: number[] = [];
    let last = await frame();
    for (let i = 0; i < n; i++) {
      step(i);
      const now = await frame();
      gaps.push(now - last);
      last = now;
    }
    gaps.sort((a, b) => a - b);
    return { longest: gaps[gaps.length - 1], median: gaps[gaps.length >> 1] };
  };
  const idle = await frames(40, () => undefined);
  const shown = [...document.body.children].filter(
    (e) => (e as HTMLElement).style.display !== 'none',
  ) as HTMLElement[];
  for (const e of shown) e.style.display = 'none';
  const scroller = document.createElement('div');
  scroller.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#f1f1f3;font:14px sans-serif';
  const body = document.createElement('div');
  body.style.cssText = `position:relative;height:${height}px`;
  const middle = Math.round(height / 2);
  for (let i = 0; i < rows; i++) {
    const row = document.createElement('div');
    row.style.cssText = `position:absolute;left:24px;right:24px;top:${middle - rows * 27 + i * 54}px;height:52px;border-radius:10px;background:#fff;display:flex;align-items:center;gap:12px;padding:0 16px`;
    row.innerHTML = `<span style="width:18px;height:18px;border:2px solid #999;border-radius:50%"></span><span>Item ${i} of the plain list</span>`;
    body.appendChild(row);
  }
  scroller.appendChild(body);
  document.body.appendChild(scroller);
  scroller.scrollTop = middle - scroller.clientHeight / 2;
  const from = scroller.scrollTop;
  const scrolled = await frames(
    40,
    (i) => (scroller.scrollTop = from + (i % 2 === 0 ? -1 : 1) * scroller.clientHeight * 0.8),
  );
  scroller.remove();
  for (const e of shown) e.style.display = '';
  return { idle, scrolled };
};

/**
 * Diagnostic: `tickOnScreen` split: from the click to the first frame that begins with the new
 * state drawn (`shown`), and from there to the frame after it (`next`: that frame's painting and
 * whatever ran before the next one, such as the write of the new state); `longest`, the longest
 * gap between two turns of a zero-delay timer meanwhile (ms).
 */
export const tickSplit = async (_b: unknown, id: string) => {
  // The rows in view may be drawn again since the box was found (the frames after a scroll).
  const find = () =>
    document.querySelector(`.item-row[data-item-id="${id}"] .ant-checkbox-input`) as HTMLInputElement | null;
  let box = find();
  for (let frames = 0; !box && frames < 600; frames++) {
    await new Promise((r) => requestAnimationFrame(r));
    box = find();
  }
  if (!box) throw new Error(`the row of ${id} is no longer drawn`);
  const was = !!box.closest('.ant-checkbox-checked');
  let longest = 0;
  let turn = performance.now();
  let going = true;
  const next = () => {
    const now = performance.now();
    longest = Math.max(longest, now - turn);
    turn = now;
    if (going) setTimeout(next, 0);
  };
  setTimeout(next, 0);
  const start = performance.now();
  box.click();
  const shown = await new Promise<number>((resolve) => {
    const check = () => {
      const now = !!document.querySelector(`.item-row[data-item-id="${id}"] .ant-checkbox-checked`);
      if (now !== was) resolve(performance.now());
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
  const after = await new Promise<number>((r) => requestAnimationFrame(() => r(performance.now())));
  await new Promise((r) => setTimeout(r, 200));
  going = false;
  return { shown: shown - start, next: after - shown, longest };
};

/**
 * Goes to the page at `hash` within the page (the router follows the address) and answers the
 * time until the first frame with `selector` drawn is painted (ms, page clock).
 */
export const navigateTo = async (_b: unknown, { hash, selector }: { hash: string; selector: string }) => {
  if (location.hash === hash) throw new Error(`already at ${hash}`);
  const start = performance.now();
  location.hash = hash;
  await new Promise<void>((resolve) => {
    const check = () => {
      if (document.querySelector(selector)) requestAnimationFrame(() => setTimeout(resolve, 0));
      else requestAnimationFrame(check);
    };
    check();
  });
  return performance.now() - start;
};
