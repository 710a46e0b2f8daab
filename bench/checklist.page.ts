// A list of 5 000 items in the built page, in Chromium, against the stand-in service and
// bridge: time from the page's load (a new profile) to the first rows painted, beside the time
// until the items' answer, before which no row can show, and how much of it came after that
// answer (the page's own work); the time from a navigation within the page back to the list, its
// items stored, to its first rows painted, beside the navigation from it to the settings page;
// the longest main-thread task while scrolling to the end, and the time from a tick to the ticked
// row painted. Aims: first rows within 300 ms of the navigation, no task over 50 ms, a tick shown
// within one frame (16.7 ms).
// Run: bash bench/checklist.sh (or `make bench`).
import { afterAll, beforeAll, it } from 'vitest';
import { startService, type StandInService } from '../tests/service/server';
import {
  TEST_TOKEN,
  WORKSPACE_ID,
  connectedBlock,
  database,
  page,
  richText,
} from '../tests/service/fixtures/index';
import { buildShippedPage, type BuiltPage } from '../tests/support/buildPage';
import { serveStatic } from '../tests/support/staticServer';
import { launchBrowser, standInInitScript } from '../tests/browser/harness';
import { figure, lastThree, median } from './figures';
import {
  allItemsListed,
  itemsAnswered,
  navigateTo,
  scrollToEnd,
  tickBoxOnScreen,
  tickOnScreen,
} from './checklistProbes';
import type { Browser, Page } from 'playwright-core';

const ITEMS = 5000;
const DB = 'db-bench';
const RUNS = Number(process.env.BENCH_RUNS ?? 3);

const aisles = ['Produce', 'Dairy', 'Bakery', 'Frozen', 'Pantry'].map((name, i) => ({
  id: `a${i}`,
  name,
  color: ['green', 'blue', 'orange', 'purple', 'red'][i],
}));

let service: StandInService;
let served: { url: string; close: () => Promise<void> };
let browser: Browser;
let built: BuiltPage | undefined;

beforeAll(async () => {
  service = await startService({
    dataset: (d) => {
      d.itemPageSize = ITEMS;
      d.connected = [
        connectedBlock(DB, 'cb-bench', {
          groupBy: { scheme: 'field', keys: ['b-aisle'] },
          calculate: { field: 'b-qty', scheme: 'sum' },
        }),
      ];
      d.databases[DB] = {
        workspaceId: WORKSPACE_ID,
        database: database(DB, 'Bench', {
          Name: { id: 'title', type: 'title', title: {} },
          Done: { id: 'b-done', type: 'checkbox', checkbox: {} },
          Aisle: { id: 'b-aisle', type: 'select', select: { options: aisles } },
          Qty: { id: 'b-qty', type: 'number', number: { format: 'number' } },
        }),
        items: Array.from({ length: ITEMS }, (_, i) =>
          page(`bench-${i}`, DB, {
            Name: { id: 'title', type: 'title', title: [richText(`Item ${i} of the bench list`)] },
            Done: { id: 'b-done', type: 'checkbox', checkbox: i % 4 === 0 },
            Aisle: { id: 'b-aisle', type: 'select', select: aisles[i % aisles.length] },
            Qty: { id: 'b-qty', type: 'number', number: i % 7 },
          }),
        ),
      };
    },
  });
  built = await buildShippedPage(service.url, 'tovemark-bench-page-');
  served = await serveStatic(built.outDir);
  browser = await launchBrowser();
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await served?.close();
  await service?.close();
  built?.remove();
});

/** A probe of checklistProbes.ts as an expression for the tab. */
const inPage = (probe: (...args: any[]) => unknown, arg?: unknown) =>
  `(${probe.toString()})(null, ${JSON.stringify(arg ?? null)})`;
const inTab = <R>(tab: Page, probe: (b: unknown, a: any) => R, arg?: unknown) =>
  tab.evaluate(inPage(probe, arg)) as Promise<Awaited<R>>;

// Records, from the navigation on, when the first item row and the first full screen of rows
// were painted, the long tasks, and frame gaps.
const probe = `(() => {
  const b = (window.__bench = { longTasks: [], firstRows: 0 });
  new PerformanceObserver((list) => { for (const e of list.getEntries()) b.longTasks.push([e.startTime, e.duration]); })
    .observe({ type: 'longtask', buffered: true });
  const seen = new MutationObserver(() => {
    if (b.firstRows || !document.querySelector('.item-row')) return;
    seen.disconnect();
    requestAnimationFrame(() => setTimeout(() => { b.firstRows = performance.now(); }, 0));
  });
  document.addEventListener('DOMContentLoaded', () => seen.observe(document.body, { childList: true, subtree: true }));
})();`;

