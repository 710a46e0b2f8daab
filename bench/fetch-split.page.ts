// Diagnostic of the first fetch of a large list in the real shell (not part of `make bench`):
// where the long gaps between timer turns (bench/storage.page.ts's "longest task") go. While the
// stand-in service feeds the items, `perf` samples the web process (as root) and records when its
// main thread is switched in and out; the page times its own callbacks (animation frames, timers,
// request and storage events) and collects its performance measures. Figures: the fetch's time,
// the main thread's time on a CPU, preempted (runnable, waiting for a CPU) and asleep, and the
// sum of each kind of page callback; then, for the longest gaps, the same split and the main
// thread's samples by library (JavaScriptCore: script and garbage collection; WebKit: DOM,
// style, layout, painting; the kernel). Performance measures the page notes ("record text" …)
// are listed per gap, so marks added to the page for a look show there too. A gap in which the
// collector's helper threads ran holds a garbage collection; the longest gap without one is a
// figure of its own. The page's rendering tasks (React's scheduler posts them on a port made before
// the probes) and promise reactions are not among the callbacks: they are in the samples. Each
// frame's style, layout and paint after its callbacks is timed by a message posted from it, and
// the document's changes in a gap (elements added, and where) are listed with it. The stretch
// before the items come (SPLIT_AHEAD_MS, 3 s) is split the same way: the page draws ahead there,
// in its idle turns. SPLIT_KEEP=1 keeps perf's data for a closer look.
// Run: BENCH_SIZES=5000 E2E_CONFIG=bench/page.config.ts scripts/e2e.sh shell/build bench/fetch-split.page.ts --silent=false
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { afterAll, it } from 'vitest';
import { startService, type StandInService } from '../tests/service/server';
import { bigListData } from '../tests/service/fixtures/bigList';
import { endRuns, newProfile, PageShellRun, servicePort, webProcessOf } from '../shell/tests/e2e/harness';
import { TEST_TOKEN, WORKSPACE_ID } from '../tests/service/fixtures/index';
import { figure } from './figures';
import { openListWithHeldFetch } from './heldFetch';

const N = Number((process.env.BENCH_SIZES ?? '5000').split(',')[0]);
const DB = 'db-bench';
const GAPS = 8;
/** How long the stretch before the items come is watched (ms). */
const AHEAD_MS = Number(process.env.SPLIT_AHEAD_MS ?? 3000);
const COLLECTING_MS = 5;

let service: StandInService | undefined;
const runs: PageShellRun[] = [];
afterAll(() => endRuns(runs, service));

