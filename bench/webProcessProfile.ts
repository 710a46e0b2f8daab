// Where the web process's main thread spends its time during one start-up, by step and by library
// (JavaScriptCore, WebKit, fontconfig, ...), sampled with `perf` (bench/startup-shell.page.ts with
// BENCH_PERF=1). The samples carry wall-clock times, so the page's marks cut them into its steps.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';

const HZ = 2999;

/** Whether `perf` can sample the whole machine here. */
export function canProfile(): boolean {
  return spawnSync('perf', ['--version'], { stdio: 'ignore' }).status === 0;
}

/** Starts sampling every process into `file`; settles once perf has begun writing. */
export async function startProfile(file: string): Promise<ChildProcess> {
  const perf = spawn('perf', ['record', '-a', '-q', '-F', String(HZ), '-k', 'CLOCK_REALTIME', '-o', file], {
    stdio: 'ignore',
  });
  const deadline = Date.now() + 10_000;
  while (!(existsSync(file) && statSync(file).size > 0)) {
    if (perf.exitCode !== null || Date.now() > deadline) throw new Error('perf did not start');
    await new Promise((r) => setTimeout(r, 20));
  }
  return perf;
}

/** Ends the sampling and waits for perf to write its file. */
export async function stopProfile(perf: ChildProcess): Promise<void> {
  const ended = new Promise((r) => perf.once('exit', r));
  perf.kill('SIGINT');
  await ended;
}

/** The web process a shell started (its child named WebKitWebProcess), if there is one. */
export function webProcessOf(shellPid: number): number | undefined {
  const kids = spawnSync('pgrep', ['-P', String(shellPid), '-l'], { encoding: 'utf8' }).stdout;
  const pid = /^(\d+) WebKitWebProces/m.exec(kids)?.[1];
  return pid ? Number(pid) : undefined;
}

/**
 * The main thread's samples of `pid` cut at `steps` (name and page-clock time, in order, from
 * `origin` the page's time origin in epoch ms): one line per step with its CPU time and the
 * libraries it was spent in.
 */
export function cpuBySteps(file: string, pid: number, origin: number, steps: [string, number][]): string[] {
  const out = spawnSync('perf', ['script', '-i', file, '--tid', String(pid), '-F', 'time,ip,dso', '--ns'], {
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  }).stdout;
  const counts = steps.slice(1).map(() => new Map<string, number>());
  for (const line of out.split('\n')) {
    const m = /^\s*([\d.]+):\s+[0-9a-f]+\s+\((.*)\)\s*$/.exec(line);
    if (!m) continue;
    const at = Number(m[1]) * 1000 - origin;
    const i = steps.findIndex(([, t], j) => j > 0 && at < t) - 1;
    if (i < 0 || at < steps[0][1]) continue;
    const lib = (m[2].split('/').pop() ?? '?')
      .replace(/\.so[.\d]*$/, '')
      .replace(/^perf-\d+\.map$/, 'JIT code');
    counts[i].set(lib, (counts[i].get(lib) ?? 0) + 1);
  }
  const ms = (n: number) => (n * 1000) / HZ;
  return counts.map((c, i) => {
    const total = [...c.values()].reduce((s, n) => s + n, 0);
    const libs = [...c]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 5)
      .map(([lib, n]) => `${lib} ${ms(n).toFixed(0)}`)
      .join(', ');
    const [from, to] = [steps[i][1], steps[i + 1][1]];
    return `${from.toFixed(0).padStart(6)}-${to.toFixed(0).padEnd(6)} ${ms(total).toFixed(0).padStart(4)} ms  to ${steps[i + 1][0]}: ${libs}`;
  });
}
