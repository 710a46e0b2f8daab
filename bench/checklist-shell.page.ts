// The check list of 5 000 items in the real shell (WebKitGTK under Xvfb) with the product's page,
// against the stand-in service: time from the items' answer to the first rows painted (with how
// long after it came the page was handed the answer), and from the reload that opens the list
// (beside the time until the items' answer, before which no row can show); the time from a navigation within the page back to the list, its items stored, to
// its first rows painted (beside the navigation from it to the settings page); the longest task
// while scrolling to the end (the longest gap between two turns of a zero-delay timer: WebKitGTK
// reports no long tasks) and the time from a tick to the ticked row painted. Each run starts from
// a new profile, so the items are fetched. Aims: first rows within 300 ms of the answer and of
// the navigation, no task over 50 ms, a tick shown within one frame.
// Diagnostic (unless BENCH_DIAGNOSTIC=0): each run also scrolls back to the top and down again
// frame by frame, splitting the frames into script, layout and the rest, and scrolls a copy of
// the drawn rows that no script touches (the floor of painting that much in this web view); the
// first run takes a screenshot mid-scroll and one at the end. Beside the answer's wait, what
// matching the fonts of the styles on screen at the first rows costs the web view (bench/fontFloor.ts).
// BENCH_TRACE=1 prints, per run, the page's marks from the reload to the first rows painted, when
// each request to the service was asked and came, when the page was handed each answer, and when
// the web process's garbage collections ended. BENCH_SERVICE_DELAY_MS=n delays every answer of the
// service by n ms (not in `make bench`).
// Run: bash bench/checklist-shell.sh (or `make bench`).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { startService, type StandInService } from '../tests/service/server';
import { TEST_TOKEN } from '../tests/service/fixtures/index';
import { bigListData } from '../tests/service/fixtures/bigList';
import { endRuns, newProfile, PageShellRun, servicePort } from '../shell/tests/e2e/harness';
import {
  allItemsListed,
  bareScroll,
  itemsAnswered,
  plainFloors,
  scrollFrames,
  scrollToEnd,
  tickBoxOnScreen,
  tickOnScreen,
  tickSplit,
  navigateTo,
  type BareVariant,
} from './checklistProbes';
import { figure, lastThree, median } from './figures';
import { fontFloor, fontStyles, type FontStyles } from './fontFloor';

const ITEMS = 5000;
const DB = 'db-bench';
const RUNS = Number(process.env.BENCH_RUNS ?? 3);

let service: StandInService | undefined;
const runs: PageShellRun[] = [];
const work = mkdtempSync(join(tmpdir(), 'checklist-bench-'));
afterAll(async () => {
  await endRuns(runs, service);
  rmSync(work, { recursive: true, force: true });
});

// After the reload that opens the list: watches for the first item row, and answers when it was
// painted (page clock, from the navigation on). `late`: the row was there before the watch began.
const firstRowsPainted = () => {
  const navigation = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined;
  if (navigation?.type !== 'reload') return false;
  const w = window as any;
  if (!w.__firstRows) {
    const late = !!document.querySelector('.item-row');
    w.__firstRows = { at: late ? performance.now() : 0, late, handed: 0, trace: [] };
    const trace = (what: string) => w.__firstRows.trace.push([what, performance.now()]);
    // When the page is handed the first answer of the items (its request's last state change),
    // and for the trace, when it is handed each answer of the service.
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (this: XMLHttpRequest, ...args: unknown[]) {
      const path = new URL(String(args[1]), location.href).pathname;
      this.addEventListener('readystatechange', () => {
        if (this.readyState !== 4) return;
        trace(`handed ${path}`);
        if (path.endsWith('/db-bench/item') && !w.__firstRows.handed)
          w.__firstRows.handed = performance.now();
      });
      return (open as (...a: unknown[]) => void).apply(this, args);
    };
    if (!late) {
      const seen = new MutationObserver(() => {
        if (!document.querySelector('.item-row')) return;
        seen.disconnect();
        trace('rows put in');
        requestAnimationFrame(() => {
          trace('the frame after');
          setTimeout(() => (w.__firstRows.at = performance.now()), 0);
        });
      });
      seen.observe(document.documentElement, { childList: true, subtree: true });
    }
  }
  return w.__firstRows.at > 0 ? (w.__firstRows as { at: number; late: boolean; handed: number }) : false;
};