// In the page: every gap of over 16 ms between timer turns, the page's callbacks of 1 ms or more
// (each without the promise reactions it queued) and its performance measures.
const install = () => {
  const w = window as any;
  Object.assign(w, { __gaps: [], __cbs: [], __measures: [], __muts: [] });
  new MutationObserver((records) => {
    const t = performance.now();
    let added = 0;
    const where = new Set<string>();
    for (const r of records) {
      added += r.addedNodes.length;
      const el = (r.target as Element).closest?.('[class]') ?? (r.target.parentElement as Element | null);
      where.add(`${r.type}:${String(el?.className ?? r.target.nodeName).slice(0, 40)}`);
    }
    w.__muts.push({ t, added, where: [...where].slice(0, 4).join(' | ') });
  }).observe(document.documentElement, {
    subtree: true,
    childList: true,
    attributes: true,
    characterData: true,
  });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) w.__measures.push({ name: e.name, start: e.startTime, d: e.duration });
  }).observe({ entryTypes: ['measure'] });
  const timed = (kind: string, fn: (...a: unknown[]) => unknown) =>
    function (this: unknown, ...args: unknown[]) {
      const t = performance.now();
      try {
        return fn.apply(this, args);
      } finally {
        const d = performance.now() - t;
        if (d >= 1) w.__cbs.push({ kind, start: t, d });
      }
    };
  const frame = window.requestAnimationFrame.bind(window);
  // After each frame's callbacks, a message: it comes once the frame's style, layout and paint are done.
  const after = new MessageChannel();
  let frameEnd = 0;
  after.port2.onmessage = () => {
    const d = performance.now() - frameEnd;
    if (d >= 1) w.__cbs.push({ kind: 'frame rendering, after its callbacks', start: frameEnd, d });
    frameEnd = 0;
  };
  const framed = (cb: FrameRequestCallback) => (t: number) => {
    try {
      cb(t);
    } finally {
      if (!frameEnd) after.port1.postMessage(0);
      frameEnd = performance.now();
    }
  };
  window.requestAnimationFrame = (cb) => frame(timed('frame', framed(cb) as never) as FrameRequestCallback);
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  const wrapped = new WeakMap<object, EventListener>();
  EventTarget.prototype.addEventListener = function (this: EventTarget, type: string, fn: any, opts?: any) {
    if (typeof fn !== 'function') return add.call(this, type, fn, opts);
    const own = wrapped.get(fn) ?? (timed(`${this.constructor?.name} ${type}`, fn) as EventListener);
    wrapped.set(fn, own);
    return add.call(this, type, own, opts);
  };
  EventTarget.prototype.removeEventListener = function (
    this: EventTarget,
    type: string,
    fn: any,
    opts?: any,
  ) {
    return remove.call(this, type, (fn && wrapped.get(fn)) ?? fn, opts);
  };
  for (const proto of [
    XMLHttpRequest.prototype,
    IDBRequest.prototype,
    IDBTransaction.prototype,
    MessagePort.prototype,
  ]) {
    for (const prop of [
      'onload',
      'onreadystatechange',
      'onloadend',
      'onsuccess',
      'oncomplete',
      'onerror',
      'onmessage',
    ]) {
      let owner = proto;
      while (owner && !Object.getOwnPropertyDescriptor(owner, prop)) owner = Object.getPrototypeOf(owner);
      const d = owner && Object.getOwnPropertyDescriptor(owner, prop);
      if (!d?.set) continue;
      Object.defineProperty(proto, prop, {
        configurable: true,
        get() {
          return d.get!.call(this);
        },
        set(fn) {
          d.set!.call(this, typeof fn === 'function' ? timed(`${proto.constructor.name} ${prop}`, fn) : fn);
        },
      });
    }
  }
  // A stretch of the probes: begun with empty lists (the document's changes kept unless asked),
  // taken with the lag probe stopped.
  w.__beginSpan = (o: { changes?: boolean; clock?: boolean }) => {
    Object.assign(w, { __gaps: [], __cbs: [], __measures: [], ...(o.changes ? { __muts: [] } : {}) });
    w.__lag.on = true;
    if (o.clock) w.__lag.last = performance.now();
    return performance.now();
  };
  w.__takeSpan = () => {
    w.__lag.on = false;
    return { gaps: w.__gaps, cbs: w.__cbs, measures: w.__measures, muts: w.__muts };
  };
  const later = window.setTimeout;
  const turn = () => {
    const now = performance.now();
    if (w.__lag.on && now - w.__lag.last > 16) w.__gaps.push({ start: w.__lag.last, end: now });
    w.__lag.last = now;
    later(turn, 0);
  };
  (window as any).setTimeout = (fn: unknown, ms?: number, ...a: unknown[]) =>
    later(
      typeof fn === 'function' ? timed(ms ? 'timer' : 'zero-delay timer', fn as never) : (fn as never),
      ms,
      ...a,
    );
  w.__lag = { last: performance.now(), on: false };
  later(turn, 0);
  return { origin: performance.timeOrigin };
};

