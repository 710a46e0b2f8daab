// Large lists in the real shell (WebKitGTK under Xvfb) with the product's page, at 500, 5 000
// and 20 000 items: the "notion" record's size, a first fetch (its total and the longest task
// while it runs), a tick (the click's own work and the time until the queue is saved), and a
// restart offline showing every item. The storage's own share is read apart from the drawing
// of the rows: the page notes each record write's own time on its performance timeline
// ("record text": serialising, "record put": handing it to the storage, "record saved": until
// the storage holds it), which a performance observer collects here. Each figure sits beside
// its floor, measured in the same run: an idle page's longest task (once the page has drawn
// ahead, in its idle turns, what first clicks would draw; that drawing's longest task is a
// figure of its own, before the items come), the same answer pages
// fetched bare, a bare write of one answer page's text (serialised, put into a scratch
// IndexedDB, committed), a bare write of the queue's text, the page load of the same launch;
// beside the records' own time, a plain JSON serialisation of the records the fetch wrote.
// Aims: no task over 50 ms at 5 000 items; at 20 000, every row shown within twice the bare
// fetch; cost growing no faster than the items (a first fetch's up to 1.1 times as fast).
// Run: bash bench/storage-shell.sh (or `make bench`); BENCH_SIZES=500,5000 picks the sizes.
import { afterAll, it } from 'vitest';
import { startService, type StandInService } from '../tests/service/server';
import { TEST_TOKEN, WORKSPACE_ID } from '../tests/service/fixtures/index';
import { bigListData } from '../tests/service/fixtures/bigList';
import { readFileSync } from 'node:fs';
import {
  endRuns,
  listedItems,
  newProfile,
  PageShellRun,
  servicePort,
  storedRecord,
  webProcessOf,
} from '../shell/tests/e2e/harness';
import { figure } from './figures';
import { openListWithHeldFetch } from './heldFetch';

const SIZES = (process.env.BENCH_SIZES ?? '500,5000,20000').split(',').map(Number);
const BUDGET_MS = 50;
// The smallest size, the base of the growth figures, is measured this often and its figures are
// the medians: its times are a few milliseconds, read on a clock of whole milliseconds.
const BASE_RUNS = Number(process.env.BENCH_BASE_RUNS ?? 3);
const DB = 'db-bench';

let service: StandInService | undefined;
const runs: PageShellRun[] = [];
afterAll(() => endRuns(runs, service));
const launch = (env: NodeJS.ProcessEnv) => {
  const run = new PageShellRun(env);
  runs.push(run);
  return run;
};

// In the page: the longest gap between timer turns since the last reset (a task that long ran),
// and the record writes' own times as the page notes them.
const startLagMonitor = () => {
  const w = window as any;
  w.__writes = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries() as PerformanceMeasure[]) {
      if (e.name.startsWith('record '))
        w.__writes.push({ name: e.name, start: e.startTime, duration: e.duration, ...e.detail });
    }
  }).observe({ entryTypes: ['measure'] });
  w.__lag = { max: 0, last: performance.now() };
  w.__lagReset = () => {
    w.__lag.max = 0;
    w.__lag.last = performance.now();
    return performance.now();
  };
  const turn = () => {
    const now = performance.now();
    w.__lag.max = Math.max(w.__lag.max, now - w.__lag.last);
    w.__lag.last = now;
    setTimeout(turn, 0);
  };
  setTimeout(turn, 0);
  return true;
};
const resetLag = () => (window as any).__lagReset() as number;
// The page draws ahead, in its idle turns, what a first click would otherwise draw (the list
// menu, the view settings, hidden copies of the UI library's components): done once no element
// has come or gone for `quietMs`. Answers the longest task meanwhile.
const drawnAhead = async (_b: unknown, quietMs: number) => {
  const w = window as any;
  w.__lagReset();
  let last = performance.now();
  const seen = new MutationObserver((records) => {
    if (records.some((r) => r.type === 'childList')) last = performance.now();
  });
  seen.observe(document.documentElement, { childList: true, subtree: true });
  while (performance.now() - last < quietMs) await new Promise((r) => setTimeout(r, 50));
  seen.disconnect();
  return w.__lag.max as number;
};
const idleLag = async () => {
  (window as any).__lagReset();
  await new Promise((r) => setTimeout(r, 1000));
  return (window as any).__lag.max as number;
};

