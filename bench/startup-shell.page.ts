// Start-up in the real shell (WebKitGTK under Xvfb) with the product's page against the stand-in
// service: a signed-in start that opens its last list, from exec to that list's first rows
// painted, beside the bare WebKitGTK window revealed as the app is (bench/bare_webview.c
// --reveal) and the signed-out start, each run alternated with the others. The signed-in profile
// is made once (signed in, the list opened and stored), then copied for each run, so every run
// starts from the same cached list.
// Diagnostic: where the page's time goes from the navigation to its first rows (the boot's
// performance marks), and, in a page built with TOVEMARK_TRACE_MODULES=1, how long each
// package's modules took to evaluate; with BENCH_TRACE_ALL=1 also every mark of the last signed-in
// run, its requests to the service and the main thread's busy spells, for the floor below too; with
// BENCH_PERF=1 (perf installed) the web process's main thread of the last signed-in run and of the
// last floor run sampled, its CPU time by step of the boot and by library (bench/webProcessProfile.ts).
// Beside them, what matching the fonts of the first screen's styles costs the web view
// (bench/fontFloor.ts).
// The signed-in start's floor, alternated with the runs above: the same page shell serving the
// signed-in first screen's libraries alone, drawn from static data and revealed as the page is
// (bench/signed-in-libraries.tsx), from exec to its rows painted; its item rows and font styles
// are checked against the product's first screen in the same run.
// Run: bash bench/startup-shell.sh (or `make bench`).
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, renameSync, rmdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, it } from 'vitest';
import { startService, type StandInService } from '../tests/service/server';
import { TASKS_DB, TEST_TOKEN } from '../tests/service/fixtures/index';
import { endRuns, newProfile, PageShellRun, pageShellExe, servicePort } from '../shell/tests/e2e/harness';
import { figure, median } from './figures';
import { compileBench, fontFloor, fontStyles, type FontStyles } from './fontFloor';
import { canProfile, cpuBySteps, startProfile, stopProfile, webProcessOf } from './webProcessProfile';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const DB = TASKS_DB;
const TRACE = process.env.TOVEMARK_TRACE_MODULES === '1';
// Also every mark of the last signed-in run, with the main thread's busy spells.
const TRACE_ALL = process.env.BENCH_TRACE_ALL === '1';
// Also the web process's main thread sampled with perf in the last signed-in run and the last run
// of its floor: its CPU time in each step of the boot, by library.
const PERF = process.env.BENCH_PERF === '1';

let service: StandInService | undefined;
const runs: PageShellRun[] = [];
const work = mkdtempSync(join(tmpdir(), 'startup-bench-'));
afterAll(async () => {
  await endRuns(runs, service);
  rmSync(work, { recursive: true, force: true });
});

/** The time (ms since the epoch) a visible window named `name` first shows painted pixels. */
function firstFrame(watch: string, name: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const w = spawn(watch, [name, '30000'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    w.stdout.on('data', (c) => (out += String(c)));
    w.on('exit', (code) =>
      code === 0 ? resolve(Number(out.trim())) : reject(new Error(`no frame of ${name}`)),
    );
  });
}

// Sent to the page as soon as it answers: watches for the first item row and notes when it was
// painted (page clock). `late`: the row was there before the watch began.
const watchRows = (_b: unknown, traceBusy: boolean) => {
  const w = window as any;
  if (!w.__rows) {
    const late = !!document.querySelector('.item-row');
    const count = () => document.querySelectorAll('.item-row').length;
    w.__rows = { at: late ? performance.now() : 0, late, count: late ? count() : 0 };
    if (!late) {
      const seen = new MutationObserver(() => {
        if (!document.querySelector('.item-row')) return;
        seen.disconnect();
        requestAnimationFrame(() =>
          setTimeout(() => Object.assign(w.__rows, { at: performance.now(), count: count() }), 0),
        );
      });
      seen.observe(document.documentElement, { childList: true, subtree: true });
    }
    if (traceBusy) {
      // The main thread's busy spells from here on: gaps of 20 ms and more between two turns of
      // a message channel's ping.
      const busy: [number, number][] = (w.__busy = []);
      const ping = new MessageChannel();
      let last = performance.now();
      ping.port1.onmessage = () => {
        const now = performance.now();
        if (now - last >= 20) busy.push([last, now]);
        last = now;
        if (now < 10_000) ping.port2.postMessage(0);
      };
      ping.port2.postMessage(0);
    }
  }
  return true;
};