type Span = { start: number; end: number };
/** The document's changes of one observer call: when, elements added, and where (kind:class). */
type Change = { t: number; added: number; where: string };
/** What the probes saw over one stretch. */
type Probed = {
  gaps: Span[];
  cbs: { kind: string; start: number; d: number }[];
  measures: { name: string; start: number; d: number }[];
  muts: Change[];
};
type State = 'cpu' | 'preempted' | 'asleep';

/** The main thread's time in each state between a and b (ms, perf clock), from its switch records. */
function states(switches: { t: number; to: State }[], a: number, b: number): Record<State, number> {
  const out: Record<State, number> = { cpu: 0, preempted: 0, asleep: 0 };
  let state: State = 'cpu';
  let at = a;
  for (const s of switches) {
    if (s.t >= b) break;
    if (s.t > a) {
      out[state] += s.t - at;
      at = s.t;
    }
    state = s.to;
  }
  out[state] += b - at;
  return out;
}

it('first fetch, split', async () => {
  if (spawnSync('perf', ['--version']).status !== 0) throw new Error('perf is missing (linux-perf)');
  service = await startService({ port: servicePort, dataset: (d) => bigListData(d, DB, N) });
  const shell = new PageShellRun(newProfile(`split-${N}`));
  runs.push(shell);
  await openListWithHeldFetch(shell, service, DB);
  const { origin } = await shell.until('the probes', install);
  const web = webProcessOf(shell.child.pid!);
  if (!web) throw new Error('no web process');
  // Page clock -> perf's clock (CLOCK_MONOTONIC).
  const offset = Number(process.hrtime.bigint()) / 1e6 - Date.now();
  const mono = (page: number) => origin + page + offset;
  const dir = mkdtempSync(join(tmpdir(), 'fetch-split-'));
  const data = join(dir, 'perf.data');
  const perf = spawn(
    'perf',
    [
      'record',
      '-q',
      '--switch-events',
      '-e',
      'cpu-clock',
      '-F',
      '2000',
      '-k',
      'CLOCK_MONOTONIC',
      '-p',
      String(web),
      '-o',
      data,
    ],
    { stdio: 'ignore' },
  );
  // perf attaches; then the stretch before the items come, as bench/storage.page.ts measures it:
  // the page draws ahead in its idle turns what first clicks would draw.
  await new Promise((r) => setTimeout(r, 200));
  const aheadStart = await shell.run(() => (window as any).__beginSpan({ clock: true }) as number);
  await new Promise((r) => setTimeout(r, AHEAD_MS));
  const ahead = await shell.run(() => {
    return (window as any).__takeSpan() as Probed;
  });
  const start = await shell.run(() => (window as any).__beginSpan({ changes: true }) as number);
  service.release();
  const end = await shell.until(
    'every row',
    (_b, n: number) =>
      Number(document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount ?? 0) >= n &&
      performance.now(),
    N,
    300_000,
  );
  const page = await shell.run(() => {
    return (window as any).__takeSpan() as Probed;
  });
  // The same answer pages fetched bare by request objects, as the page's HTTP client does (the
  // next asked for before the last is parsed), in the same launch once the fetch is done.
  await new Promise((r) => setTimeout(r, 1500));
  const bareStart = await shell.run(
    () => (window as any).__beginSpan({ changes: true, clock: true }) as number,
  );
  const bare = await shell.run(
    async (_b, a: { base: string; db: string; workspace: string; token: string }) => {
      const w = window as any;
      const get = (cursor?: string) =>
        new Promise<string>((resolve, reject) => {
          const query = new URLSearchParams({
            workspaceId: a.workspace,
            ...(cursor ? { startCursor: cursor } : {}),
          });
          const xhr = new XMLHttpRequest();
          xhr.open('GET', `${a.base}/api/connected/notion/${a.db}/item?${query}`);
          xhr.setRequestHeader('Authorization', `Bearer ${a.token}`);
          xhr.onloadend = () =>
            xhr.status === 200 ? resolve(xhr.responseText) : reject(new Error(String(xhr.status)));
          xhr.send();
        });
      let next = get();
      for (;;) {
        const answer = JSON.parse(await next);
        if (!answer.has_more) break;
        next = get(answer.next_cursor);
      }
      return w.__takeSpan() as Probed;
    },
    { base: `http://127.0.0.1:${servicePort}`, db: DB, workspace: WORKSPACE_ID, token: TEST_TOKEN },
    120_000,
  );
  perf.kill('SIGINT');
  await new Promise((r) => perf.on('exit', r));
  const names = Object.fromEntries(
    readdirSync(`/proc/${web}/task`).map((t) => [
      t,
      readFileSync(`/proc/${web}/task/${t}/comm`, 'utf8').trim(),
    ]),
  );
  const lines = spawnSync('perf', ['script', '-i', data, '-F', 'tid,time,ip,dso', '--show-switch-events'], {
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  }).stdout.split('\n');
  if (process.env.SPLIT_KEEP) console.log(`perf data kept in ${data}`);
  else rmSync(dir, { recursive: true, force: true });
  const switches: { t: number; to: State }[] = [];
  const samples: { tid: string; t: number; dso: string }[] = [];
  for (const line of lines) {
    const m = line.trim().match(/^(\d+)\s+([\d.]+):\s+(.*)$/);
    if (!m) continue;
    const [, tid, time, rest] = m;
    const t = Number(time) * 1000;
    const sw = rest.match(/^PERF_RECORD_SWITCH (IN|OUT)\s*(preempt)?/);
    if (sw) {
      if (tid === String(web))
        switches.push({ t, to: sw[1] === 'IN' ? 'cpu' : sw[2] ? 'preempted' : 'asleep' });
      continue;
    }
    const dso = rest.match(/\((.*)\)$/)?.[1] ?? rest;
    samples.push({ tid, t, dso: (dso.split('/').pop() ?? dso).replace(/\.so[.\d]*$/, '') });
  }
  const bySource = (a: number, b: number) => {
    const ms: Record<string, number> = {};
    for (const s of samples) {
      if (s.t < a || s.t >= b) continue;
      const key =
        s.tid === String(web) ? `main thread in ${s.dso}` : `other threads (${names[s.tid] ?? s.tid})`;
      ms[key] = (ms[key] ?? 0) + 0.5;
    }
    return Object.entries(ms).sort((x, y) => y[1] - x[1]);
  };
  const ms = (name: string, value: number) =>
    figure({
      name: `real shell, ${N} items, first fetch split: ${name}`,
      unit: 'ms',
      value,
      baseline: null,
      aim: null,
    });
  const whole = states(switches, mono(start), mono(end));
  ms('every row shown', end - start);
  ms("the web view's main thread on a CPU", whole.cpu);
  ms("the web view's main thread preempted", whole.preempted);
  ms("the web view's main thread asleep", whole.asleep);
  const kinds = new Map<string, number>();
  for (const c of page.cbs)
    if (c.start >= start && c.start < end) kinds.set(c.kind, (kinds.get(c.kind) ?? 0) + c.d);
  for (const [kind, sum] of [...kinds].sort((a, b) => b[1] - a[1])) ms(`page callbacks "${kind}", sum`, sum);
  for (const [source, sum] of bySource(mono(start), mono(end)).slice(0, 8)) ms(`samples of ${source}`, sum);
  // Each kind of measure: its count, its time and the main thread's samples within it by library.
  for (const name of new Set(page.measures.map((m) => m.name))) {
    const all = page.measures.filter((m) => m.name === name && m.start >= start && m.start < end);
    const within: Record<string, number> = {};
    for (const m of all)
      for (const [source, v] of bySource(mono(m.start), mono(m.start + m.d)))
        if (source.startsWith('main')) within[source] = (within[source] ?? 0) + v;
    const sources = Object.entries(within)
      .sort((a, b) => b[1] - a[1])
      .map(([source, v]) => `${source.replace('main thread in ', '')} ${v}`);
    console.log(
      `measure "${name}": ${all.length}, ${all.reduce((n, m) => n + m.d, 0).toFixed(0)} ms; main thread samples (ms): ${sources.join(', ')}`,
    );
  }
  const longest = [...page.gaps].sort((a, b) => b.end - b.start - (a.end - a.start));
  // A gap in which the collector's helper threads ran holds (part of) a garbage collection.
  const collecting = (gap: Span) =>
    samples.filter(
      (x) =>
        x.tid !== String(web) &&
        names[x.tid] === 'HeapHelper' &&
        x.t >= mono(gap.start) &&
        x.t < mono(gap.end),
    ).length *
      0.5 >=
    COLLECTING_MS;
  const span = (gap: Span | undefined) => (gap ? gap.end - gap.start : 0);
  ms('longest gap between timer turns', span(longest[0]));
  ms(
    `longest gap in which the collector's helper threads ran under ${COLLECTING_MS} ms`,
    span(longest.find((gap) => !collecting(gap))),
  );
  figure({
    name: `real shell, ${N} items, first fetch split: of the ${GAPS} longest gaps, those with the collector at work`,
    unit: 'gaps',
    value: longest.slice(0, GAPS).filter(collecting).length,
    baseline: null,
    aim: null,
  });
  // The longest gaps of a stretch, each split by the main thread's state, the page's callbacks
  // and measures in it, and the samples by library.
  const gapLines = (of: typeof page, from: number, count: number) => {
    for (const gap of [...of.gaps].sort((a, b) => span(b) - span(a)).slice(0, count)) {
      const within = (s: number, d: number) => s + d > gap.start && s < gap.end;
      const split = states(switches, mono(gap.start), mono(gap.end));
      console.log(
        [
          `gap of ${span(gap).toFixed(0)} ms at +${(gap.start - from).toFixed(0)} ms (perf ${(mono(gap.start) / 1000).toFixed(3)}-${(mono(gap.end) / 1000).toFixed(3)} s)${collecting(gap) ? ' (collecting)' : ''}: main thread on a CPU ${split.cpu.toFixed(0)}, preempted ${split.preempted.toFixed(0)}, asleep ${split.asleep.toFixed(0)}`,
          `  in it: ${[
            ...of.cbs
              .filter((c) => within(c.start, c.d))
              .map((c) => ({ name: c.kind, start: c.start, d: c.d })),
            ...of.measures.filter((m) => within(m.start, m.d) && m.name !== 'record saved'),
          ]
            .sort((a, b) => a.start - b.start)
            .map((c) => `+${(c.start - gap.start).toFixed(0)} ${c.name} ${c.d.toFixed(0)}`)
            .join(', ')}`,
          `  elements changed: ${of.muts
            .filter((m) => m.t >= gap.start && m.t <= gap.end + 2 && !m.where.includes('js-animated'))
            .map((m) => `+${(m.t - gap.start).toFixed(0)} ${m.added} added, ${m.where}`)
            .join('; ')}`,
          `  samples (ms): ${bySource(mono(gap.start), mono(gap.end))
            .slice(0, 6)
            .map(([k, v]) => `${k} ${v}`)
            .join(', ')}`,
        ].join('\n'),
      );
    }
  };
  console.log('the first fetch:');
  gapLines(page, start, GAPS);
  const aheadLongest = [...ahead.gaps].sort((a, b) => span(b) - span(a));
  ms(`before the items come (${AHEAD_MS} ms), longest gap between timer turns`, span(aheadLongest[0]));
  const bareLongest = [...bare.gaps].sort((a, b) => span(b) - span(a));
  ms('the same pages fetched bare by request objects, longest gap between timer turns', span(bareLongest[0]));
  console.log('the same pages fetched bare:');
  gapLines(bare, bareStart, 3);
  console.log('before the items come:');
  gapLines(ahead, aheadStart, 3);
  await shell.quit();
}, 900_000);
