// Prints the figures of a benchmark run (one JSON line each, bench/figures.ts) as one table:
// value, baseline, ratio, aim and whether it is met.
import { readFileSync } from 'node:fs';

const figures = readFileSync(process.argv[2], 'utf8')
  .split('\n')
  .filter(Boolean)
  .map((line) => JSON.parse(line));
if (!figures.length) {
  console.error('bench: no figures were reported');
  process.exit(1);
}
const num = (v, unit) =>
  v === null || v === undefined ? '-' : `${v >= 100 ? v.toFixed(0) : v.toFixed(2)} ${unit}`;
const against = [...new Set(figures.map((f) => f.against).filter(Boolean))];
const rows = figures.map((f) => {
  const base =
    f.baseline === null
      ? '-'
      : `${num(f.baseline, f.unit)}${f.against ? ` [${against.indexOf(f.against) + 1}]` : ''}`;
  const ratio = f.baseline ? f.value / f.baseline : null;
  let aim = 'diagnostic';
  let met = '';
  if (f.aim?.ratio !== undefined) {
    aim = `<= ${f.aim.ratio}x`;
    met = ratio !== null && ratio <= f.aim.ratio ? 'yes' : 'NO';
  } else if (f.aim?.max !== undefined) {
    aim = `<= ${num(f.aim.max, f.unit)}`;
    met = f.value <= f.aim.max ? 'yes' : 'NO';
  }
  return [f.name, num(f.value, f.unit), base, ratio === null ? '-' : `${ratio.toFixed(2)}x`, aim, met];
});
const head = ['figure', 'value', 'baseline', 'ratio', 'aim', 'met'];
const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
const line = (r) => r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
console.log(line(head));
console.log(widths.map((w) => '-'.repeat(w)).join('  '));
for (const r of rows) console.log(line(r));
if (against.length) console.log('\nbaselines, measured in the same run:');
against.forEach((a, i) => console.log(`  [${i + 1}] ${a}`));