// The epoch time the rows were painted, once they were.
const rowsPainted = () => {
  const r = (window as any).__rows;
  return r?.at > 0
    ? { at: performance.timeOrigin + r.at, late: r.late as boolean, count: r.count as number }
    : false;
};

// The page's own marks and the navigation's times (page clock), once the first screen ended.
const pageTrace = () => {
  if (document.documentElement.classList.contains('first-screen')) return false;
  const nav = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined;
  const marks = performance.getEntriesByType('mark').map((m) => [m.name, m.startTime] as const);
  const rows = (window as any).__rows?.at;
  if (rows > 0) marks.push(['first rows painted', rows]);
  // The page's requests to the service: when each was asked for and came.
  for (const r of performance.getEntriesByType('resource') as PerformanceResourceTiming[]) {
    const path = new URL(r.name).pathname;
    if (path.startsWith('/api/'))
      marks.push([`request ${path} asked`, r.startTime], [`request ${path} came`, r.responseEnd]);
  }
  for (const [from, to] of (window as any).__busy ?? [])
    marks.push([`busy ${(to - from).toFixed(0)} ms from`, from]);
  return {
    origin: performance.timeOrigin,
    nav: nav ? { responseEnd: nav.responseEnd, domInteractive: nav.domInteractive } : null,
    marks,
  };
};

// Whether the stored lists' record (in the records database or local storage) names `db` as the last list.
const lastListStored = async (_b: unknown, db: string) => {
  const wanted = `"lastViewBlockId":${JSON.stringify(db)}`;
  if (localStorage.getItem('connected-block')?.includes(wanted)) return true;
  return new Promise<boolean>((resolve) => {
    const open = indexedDB.open('tovemark-records');
    open.onerror = () => resolve(false);
    open.onsuccess = () => {
      const names = open.result.objectStoreNames;
      if (!names.contains('heads') || !names.contains('pieces')) return resolve(false);
      const tx = open.result.transaction(['heads', 'pieces']);
      const head = tx.objectStore('heads').get('connected-block');
      head.onerror = () => resolve(false);
      head.onsuccess = () => {
        const ids: number[] = head.result?.pieces ?? [];
        const texts: string[] = [];
        let left = ids.length;
        if (!left) return resolve(false);
        ids.forEach((id, i) => {
          const get = tx.objectStore('pieces').get(['connected-block', id]);
          get.onerror = () => resolve(false);
          get.onsuccess = () => {
            texts[i] = get.result;
            if (--left === 0) resolve(texts.join('').includes(wanted));
          };
        });
      };
    };
  });
};

type Trace = Exclude<ReturnType<typeof pageTrace>, false>;

/** The trace with the program's start (epoch ms) as a mark on the page clock (before its navigation). */
function withExec(t: Trace, start: number): Trace {
  return { ...t, marks: [...t.marks, ['the program started', start - t.origin]] };
}

/** Sends `watchRows` until the page answers (jobs sent before its bridge is there go unanswered). */
async function watchEarly(shell: PageShellRun): Promise<void> {
  for (;;) {
    if (shell.exit) throw new Error(`the page shell ended\n${shell.output}`);
    if (await shell.run(watchRows, TRACE_ALL, 20).catch(() => false)) return;
  }
}

function packageOf(module: string): string {
  const parts = module.split('/');
  if (parts[0] === 'node_modules') return parts.slice(0, parts[1].startsWith('@') ? 3 : 2).join('/');
  return parts.slice(0, 2).join('/');
}

