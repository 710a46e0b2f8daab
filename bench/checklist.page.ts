// A list of 5 000 items in the built page, in Chromium, against the stand-in service and
// bridge: time from navigation to the first rows painted, the longest main-thread task while
// scrolling to the end, and the time from a tick to the ticked row painted. Aims: first rows
// under 300 ms, no task over 50 ms, a tick shown within one frame (16.7 ms).
// Run: bash bench/checklist.sh (or `make bench`).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { afterAll, beforeAll, it } from 'vitest';
import { startService, type StandInService } from '../tests/service/server';
import { TEST_TOKEN, WORKSPACE_ID, connectedBlock, database, page, richText } from '../tests/service/fixtures/index';
import { serveStatic } from '../tests/support/staticServer';
import { launchBrowser, standInInitScript } from '../tests/browser/harness';
import { figure } from './figures';
import type { Browser } from 'playwright-core';

const ITEMS = 5000;
const DB = 'db-bench';
const RUNS = Number(process.env.BENCH_RUNS ?? 3);

const aisles = ['Produce', 'Dairy', 'Bakery', 'Frozen', 'Pantry'].map((name, i) => ({ id: `a${i}`, name, color: ['green', 'blue', 'orange', 'purple', 'red'][i] }));

let service: StandInService;
let served: { url: string; close: () => Promise<void> };
let browser: Browser;
let outDir: string;

beforeAll(async () => {
  service = await startService({
    dataset: (d) => {
      d.itemPageSize = ITEMS;
      d.connected = [connectedBlock(DB, 'cb-bench', { groupBy: { scheme: 'field', keys: ['b-aisle'] }, calculate: { field: 'b-qty', scheme: 'sum' } })];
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
  outDir = mkdtempSync(join(tmpdir(), 'tovemark-bench-page-'));
  process.env.VITE_SERVICE_BASE_URL = service.url;
  // The shipped build: Vitest runs with NODE_ENV "test", which would bundle React's development build.
  process.env.NODE_ENV = 'production';
  await build({ configFile: 'vite.config.ts', logLevel: 'error', build: { outDir, emptyOutDir: true } });
  served = await serveStatic(outDir);
  browser = await launchBrowser();
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await served?.close();
  await service?.close();
  rmSync(outDir, { recursive: true, force: true });
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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
  const longest: number[] = [];
  const tick: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    if (extraScript) await context.addInitScript({ content: extraScript });
    await context.addInitScript({ content: standInInitScript({}) });
    await context.addInitScript({ content: `localStorage.getItem('code') || localStorage.setItem('code', '${TEST_TOKEN}');` });
    await context.addInitScript({ content: probe });
    const tab = await context.newPage();
    await tab.goto(`${served.url}/#/connected/${DB}`);
    await tab.waitForFunction(() => (window as any).__bench.firstRows > 0, undefined, { timeout: 60_000 });
    first.push(await tab.evaluate(() => (window as any).__bench.firstRows));
    // Every item is in the list before scrolling starts.
    await tab.waitForFunction(
      (n) => Number(document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount) >= n,
      ITEMS,
      { timeout: 60_000 },
    );
    await tab.waitForTimeout(500);

    // Scroll to the end in steps of one screen per frame, as a flung wheel would.
    const worst = await tab.evaluate(async () => {
      const bench = (window as any).__bench;
      const from = performance.now();
      const scroller = document.querySelector('.connected-page .simplebar-content-wrapper') as HTMLElement;
      let gap = 0;
      let last = performance.now();
      while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
        scroller.scrollTop += scroller.clientHeight;
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        gap = Math.max(gap, now - last);
        last = now;
      }
      await new Promise((r) => setTimeout(r, 300));
      const tasks = bench.longTasks.filter(([start]: number[]) => start >= from).map(([, d]: number[]) => d);
      return Math.max(0, ...tasks, 0) || gap;
    });
    longest.push(worst);
    console.log(`run ${run + 1}: first rows ${first[first.length - 1].toFixed(0)} ms, scrolled to the end`);

    // Tick (or untick) a row on screen and time until its new state is painted.
    tick.push(
      await tab.evaluate(async () => {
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
      }),
    );
    await context.close();
  }
  return { first, longest, tick };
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
  const unsaved = process.env.BENCH_DIAGNOSTIC === '0' ? { first: [0], longest: [0], tick: [0] } : await measure(noLargeWrites);
  const diagnostic = process.env.BENCH_DIAGNOSTIC !== '0';
  fig('navigation to first rows painted', shipped.first, diagnostic ? unsaved.first : null, { max: 300 });
  fig('longest main-thread task while scrolling', shipped.longest, diagnostic ? unsaved.longest : null, { max: 50 });
  fig('tick to ticked row painted', shipped.tick, diagnostic ? unsaved.tick : null, { max: 1000 / 60 });
}, 900_000);