const diagnostic = process.env.BENCH_DIAGNOSTIC !== '0';

// BENCH_TRACE=1: the page's marks, its requests' times and when it was handed each answer,
// from the reload to the first rows painted (page clock).
const firstRowsTrace = () => {
  const r = (window as any).__firstRows;
  const steps: [string, number][] = [...r.trace, ['first rows painted', r.at]];
  for (const m of performance.getEntriesByType('mark'))
    if (m.startTime <= r.at) steps.push([m.name, m.startTime]);
  for (const e of performance.getEntriesByType('resource') as PerformanceResourceTiming[]) {
    const path = new URL(e.name).pathname;
    if (path.startsWith('/api/') && e.startTime <= r.at)
      steps.push([`asked ${path}`, e.startTime], [`came ${path}`, e.responseEnd]);
  }
  return steps.filter(([, at]) => at <= r.at).sort((a, b) => a[1] - b[1]);
};

/** How late after a collection's end its log line may come here and still count (ms). */
const GC_SLACK_MS = 10;

/**
 * The ends of the web process's garbage collections as their log lines (JSC_logGC) come on the
 * program's error output, on this side's clock (ms since the epoch), each with its cycle (ms).
 */
function collectionEnds(shell: PageShellRun): { end: number; cycle: number }[] {
  const ends: { end: number; cycle: number }[] = [];
  let rest = '';
  shell.child.stderr!.on('data', (chunk) => {
    const lines = (rest + String(chunk)).split('\n');
    rest = lines.pop() ?? '';
    for (const line of lines) {
      const cycle = line.match(/cycle ([\d.]+)ms END\]/);
      if (cycle) ends.push({ end: Date.now(), cycle: Number(cycle[1]) });
    }
  });
  return ends;
}

// Asks `fn` again and again from the reload on, each try given only a short while: a try sent
// while the old document goes or before the new one has its bridge is never answered, and one
// that waited the usual two seconds would find the rows long drawn ("at most").
async function soon<R>(shell: PageShellRun, what: string, fn: () => R, timeoutMs: number) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await shell.run(fn, undefined, 100).catch(() => undefined);
    if (value) return value as Exclude<R, false | undefined | null>;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