// The time the web process's main thread (the page's script, style, layout and painting) has
// run on a CPU so far (ms), and the wall clock beside it: the share of a stretch it ran. The
// longest gap between timer turns is a stretch of work with no pause: in this web view timers
// come after every other kind of task, so a thread busy all along starves them.
const mainThreadRun = (pid: number) => ({
  cpu: Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6,
  wall: performance.now(),
});
const runShare = (from: { cpu: number; wall: number }, to: { cpu: number; wall: number }) =>
  (100 * (to.cpu - from.cpu)) / (to.wall - from.wall);

const rowsAtLeast = (_b: unknown, n: number) => {
  if (Number(document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount ?? 0) < n)
    return false;
  return { at: performance.now(), lag: (window as any).__lag?.max ?? 0 };
};

// The record writes noted since `since`: per kind, the longest and the sum of their times, and
// the characters put; "own" sums serialising and handing over (the page's own work).
const writesSince = (_b: unknown, a: { since: number; key?: string }) => {
  const all = (
    (window as any).__writes as Array<{
      name: string;
      start: number;
      duration: number;
      key: string;
      written?: number;
      length?: number;
    }>
  ).filter((w) => w.start >= a.since && (a.key === undefined || w.key === a.key));
  const of = (name: string) => {
    const some = all.filter((w) => w.name === name);
    const longest = some.reduce((m, w) => (w.duration > m.duration ? w : m), { duration: 0, key: '' } as {
      duration: number;
      key: string;
    });
    return {
      count: some.length,
      max: longest.duration,
      maxKey: longest.key,
      sum: some.reduce((n, w) => n + w.duration, 0),
      end: Math.max(0, ...some.map((w) => w.start + w.duration)),
    };
  };
  const text = of('record text');
  const put = of('record put');
  return {
    keys: [...new Set(all.map((w) => w.key))],
    text,
    put,
    saved: of('record saved'),
    own: text.sum + put.sum,
    written: all.filter((w) => w.name === 'record saved').reduce((n, w) => n + (w.written ?? 0), 0),
  };
};

