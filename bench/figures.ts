// One figure of a benchmark as the runner (scripts/bench-all.sh) collects it: a JSON line
// appended to the file named by BENCH_FIGURES, or printed when that is unset.
import { appendFileSync } from 'node:fs';

export interface Figure {
  name: string;
  unit: string;
  value: number;
  /** The same work done the plain way in the same run, or null where there is none. */
  baseline: number | null;
  /** What the baseline is ("bare echo on the same transport"). */
  against?: string;
  /** The aim: value / baseline at most `ratio`, or value at most `max`; null for a diagnostic. */
  aim: { ratio: number } | { max: number } | null;
}

export function figure(f: Figure): void {
  const line = JSON.stringify(f);
  if (process.env.BENCH_FIGURES) appendFileSync(process.env.BENCH_FIGURES, `${line}\n`);
  else console.log(line);
}

/** The middle value of a sample (the upper one of the two middle values of an even sample). */
export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** The last three of `values`, rounded to whole ms, for a benchmark's log line: "a / b / c". */
export function lastThree(values: number[]): string {
  return values
    .slice(-3)
    .map((v) => v.toFixed(0))
    .join(' / ');
}
