// The check list of 5 000 items in the real shell (WebKitGTK under Xvfb) with the product's page,
// against the stand-in service: time from navigation to the first rows painted (and how much of
// it came after the items' answer), the longest task while scrolling to the end (the longest gap
// between two turns of a zero-delay timer: WebKitGTK reports no long tasks) and the time from a
// tick to the ticked row painted. Each run starts from a new profile, so the items are fetched.
// Aims as in Chromium (bench/checklist.page.ts): first rows under 300 ms, no task over 50 ms, a
// tick shown within one frame.
// Run: bash bench/checklist-shell.sh (or `make bench`).
import { afterAll, it } from 'vitest';
import { startService, type StandInService } from '../tests/service/server';
import { TEST_TOKEN } from '../tests/service/fixtures/index';
import { bigListData } from '../tests/service/fixtures/bigList';
import { newProfile, PageShellRun, servicePort } from '../shell/tests/e2e/harness';
import { allItemsListed, itemsAnswered, scrollToEnd, tickOnScreen } from './checklistProbes';
import { figure } from './figures';

const ITEMS = 5000;
const DB = 'db-bench';
const RUNS = Number(process.env.BENCH_RUNS ?? 3);

let service: StandInService | undefined;
const runs: PageShellRun[] = [];
afterAll(async () => {
  for (const run of runs) run.kill();
  await service?.close();
});

// After the reload that opens the list: watches for the first item row, and answers when it was
// painted (page clock, from the navigation on). `late`: the row was there before the watch began.
const firstRowsPainted = () => {
  const navigation = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined;
  if (navigation?.type !== 'reload') return false;
  const w = window as any;
  if (!w.__firstRows) {
    const late = !!document.querySelector('.item-row');
    w.__firstRows = { at: late ? performance.now() : 0, late };
    if (!late) {
      const seen = new MutationObserver(() => {
        if (!document.querySelector('.item-row')) return;
        seen.disconnect();
        requestAnimationFrame(() => setTimeout(() => (w.__firstRows.at = performance.now()), 0));
      });
      seen.observe(document.documentElement, { childList: true, subtree: true });
    }
  }
  return w.__firstRows.at > 0 ? (w.__firstRows as { at: number; late: boolean }) : false;
};

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

it('a list of 5 000 items in the real shell', async () => {
  service = await startService({ port: servicePort, dataset: (d) => bigListData(d, DB, ITEMS) });
  const first: number[] = [];
  const answered: number[] = [];
  const longest: number[] = [];
  const tick: number[] = [];
  let late = 0;
  for (let n = 0; n < RUNS; n++) {
    const shell = new PageShellRun(newProfile(`bench-checklist-${n}`));
    runs.push(shell);
    await shell.until('the page', () => document.readyState === 'complete', undefined, 60_000);
    await shell.run((_b, token) => {
      localStorage.setItem('code', token);
      location.hash = `#/connected/db-bench`;
      setTimeout(() => location.reload(), 0);
      return true;
    }, TEST_TOKEN);
    const painted = await shell.until('the first rows', firstRowsPainted, undefined, 120_000);
    if (painted.late) late += 1;
    first.push(painted.at);
    await shell.until('every item listed', allItemsListed, ITEMS, 120_000);
    answered.push(painted.at - (await shell.run(itemsAnswered, DB)));
    await new Promise((r) => setTimeout(r, 500));
    const scrolled = await shell.run(scrollToEnd, undefined, 300_000);
    longest.push(scrolled.lag);
    tick.push(await shell.run(tickOnScreen, undefined, 60_000));
    console.log(
      `run ${n + 1}: first rows ${painted.at.toFixed(0)} ms${painted.late ? ' (at most)' : ''} (${answered[n].toFixed(0)} ms after the items' answer), ` +
        `longest task while scrolling ${scrolled.lag.toFixed(1)} ms (longest frame ${scrolled.gap.toFixed(1)} ms, ${scrolled.steps} screens), tick ${tick[n].toFixed(1)} ms`,
    );
    await shell.quit();
  }
  const name = (what: string) => `check list in the real shell, ${ITEMS} items: ${what} (median of ${RUNS})`;
  const ms = (what: string, values: number[], aim: { max: number } | null) =>
    figure({ name: name(what), unit: 'ms', value: median(values), baseline: null, aim });
  ms(`navigation to first rows painted${late ? ` (${late} runs at most)` : ''}`, first, { max: 300 });
  ms("items' answer to first rows painted", answered, null);
  ms('longest main-thread task while scrolling', longest, { max: 50 });
  ms('tick to ticked row painted', tick, { max: 1000 / 60 });
}, 1_800_000);