// The same answer pages fetched and parsed bare, one after another; and the floor of writing
// one of them: its text serialised, put into a scratch IndexedDB, committed.
const bareFetch = async (_b: unknown, a: { base: string; db: string; workspace: string; token: string }) => {
  const start = performance.now();
  let cursor: string | null = null;
  let pages = 0;
  let first: unknown;
  do {
    const query = new URLSearchParams({
      workspaceId: a.workspace,
      ...(cursor ? { startCursor: cursor } : {}),
    });
    const answer: any = await fetch(`${a.base}/api/connected/notion/${a.db}/item?${query}`, {
      headers: { Authorization: `Bearer ${a.token}` },
    }).then((r) => r.json());
    first ??= answer;
    cursor = answer.has_more ? answer.next_cursor : null;
    pages += 1;
  } while (cursor);
  const ms = performance.now() - start;
  const db: IDBDatabase = await new Promise((resolve, reject) => {
    const open = indexedDB.open('bench-floor', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('texts');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const t0 = performance.now();
  const text = JSON.stringify(first);
  const tx = db.transaction('texts', 'readwrite');
  tx.objectStore('texts').put(text, 'page');
  const own = performance.now() - t0;
  await new Promise((resolve) => (tx.oncomplete = resolve));
  const saved = performance.now() - t0;
  db.close();
  indexedDB.deleteDatabase('bench-floor');
  return { ms, pages, page: { own, saved, length: text.length } };
};

// The floor of the records' own time: each record the fetch wrote, as stored now, read back
// and parsed, then serialised with plain JSON.stringify (the least of three turns). Every
// member of a record is serialised once at least, whatever the writes are.
const plainSerialisation = async (_b: unknown, keys: string[]) => {
  const read = (key: string): Promise<string | null> =>
    new Promise((resolve) => {
      const open = indexedDB.open('tovemark-records');
      open.onerror = () => resolve(null);
      open.onsuccess = () => {
        const db = open.result;
        if (!db.objectStoreNames.contains('heads')) return resolve(null);
        const tx = db.transaction(['heads', 'pieces']);
        const head = tx.objectStore('heads').get(key);
        head.onsuccess = () => {
          const ids: number[] = head.result?.pieces ?? [];
          if (!ids.length) return resolve(null);
          const texts: string[] = [];
          let left = ids.length;
          ids.forEach((id, i) => {
            const get = tx.objectStore('pieces').get([key, id]);
            get.onsuccess = () => {
              texts[i] = get.result;
              if (--left === 0) resolve(texts.join(''));
            };
            get.onerror = () => resolve(null);
          });
        };
        head.onerror = () => resolve(null);
      };
    });
  let ms = 0;
  for (const key of keys) {
    const text = (await read(key)) ?? localStorage.getItem(key);
    if (text === null) continue;
    const value = JSON.parse(text);
    // Turns of at least 30 ms: the clock here counts whole milliseconds.
    let least = Infinity;
    for (let i = 0; i < 3; i += 1) {
      await new Promise((r) => setTimeout(r, 50));
      const t = performance.now();
      let times = 0;
      do {
        JSON.stringify(value);
        times += 1;
      } while (performance.now() - t < 30);
      least = Math.min(least, (performance.now() - t) / times);
    }
    ms += least;
  }
  return ms;
};

// Ticks a row on screen: the click's own work, and the time until the queue is saved.
const tick = async () => {
  const box = [...document.querySelectorAll('.item-row .ant-checkbox-input')].find((e) => {
    const r = e.getBoundingClientRect();
    return r.top > 60 && r.bottom < innerHeight - 100;
  }) as HTMLInputElement;
  const before = localStorage.getItem('actions');
  (window as any).__lagReset();
  const start = performance.now();
  box.click();
  const own = performance.now() - start;
  while (localStorage.getItem('actions') === before) await new Promise((r) => setTimeout(r, 0));
  const saved = performance.now() - start;
  const text = localStorage.getItem('actions')!;
  const t = performance.now();
  localStorage.setItem('bench-floor', text);
  const floor = performance.now() - t;
  localStorage.removeItem('bench-floor');
  await new Promise((r) => setTimeout(r, 200));
  return { own, saved, floor, lag: (window as any).__lag.max as number };
};

interface Figures {
  n: number;
  length: number;
  where: string;
  idle: number;
  ahead: number;
  fetchTotal: number;
  fetchLag: number;
  fetchBusy: number;
  idleBusy: number;
  saved: number;
  fetchText: number;
  fetchPut: number;
  fetchPageSaved: number;
  fetchOwn: number;
  plainOwn: number;
  fetchWrites: number;
  fetchWritten: number;
  bare: number;
  pages: number;
  floorOwn: number;
  floorSaved: number;
  tickOwnWrites: number;
  tickLongestWrite: number;
  tickNotionSaved: number;
  tickOwn: number;
  tickSaved: number;
  tickFloor: number;
  tickLag: number;
  restart: number;
  restartLoad: number;
  restartRows: number;
}

async function measure(n: number): Promise<Figures> {
  service = await startService({ port: servicePort, dataset: (d) => bigListData(d, DB, n) });
  const env = newProfile(`bench-${n}`);
  const shell = launch(env);
  // The first answer page waits until the monitor runs.
  await openListWithHeldFetch(shell, service, DB);
  await shell.until('the monitor', startLagMonitor);
  const web = webProcessOf(shell.child.pid!);
  if (!web) throw new Error('no web process');
  // The idle page is the page once its drawing ahead is done: only the web view's own work and
  // the monitor's turns are left.
  const ahead = await shell.run(drawnAhead, 1000, 60_000);
  const idleFrom = mainThreadRun(web);
  const idle = await shell.run(idleLag);
  const idleTo = mainThreadRun(web);
  const start = await shell.run(resetLag);
  const fetchFrom = mainThreadRun(web);
  service.release();
  const rows = await shell.until('every row', rowsAtLeast, n, 300_000);
  const fetchTo = mainThreadRun(web);
  const record = await shell.until(
    'the record saved',
    storedRecord,
    { key: 'notion', db: DB, items: n },
    120_000,
  );
  // The bare fetch below runs on a quiet page: the service's copies, written too, are saved first.
  await shell.until(
    'the copies saved',
    storedRecord,
    { key: 'local-notion-page', db: DB, items: n, lists: 'remotePageIdListMap' },
    120_000,
  );
  const fetched = await shell.run(writesSince, { since: start });
  const fetchedNotion = await shell.run(writesSince, { since: start, key: 'notion' });
  const plain = await shell.run(plainSerialisation, fetched.keys, 120_000);
  const bare = await shell.run(
    bareFetch,
    { base: `http://127.0.0.1:${servicePort}`, db: DB, workspace: WORKSPACE_ID, token: TEST_TOKEN },
    120_000,
  );
  const tickStart = await shell.run(() => performance.now());
  const ticked = await shell.run(tick, undefined, 60_000);
  // The tick's writes: the queue and its overlays, and the item in the "notion" record.
  const kind = record.where === 'IndexedDB' ? 'record saved' : 'record put';
  await shell.until(
    'the tick saved',
    (_b, a) =>
      ((window as any).__writes as Array<{ name: string; start: number; key: string }>).some(
        (w) => w.name === a.kind && w.key === 'notion' && w.start >= a.since,
      ),
    { since: tickStart, kind },
    60_000,
  );
  const tickWrites = await shell.run(writesSince, { since: tickStart });
  const tickNotion = await shell.run(writesSince, { since: tickStart, key: 'notion' });
  await shell.quit();
  await service.close();
  service = undefined;

  const started = Date.now();
  const offline = launch(env);
  await offline.until('the page', () => document.readyState === 'complete', undefined, 60_000);
  const loaded = Date.now() - started;
  await offline.run(() => ((location.hash = '#/connected/db-bench'), true));
  await offline.until('every row offline', rowsAtLeast, n, 120_000);
  const restart = Date.now() - started;
  const restartRows = await offline.run(listedItems);
  await offline.quit();
  return {
    n,
    length: record.length,
    where: record.where ?? 'nowhere',
    idle,
    ahead,
    fetchTotal: rows.at - start,
    fetchLag: rows.lag,
    fetchBusy: runShare(fetchFrom, fetchTo),
    idleBusy: runShare(idleFrom, idleTo),
    saved: (fetchedNotion.saved.end || fetchedNotion.put.end) - start,
    fetchText: fetched.text.max,
    fetchPut: fetched.put.max,
    fetchPageSaved: fetchedNotion.saved.max,
    fetchOwn: fetched.own,
    plainOwn: plain,
    fetchWrites: fetched.text.count,
    fetchWritten: fetchedNotion.written,
    bare: bare.ms,
    pages: bare.pages,
    floorOwn: bare.page.own,
    floorSaved: bare.page.saved,
    tickOwnWrites: tickWrites.own,
    tickLongestWrite: Math.max(tickWrites.text.max, tickWrites.put.max),
    tickNotionSaved: (tickNotion.saved.end || tickNotion.put.end) - tickStart,
    tickOwn: ticked.own,
    tickSaved: ticked.saved,
    tickFloor: ticked.floor,
    tickLag: ticked.lag,
    restart,
    restartLoad: loaded,
    restartRows,
  };
}

async function repeat<T>(times: number, run: () => Promise<T>): Promise<T[]> {
  const out: T[] = [];
  for (let i = 0; i < Math.max(1, times); i += 1) out.push(await run());
  return out;
}

/** Each number the median of the runs' (the middle one, or the mean of the two in the middle). */
function medians(runs: Figures[]): Figures {
  const out = { ...runs[0] } as Record<string, unknown>;
  for (const [key, value] of Object.entries(runs[0])) {
    if (typeof value !== 'number') continue;
    const sorted = runs.map((r) => (r as unknown as Record<string, number>)[key]).sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    out[key] = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  }
  return out as unknown as Figures;
}

it('large lists in the real shell', async () => {
  const all: Figures[] = [];
  const shell = 'real shell';
  for (const n of SIZES) {
    // Each size's figures as soon as they are measured.
    const f =
      n === SIZES[0] && SIZES.length > 1
        ? medians(await repeat(BASE_RUNS, () => measure(n)))
        : await measure(n);
    all.push(f);
    const name = (what: string) => `${shell}, ${f.n} items: ${what}`;
    const ms = (
      what: string,
      value: number,
      baseline: number | null,
      against: string | undefined,
      aim: { max: number } | { ratio: number } | null,
    ) => figure({ name: name(what), unit: 'ms', value, baseline, against, aim });
    const within = f.n === 5000 ? { max: BUDGET_MS } : null;
    figure({
      name: name(`"notion" record kept in ${f.where}`),
      unit: 'M chars',
      value: f.length / 1e6,
      baseline: null,
      aim: null,
    });
    ms(
      `first fetch (${f.pages} pages), every row shown`,
      f.fetchTotal,
      f.bare,
      'the same answer pages fetched and parsed bare',
      f.n >= 20000 ? { ratio: 2 } : null,
    );
    ms('first fetch, record saved', f.saved, null, undefined, null);
    const idlePage = 'an idle page of the same launch, its drawing ahead done';
    ms('first fetch, longest task (rows drawn and records written)', f.fetchLag, f.idle, idlePage, within);
    ms(
      'before the items come, longest task while the page draws ahead in its idle turns',
      f.ahead,
      f.idle,
      idlePage,
      null,
    );
    figure({
      name: name("first fetch, share of the time the web view's main thread ran"),
      unit: '%',
      value: f.fetchBusy,
      baseline: f.idleBusy,
      against: idlePage,
      aim: null,
    });
    const page = 'a bare write of one answer page (serialised and put)';
    ms('first fetch, longest serialisation of a record', f.fetchText, f.floorOwn, page, within);
    ms('first fetch, longest hand-off of a record to the storage', f.fetchPut, f.floorOwn, page, within);
    ms("first fetch, the records' own time on the page, all writes", f.fetchOwn, null, undefined, null);
    figure({
      name: name('first fetch, writes of the records'),
      unit: 'writes',
      value: f.fetchWrites,
      baseline: null,
      aim: null,
    });
    ms(
      'a plain JSON serialisation of the records the first fetch wrote, once each',
      f.plainOwn,
      null,
      undefined,
      null,
    );
    ms(
      'first fetch, longest wait until a write of the record is saved',
      f.fetchPageSaved,
      f.floorSaved,
      'a bare write of one answer page, until committed',
      null,
    );
    figure({
      name: name('first fetch, characters of the record written'),
      unit: 'M chars',
      value: f.fetchWritten / 1e6,
      baseline: f.length / 1e6,
      against: 'the record written once',
      aim: f.where === 'IndexedDB' ? { ratio: 2 } : null,
    });
    ms("tick, the click's own work", f.tickOwn, null, undefined, within);
    ms('tick, until the queue is saved', f.tickSaved, f.tickFloor, "a bare write of the queue's text", null);
    ms(
      "tick, the records' own time on the page",
      f.tickOwnWrites,
      f.tickFloor,
      "a bare write of the queue's text",
      within,
    );
    ms(
      'tick, longest write of one record on the page',
      f.tickLongestWrite,
      f.tickFloor,
      "a bare write of the queue's text",
      within,
    );
    ms(
      'tick, until the item is saved in the "notion" record',
      f.tickNotionSaved,
      f.floorSaved,
      'a bare write of one answer page, until committed',
      null,
    );
    ms('tick, longest task', f.tickLag, null, undefined, within);
    ms(
      `restart offline, every row shown (${f.restartRows} of ${f.n})`,
      f.restart,
      f.restartLoad,
      'the page load of the same launch',
      null,
    );
  }
  if (all.length > 1) {
    // Cost may grow with the items but no faster.
    const [a, b] = [all[0], all[all.length - 1]];
    const growth = (what: string, x: number, y: number, ratio: number | null = 1) =>
      figure({
        name: `${shell}, ${what} growth ${a.n} -> ${b.n} items`,
        unit: 'x',
        value: y / x,
        baseline: b.n / a.n,
        against: 'the growth of the items',
        aim: ratio === null ? null : { ratio },
      });
    // A first fetch's cost may grow up to 1.1 times as fast as its items.
    growth('first fetch', a.fetchTotal, b.fetchTotal, 1.1);
    growth("first fetch, the records' own time", a.fetchOwn, b.fetchOwn);
    // Beside it, what a plain serialisation of the same records does in this engine.
    growth('a plain JSON serialisation of the records', a.plainOwn, b.plainOwn, null);
    growth('tick saved', a.tickSaved, b.tickSaved);
    growth("tick, the records' own time", a.tickOwnWrites, b.tickOwnWrites);
    growth('restart', a.restart, b.restart);
  }
}, 3_600_000);
