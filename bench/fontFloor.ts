// The web view's font matching for what a screen shows: a bare WebKitGTK window (bench/font_stack.c,
// a new web process each run) lays out one line in each font style the page's screen has, once in
// the page's font stack and once in the one family that stack shows here (fontconfig's match for
// sans-serif). The difference is what matching the stack's fonts costs the web view, which the
// page pays too when those styles are first laid out.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { median } from './figures';

/** Builds bench/<name>.c against the pkg-config libraries `libs` into `dir`; answers the program. */
export function compileBench(name: string, libs: string, dir: string): string {
  const out = join(dir, name);
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', ...libs.split(' ')], { encoding: 'utf8' });
  const cc = spawnSync('gcc', ['-O2', '-o', out, `bench/${name}.c`, ...flags.stdout.trim().split(/\s+/)], {
    encoding: 'utf8',
  });
  if (cc.status !== 0) throw new Error(`cannot build bench/${name}.c:\n${cc.stderr}`);
  return out;
}

/**
 * Run in the page: for each font (family, size, weight, style) of an element with a box, the
 * first text in it (the web view matches a style's fonts when it lays the element out, text or
 * not); and the family most elements are in.
 */
export const fontStyles = () => {
  const styles = new Map<string, [string, string, string, string]>();
  const families = new Map<string, number>();
  for (const element of document.body.querySelectorAll('*')) {
    if (element.getClientRects().length === 0) continue;
    const s = getComputedStyle(element);
    families.set(s.fontFamily, (families.get(s.fontFamily) ?? 0) + 1);
    const key = [s.fontFamily, s.fontSize, s.fontWeight, s.fontStyle].join('|');
    const text = element.textContent?.trim().slice(0, 60) || 'Aa';
    if (!styles.has(key)) styles.set(key, [s.fontSize, s.fontWeight, s.fontStyle, text]);
  }
  const family = [...families].sort((a, b) => b[1] - a[1])[0]?.[0] ?? '';
  return { family, lines: [...styles.values()] };
};

export type FontStyles = ReturnType<typeof fontStyles>;

function layout(exe: string, family: string, lines: FontStyles['lines']): number {
  const r = spawnSync(exe, [family, JSON.stringify(lines)], { encoding: 'utf8', timeout: 30_000 });
  const ms = Number(r.stdout.trim().split(' ')[0]);
  if (r.status !== 0 || !Number.isFinite(ms)) throw new Error(`bench/font_stack.c gave no time\n${r.stderr}`);
  return ms;
}

/** The bare window's layout of `styles` (median of `runs`, alternated): in the page's stack and in the one family. */
export function fontFloor(dir: string, styles: FontStyles, runs: number) {
  const exe = compileBench('font_stack', 'gtk+-3.0 webkit2gtk-4.1', dir);
  const one = `'${spawnSync('fc-match', ['-f', '%{family[0]}', 'sans-serif'], { encoding: 'utf8' }).stdout}'`;
  const inStack: number[] = [];
  const inOne: number[] = [];
  for (let n = 0; n < runs; n++) {
    inStack.push(layout(exe, styles.family, styles.lines));
    inOne.push(layout(exe, one, styles.lines));
  }
  return { stack: median(inStack), one: median(inOne), family: one, styles: styles.lines.length };
}