// Diagnostic variant: the two large persisted records are not written, which shows how much of
// a tick is the synchronous storage write rather than the page.
const noLargeWrites = `(() => {
  const write = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    if (key === 'notion' || key === 'local-notion-page') return;
    return write.call(this, key, value);
  };
})();`;

async function measure(extraScript?: string) {
  const first: number[] = [];
  const answers: number[] = [];
  const answered: number[] = [];
  const longest: number[] = [];
  const tick: number[] = [];
  const cached: number[] = [];
  const away: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    if (extraScript) await context.addInitScript({ content: extraScript });
    await context.addInitScript({ content: standInInitScript({}) });
    await context.addInitScript({
      content: `localStorage.getItem('code') || localStorage.setItem('code', '${TEST_TOKEN}');`,
    });
    await context.addInitScript({ content: probe });
    const tab = await context.newPage();
    await tab.goto(`${served.url}/#/connected/${DB}`);
    await tab.waitForFunction(() => (window as any).__bench.firstRows > 0, undefined, { timeout: 60_000 });
    first.push(await tab.evaluate(() => (window as any).__bench.firstRows));
    // Every item is in the list before scrolling starts.
    await tab.waitForFunction(inPage(allItemsListed, ITEMS), undefined, { timeout: 60_000 });
    answers.push(await inTab(tab, itemsAnswered, DB));
    answered.push(first[first.length - 1] - answers[answers.length - 1]);
    await tab.waitForTimeout(500);

    const scrolled = await inTab(tab, scrollToEnd);
    const tasks: number[] = await tab.evaluate(
      (from) =>
        (window as any).__bench.longTasks
          .filter(([start]: number[]) => start >= from)
          .map(([, d]: number[]) => d),
      scrolled.from,
    );
    longest.push(Math.max(0, ...tasks) || scrolled.gap);
    tick.push(await inTab(tab, tickOnScreen, await inTab(tab, tickBoxOnScreen)));
    // Within the page: to the settings and back to the list, whose items the stores hold.
    for (let k = 0; k < 3; k++) {
      away.push(await inTab(tab, navigateTo, { hash: '#/settings', selector: '.settings__body' }));
      cached.push(await inTab(tab, navigateTo, { hash: `#/connected/${DB}`, selector: '.item-row' }));
    }
    console.log(
      `run ${run + 1}: first rows ${first[first.length - 1].toFixed(0)} ms (${answered[answered.length - 1].toFixed(0)} ms after the items' answer), ` +
        `the list again from the settings ${lastThree(cached)} ms (the settings from it ${lastThree(away)} ms), ` +
        `longest task while scrolling ${longest[longest.length - 1].toFixed(1)} ms, tick ${tick[tick.length - 1].toFixed(1)} ms`,
    );
    await context.close();
  }
  return { first, answers, answered, longest, tick, cached, away };
}

const fig = (name: string, values: number[], baseline: number[] | null, aim: { max: number } | null) =>
  figure({
    name: `check list in Chromium, ${ITEMS} items: ${name} (median of ${values.length})`,
    unit: 'ms',
    value: median(values),
    baseline: baseline && median(baseline),
    against: baseline ? 'the same page without its large store writes' : undefined,
    aim,
  });

it('a list of 5 000 items', async () => {
  const shipped = await measure();
  const unsaved =
    process.env.BENCH_DIAGNOSTIC === '0'
      ? { answered: [0], longest: [0], tick: [0] }
      : await measure(noLargeWrites);
  const diagnostic = process.env.BENCH_DIAGNOSTIC !== '0';
  const name = (what: string, values: number[]) =>
    `check list in Chromium, ${ITEMS} items: ${what} (median of ${values.length})`;
  // A load of the page in a new profile is a start of the page: no row can show before the
  // items' answer.
  figure({
    name: name('page load, new profile, to first rows painted', shipped.first),
    unit: 'ms',
    value: median(shipped.first),
    baseline: median(shipped.answers),
    against: "page load to the items' answer",
    aim: null,
  });
  figure({
    name: name(
      'navigation within the page to the list, its items stored, to first rows painted',
      shipped.cached,
    ),
    unit: 'ms',
    value: median(shipped.cached),
    baseline: median(shipped.away),
    against: 'navigation from it to the settings page',
    aim: { max: 300 },
  });
  fig("items' answer to first rows painted", shipped.answered, diagnostic ? unsaved.answered : null, null);
  fig('longest main-thread task while scrolling', shipped.longest, diagnostic ? unsaved.longest : null, {
    max: 50,
  });
  fig('tick to ticked row painted', shipped.tick, diagnostic ? unsaved.tick : null, { max: 1000 / 60 });
}, 1_800_000);