it('a list of 5 000 items in the real shell', async () => {
  service = await startService({ port: servicePort, dataset: (d) => bigListData(d, DB, ITEMS) });
  // BENCH_SERVICE_DELAY_MS: every answer of the service that much later (a service farther away).
  const delayMs = Number(process.env.BENCH_SERVICE_DELAY_MS ?? 0);
  if (delayMs > 0) service.inject({ path: '/api/*', delayMs });
  const first: number[] = [];
  const answered: number[] = [];
  const longest: number[] = [];
  const tick: number[] = [];
  const floors: number[] = [];
  const answers: number[] = [];
  const cached: number[] = [];
  const away: number[] = [];
  const handed: number[] = [];
  const longestWithoutGc: number[] = [];
  const gcs: string[] = [];
  let late = 0;
  let firstRowsScreen: FontStyles | undefined;
  for (let n = 0; n < RUNS; n++) {
    // The web process logs its garbage collections (JavaScriptCore's own option): each end is
    // timed here as it comes, to tell whether the longest task while scrolling held one.
    const shell = new PageShellRun({ ...newProfile(`bench-checklist-${n}`), JSC_logGC: 'basic' });
    runs.push(shell);
    const collections = collectionEnds(shell);
    await shell.until('the page', () => document.readyState === 'complete', undefined, 60_000);
    await shell.run((_b, token) => {
      localStorage.setItem('code', token);
      location.hash = `#/connected/db-bench`;
      setTimeout(() => location.reload(), 0);
      return true;
    }, TEST_TOKEN);
    const painted = await soon(shell, 'the first rows', firstRowsPainted, 120_000);
    if (painted.late) late += 1;
    first.push(painted.at);
    const steps = process.env.BENCH_TRACE ? await shell.run(firstRowsTrace) : [];
    await shell.until('every item listed', allItemsListed, ITEMS, 120_000);
    const answerAt = await shell.run(itemsAnswered, DB);
    if (steps.length) {
      // The web process's garbage collections in the same stretch, by when their log line came.
      const origin = await shell.run(() => performance.timeOrigin);
      const end = steps[steps.length - 1][1];
      for (const c of collections)
        if (c.end - origin >= 0 && c.end - origin <= end)
          steps.push([`garbage collection ended (cycle ${c.cycle.toFixed(0)} ms)`, c.end - origin]);
      steps.sort((a, b) => a[1] - b[1]);
      console.log(`run ${n + 1} trace (ms from the reload, and from the items' answer):`);
      for (const [what, at] of steps)
        console.log(`  ${at.toFixed(0).padStart(6)} ${(at - answerAt).toFixed(0).padStart(6)}  ${what}`);
    }
    answered.push(painted.at - answerAt);
    answers.push(answerAt);
    handed.push(painted.handed - answerAt);
    if (n === 0) firstRowsScreen = await shell.run(fontStyles);
    await new Promise((r) => setTimeout(r, 500));
    const scrolling = shell.run(scrollToEnd, undefined, 300_000);
    // What the list looks like mid-scroll, and at its end.
    if (diagnostic && n === 0) {
      await new Promise((r) => setTimeout(r, 1500));
      shell.shot('checklist-scrolling');
    }
    const scrolled = await scrolling;
    if (diagnostic && n === 0) shell.shot('checklist-scrolled');
    longest.push(scrolled.lag);
    // Where the scroll's tasks lie on this side's clock (the page clock is ms from its origin).
    const start = (await shell.run(() => performance.timeOrigin)) + scrolled.from;
    const inScroll = collections.filter((c) => c.end >= start && c.end <= start + scrolled.total);
    const held = (t: { at: number; ms: number }) =>
      inScroll.some((c) => c.end >= start + t.at && c.end <= start + t.at + t.ms + GC_SLACK_MS);
    const withoutGc = scrolled.tasks.find((t) => !held(t));
    if (withoutGc) longestWithoutGc.push(withoutGc.ms);
    gcs.push(
      `${inScroll.length} garbage collections (cycles ${inScroll.map((c) => c.cycle.toFixed(0)).join(' / ') || '-'} ms), ` +
        `the longest task ${held(scrolled.tasks[0]) ? 'held' : 'held none'} of them, the longest that held none ${withoutGc ? `${withoutGc.ms.toFixed(0)} ms` : '-'}`,
    );
    tick.push(await shell.run(tickOnScreen, await shell.run(tickBoxOnScreen, undefined, 60_000), 60_000));
    // Within the page: to the settings and back to the list, whose items the stores hold.
    for (let k = 0; k < 3; k++) {
      away.push(await shell.run(navigateTo, { hash: '#/settings', selector: '.settings__body' }, 60_000));
      cached.push(await shell.run(navigateTo, { hash: `#/connected/${DB}`, selector: '.item-row' }, 60_000));
    }
    if (diagnostic) {
      const variants: BareVariant[] = [
        'as drawn',
        'no backdrop filter',
        'no header',
        'short body',
        'plain rows',
      ];
      const copies: string[] = [];
      for (const variant of variants) {
        const copy = await shell.run(bareScroll, variant, 120_000);
        if (variant === 'as drawn') floors.push(copy.median);
        copies.push(`${variant} ${copy.longest.toFixed(0)} / ${copy.median.toFixed(0)} ms`);
      }
      const plain = await shell.run(plainFloors, { rows: 55, height: 270_000 }, 60_000);
      const ticked = await shell.run(tickSplit, await shell.run(tickBoxOnScreen, undefined, 60_000), 60_000);
      await shell.run(() => {
        (document.querySelector('.connected-page .simplebar-content-wrapper') as HTMLElement).scrollTop = 0;
        return true;
      });
      await new Promise((r) => setTimeout(r, 500));
      const split = await shell.run(scrollFrames, undefined, 300_000);
      const show = (f: { total: number; wait: number; script: number; layout: number; rest: number }) =>
        `${f.total.toFixed(0)} ms (wait ${f.wait.toFixed(0)}, script ${f.script.toFixed(0)}, layout ${f.layout.toFixed(0)}, rest ${f.rest.toFixed(0)})`;
      console.log(
        `run ${n + 1} diagnostic: ${split.frames} frames; median ${show(split.medians)}; longest ${show(split.total)}; ` +
          `longest wait ${show(split.wait)}; longest script ${show(split.script)}; longest layout ${show(split.layout)}; ` +
          `longest rest ${show(split.rest)}; ` +
          `a copy of the drawn rows that no script touches, longest / median frame: ${copies.join(', ')}; ` +
          `idle frames ${plain.idle.longest.toFixed(0)} / ${plain.idle.median.toFixed(0)} ms; ` +
          `a plain page of 55 rows ${plain.scrolled.longest.toFixed(0)} / ${plain.scrolled.median.toFixed(0)} ms; ` +
          `tick: click to a frame with it drawn ${ticked.shown.toFixed(0)} ms, to the frame after ${ticked.next.toFixed(0)} ms, longest task ${ticked.longest.toFixed(0)} ms`,
      );
    }
    console.log(
      `run ${n + 1}: first rows ${painted.at.toFixed(0)} ms${painted.late ? ' (at most)' : ''} (${answered[n].toFixed(0)} ms after the items' answer, which the page was handed ${handed[n].toFixed(0)} ms after it came), ` +
        `the list again from the settings ${lastThree(cached)} ms (the settings from it ${lastThree(away)} ms), ` +
        `longest task while scrolling ${scrolled.lag.toFixed(1)} ms (${scrolled.lagAt.toFixed(0)} ms into the scroll; longest frame ${scrolled.gap.toFixed(1)} ms, ${scrolled.steps} screens; ${gcs[n]}), tick ${tick[n].toFixed(1)} ms`,
    );
    await shell.quit();
  }
  const name = (what: string) => `check list in the real shell, ${ITEMS} items: ${what} (median of ${RUNS})`;
  const ms = (what: string, values: number[], aim: { max: number } | null) =>
    figure({ name: name(what), unit: 'ms', value: median(values), baseline: null, aim });
  // A reload of the page is a start of the page: no row can show before the items' answer.
  figure({
    name: name(`reload to first rows painted${late ? ` (${late} runs at most)` : ''}`),
    unit: 'ms',
    value: median(first),
    baseline: median(answers),
    against: "reload to the items' answer",
    aim: null,
  });
  ms("items' answer to first rows painted", answered, { max: 300 });
  // The page is handed the answer only when its main thread is free: the time the web view's
  // main thread was still busy with other work (text styles met for the first time, other
  // answers) is part of the figure above.
  ms("items' answer until the page is handed it", handed, null);
  // What matching the fonts costs the web view for the styles on screen once the rows show,
  // which the page pays while the answer waits and as the rows are drawn.
  const fonts = fontFloor(work, firstRowsScreen!, RUNS);
  figure({
    name: name(
      `a bare window lays out a line in each of the ${fonts.styles} font styles on screen at the first rows, in the page's font stack`,
    ),
    unit: 'ms',
    value: fonts.stack,
    baseline: fonts.one,
    against: `the same lines in ${fonts.family} alone`,
    aim: null,
  });
  figure({
    name: name('navigation within the page to the list, its items stored, to first rows painted'),
    unit: 'ms',
    value: median(cached),
    baseline: median(away),
    against: 'navigation from it to the settings page',
    aim: { max: 300 },
  });
  ms('longest main-thread task while scrolling', longest, { max: 50 });
  // What the scroll's own work costs apart from the web process's garbage collections, which
  // come when the heap has grown enough, wherever the page is then.
  if (longestWithoutGc.length)
    ms('longest main-thread task while scrolling that held no garbage collection', longestWithoutGc, null);
  ms('tick to ticked row painted', tick, { max: 1000 / 60 });
  // The floor of painting the rows: the median frame of the copy, as the longest of its 30 frames
  // catches garbage collections and timers of the page around it.
  if (diagnostic) ms('median frame scrolling a copy of the drawn rows that no script touches', floors, null);
}, 1_800_000);