/** The boot's marks as steps from the navigation, and the modules' evaluation by package. */
function showTrace(what: string, traces: Trace[]): void {
  const steps = new Map<string, number[]>();
  const packages = new Map<string, number[]>();
  for (const t of traces) {
    const own = t.marks.filter(([name]) => !/^(module[<>]|style[<>]|busy )/.test(name));
    // A mark made again (a component's later renders) counts at its first time.
    const first = new Map<string, number>();
    for (const [name, at] of own) if (!first.has(name)) first.set(name, at);
    // The entry's first module begins once the entry is loaded and parsed.
    const entryStart = t.marks.find(([name]) => name.startsWith('module>'));
    if (entryStart) first.set('the first module begins', entryStart[1]);
    for (const [name, at] of first) (steps.get(name) ?? steps.set(name, []).get(name)!).push(at);
    if (t.nav) for (const [k, v] of Object.entries(t.nav)) (steps.get(k) ?? steps.set(k, []).get(k)!).push(v);
    // Each module's own time: from its start to its end, less the modules it started meanwhile.
    const sums = new Map<string, number>();
    const open: { name: string; at: number; inner: number }[] = [];
    let styleAt = 0;
    for (const [name, at] of t.marks) {
      if (name.startsWith('style>')) styleAt = at;
      else if (name.startsWith('style<')) {
        const p = `styles built: ${name.slice(6).split('-')[0]}`;
        sums.set(p, (sums.get(p) ?? 0) + at - styleAt);
      } else if (name.startsWith('module>')) open.push({ name: name.slice(7), at, inner: 0 });
      else if (name.startsWith('module<') && open.at(-1)?.name === name.slice(7)) {
        const m = open.pop()!;
        const own = at - m.at - m.inner;
        if (open.length) open[open.length - 1].inner += at - m.at;
        const p = packageOf(m.name);
        sums.set(p, (sums.get(p) ?? 0) + own);
      }
    }
    for (const [p, ms] of sums) (packages.get(p) ?? packages.set(p, []).get(p)!).push(ms);
  }
  const lines = [...steps].map(([k, v]) => [k, median(v)] as const).sort((a, b) => a[1] - b[1]);
  console.log(`${what}: page clock (ms from the navigation, median of ${traces.length})`);
  for (const [k, v] of lines) console.log(`  ${v.toFixed(1).padStart(8)}  ${k}`);
  if (packages.size) {
    const evaluated = [...packages]
      .filter(([k]) => !k.startsWith('styles'))
      .map(([k, v]) => [k, median(v)] as const)
      .sort((a, b) => b[1] - a[1]);
    const total = evaluated.reduce((s, [, v]) => s + v, 0);
    console.log(`${what}: modules' evaluation by package, ${total.toFixed(1)} ms in all`);
    for (const [k, v] of evaluated.filter(([, v]) => v >= 0.5))
      console.log(`  ${v.toFixed(1).padStart(8)}  ${k}`);
    const styles = [...packages]
      .filter(([k]) => k.startsWith('styles'))
      .map(([k, v]) => [k, median(v)] as const);
    const built = styles.reduce((s, [, v]) => s + v, 0);
    console.log(`${what}: the UI library's styles built, ${built.toFixed(1)} ms in all`);
    // Every style built is listed: each is one the first screen's styles at build time could hold.
    for (const [k, v] of styles.sort((a, b) => b[1] - a[1]))
      console.log(`  ${v.toFixed(1).padStart(8)}  ${k}`);
  }
}

/** Builds the page shell serving bench/signed-in-libraries.tsx beside the page shell; answers it. */
function signedInFloorShell(): string {
  const build = dirname(pageShellExe);
  const out = join(build, 'signed-in-libraries-page');
  const run = (what: string, cmd: string, args: string[], env = process.env) => {
    const r = spawnSync(cmd, args, { encoding: 'utf8', env });
    if (r.status !== 0) throw new Error(`cannot build ${what}:\n${r.stdout}${r.stderr}`);
  };
  run(
    'the signed-in libraries page',
    'npx',
    [
      'vite',
      'build',
      '-c',
      'bench/first-screen-libraries.config.ts',
      '--logLevel',
      'error',
      '--outDir',
      out,
      '--emptyOutDir',
    ],
    { ...process.env, NODE_ENV: 'production', FLOOR_PAGE: 'signed-in-libraries.html' },
  );
  renameSync(join(out, 'bench/signed-in-libraries.html'), join(out, 'index.html'));
  rmdirSync(join(out, 'bench'));
  run('its shell', 'cmake', [
    '--build',
    build,
    '-j',
    process.env.JOBS ?? '4',
    '--target',
    'signed_in_libraries_shell',
  ]);
  return join(build, 'signed_in_libraries_shell');
}

/** The steps of a start-up the profile is cut at: the navigation, then each mark there is, in order. */
const PROFILE_STEPS = [
  'boot: entry evaluated',
  'boot: records read',
  'boot: render',
  'boot: root layout committed',
  'boot: root layout mounted',
  'reveal: restore asked',
  'first rows painted',
];

/** Sampling of one run with perf (BENCH_PERF=1): started before the shell, read once the run ended. */
class RunProfile {
  private constructor(
    private readonly file: string,
    private readonly perf: Awaited<ReturnType<typeof startProfile>>,
  ) {}

  static async start(file: string, wanted: boolean): Promise<RunProfile | undefined> {
    return wanted ? new RunProfile(file, await startProfile(file)) : undefined;
  }

  /** Stops sampling; the lines of the web process's main thread by step of `trace`. */
  async lines(shell: PageShellRun, trace: Trace): Promise<string[]> {
    const web = webProcessOf(shell.child.pid!);
    await stopProfile(this.perf);
    if (!web) return ['(no web process found)'];
    const at = new Map(trace.marks);
    const steps: [string, number][] = [['the navigation', 0]];
    for (const name of PROFILE_STEPS) if (at.has(name)) steps.push([name, at.get(name)!]);
    return cpuBySteps(this.file, web, trace.origin, steps);
  }
}

/** The font styles of `b` that `a` lacks, as "size weight style" texts. */
function stylesLacking(a: FontStyles, b: FontStyles): string[] {
  const key = (l: FontStyles['lines'][number]) => l.slice(0, 3).join(' ');
  const have = new Set(a.lines.map(key));
  return [...new Set(b.lines.map(key))].filter((k) => !have.has(k));
}

it('start-up in the real shell, signed out and signed in', async () => {
  service = await startService({ port: servicePort });
  const bare = compileBench('bare_webview', 'gtk+-3.0 webkit2gtk-4.1', work);
  const watch = compileBench('first_frame', 'x11', work);
  const floorShell = signedInFloorShell();

  // The signed-in profile: signed in, the list opened and its records stored.
  const made = newProfile('bench-startup-signed-in');
  const maker = new PageShellRun(made);
  runs.push(maker);
  await maker.openSignedIn(TEST_TOKEN, DB);
  await maker.until('the first rows', () => !!document.querySelector('.item-row'), undefined, 60_000);
  await maker.until('the last list stored', lastListStored, DB, 60_000);
  await maker.quit();

  const signedIn: number[] = [];
  const signedInFrame: number[] = [];
  const signedOut: number[] = [];
  const reveal: number[] = [];
  const inTraces: Trace[] = [];
  const outTraces: Trace[] = [];
  let late = 0;
  const rowCounts: number[] = [];
  const floorRuns: number[] = [];
  const floorCounts: number[] = [];
  let floorScreen: FontStyles | undefined;
  const floorTraces: Trace[] = [];
  let firstScreen: FontStyles | undefined;
  const profiles: [string, string[]][] = [];
  const profiling = PERF && canProfile();
  if (PERF && !profiling) console.log('(BENCH_PERF=1: perf cannot sample here, no profile)');
  for (let n = 0; n < RUNS; n++) {
    const profileThis = profiling && n === RUNS - 1;
    // Signed in, opening the cached last list.
    const home = join(work, `signed-in-${n}`);
    cpSync(made.HOME!, home, { recursive: true });
    const env = Object.fromEntries(
      Object.entries(made).map(([k, v]) => [k, typeof v === 'string' ? v.replace(made.HOME!, home) : v]),
    );
    let profile = await RunProfile.start(join(work, 'signed-in.perf'), profileThis);
    let start = Date.now();
    let shell = new PageShellRun(env);
    runs.push(shell);
    let frame = firstFrame(watch, 'Tovemark');
    await watchEarly(shell);
    const rows = await shell.until('the first rows', rowsPainted, undefined, 60_000);
    if (rows.late) late += 1;
    rowCounts.push(rows.count);
    signedIn.push(rows.at - start);
    signedInFrame.push((await frame) - start);
    inTraces.push(withExec(await shell.until('the first screen ended', pageTrace), start));
    if (profile) profiles.push(['signed in', await profile.lines(shell, inTraces.at(-1)!)]);
    if (n === RUNS - 1) firstScreen = await shell.run(fontStyles);
    shell.kill();
    await shell.ended();

    // Signed out, a fresh profile.
    start = Date.now();
    shell = new PageShellRun(newProfile(`bench-startup-signed-out-${n}`));
    runs.push(shell);
    frame = firstFrame(watch, 'Tovemark');
    signedOut.push((await frame) - start);
    outTraces.push(await shell.until('the first screen ended', pageTrace));
    shell.kill();
    await shell.ended();

    // The signed-in first screen's libraries alone, in the same page shell.
    profile = await RunProfile.start(join(work, 'floor.perf'), profileThis);
    start = Date.now();
    shell = new PageShellRun(newProfile(`bench-startup-floor-${n}`), floorShell);
    runs.push(shell);
    await watchEarly(shell);
    const floorRows = await shell.until("the floor's rows", rowsPainted, undefined, 60_000);
    floorRuns.push(floorRows.at - start);
    floorCounts.push(floorRows.count);
    floorTraces.push(withExec(await shell.until("the floor's first screen ended", pageTrace), start));
    if (profile)
      profiles.push([
        "the signed-in first screen's libraries alone",
        await profile.lines(shell, floorTraces.at(-1)!),
      ]);
    if (n === RUNS - 1) floorScreen = await shell.run(fontStyles);
    shell.kill();
    await shell.ended();

    // The bare window revealed as the app is.
    start = Date.now();
    const b = spawn(bare, ['--reveal', join(work, `bare-${n}`)], { stdio: 'ignore' });
    reveal.push((await firstFrame(watch, 'bare')) - start);
    b.kill('SIGTERM');
    await new Promise((r) => b.once('exit', r));
  }

  // What matching the fonts of the first screen's styles costs the web view.
  const fonts = fontFloor(work, firstScreen!, RUNS);
  const floor = median(reveal);
  const against = 'bare WebKitGTK window revealed as the app is (theme question, 50 ms, show, 50 ms, show)';
  figure({
    name: `start-up, signed in: exec to the last list's first rows painted (median of ${RUNS}${late ? `, ${late} seen late` : ''})`,
    unit: 'ms',
    value: median(signedIn),
    baseline: floor,
    against,
    aim: { ratio: 1.3 },
  });
  // The floor must not draw more than the product's first screen: more rows, or font styles the
  // product does not lay out, would lift it. What it lacks is said too.
  const drawn = median(rowCounts);
  const extra = stylesLacking(firstScreen!, floorScreen!);
  const lacks = stylesLacking(floorScreen!, firstScreen!);
  const differs = [
    median(floorCounts) > drawn ? `it draws ${median(floorCounts)} item rows, the product ${drawn}` : '',
    extra.length ? `font styles the product lacks: ${extra.join(', ')}` : '',
    lacks.length ? `font styles it lacks: ${lacks.join(', ')}` : '',
  ].filter(Boolean);
  const floorAgainst = `the page shell with the signed-in first screen's libraries alone (bench/signed-in-libraries.tsx, ${median(floorCounts)} item rows)`;
  figure({
    name: `start-up, signed in: exec to the last list's first rows painted (median of ${RUNS}), beside the signed-in first screen's libraries alone${differs.length ? ` (floor unlike the product: ${differs.join('; ')})` : ''}`,
    unit: 'ms',
    value: median(signedIn),
    baseline: median(floorRuns),
    against: floorAgainst,
    aim: { ratio: 1.15 },
  });
  figure({
    name: `start-up, signed in: exec to the first rows painted, the signed-in first screen's libraries alone (median of ${RUNS})`,
    unit: 'ms',
    value: median(floorRuns),
    baseline: floor,
    against,
    aim: null,
  });
  figure({
    name: `start-up, signed in: exec to the first painted frame (median of ${RUNS})`,
    unit: 'ms',
    value: median(signedInFrame),
    baseline: floor,
    against,
    aim: null,
  });
  figure({
    name: `start-up, signed out, in the page shell: exec to the first painted frame (median of ${RUNS})`,
    unit: 'ms',
    value: median(signedOut),
    baseline: floor,
    against,
    aim: null,
  });
  if (TRACE_ALL) {
    const every = (what: string, t: Trace) => {
      console.log(`${what}: every mark (page clock)`);
      for (const [name, at] of t.marks
        .filter(([n]) => !/^(module|style)[<>]/.test(n))
        .sort((a, b) => a[1] - b[1]))
        console.log(`  ${at.toFixed(1).padStart(8)}  ${name}`);
    };
    every('signed in, last run', inTraces.at(-1)!);
    every("the signed-in first screen's libraries alone, last run", floorTraces.at(-1)!);
  }
  figure({
    name: `start-up, signed in: a bare window lays out a line in each of the first screen's ${fonts.styles} font styles, in the page's font stack (median of ${RUNS})`,
    unit: 'ms',
    value: fonts.stack,
    baseline: fonts.one,
    against: `the same lines in ${fonts.family} alone`,
    aim: null,
  });
  console.log(`signed in: the first screen's font stack ${firstScreen!.family}`);
  console.log(`signed in: item rows in the page when the first rows were painted: ${rowCounts.join(', ')}`);
  console.log(`signed in: the floor's item rows when painted: ${floorCounts.join(', ')}`);
  if (differs.length)
    console.log(`signed in: the floor is unlike the product's first screen: ${differs.join('; ')}`);
  showTrace('signed in', inTraces);
  showTrace("the signed-in first screen's libraries alone", floorTraces);
  for (const [what, lines] of profiles) {
    console.log(
      `${what}, last run: the web process's main thread, CPU ms by step (page clock) and library (perf)`,
    );
    for (const line of lines) console.log(`  ${line}`);
  }
  showTrace('signed out', outTraces);
  if (!TRACE) console.log("(build the page with TOVEMARK_TRACE_MODULES=1 for the modules' evaluation)");
});
