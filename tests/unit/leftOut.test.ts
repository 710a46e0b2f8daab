// The page's build leaves out library parts the page never reaches (vite.config.ts): the page
// code must not reach them, and each importer must still import what the table replaces.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { leftOut } from '../../vite.config';

function pageFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return pageFiles(path);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

describe('library parts left out of the build', () => {
  // Comments may name a part; the code must not use it.
  const code = (text: string) => text.replace(/\/\*[\s\S]*?\*\/|\/\/[^\n]*/g, '');
  const files = pageFiles('src').map((path) => ({ path, text: code(readFileSync(path, 'utf8')) }));

  it.each(leftOut.filter((m) => m.reachedBy).map((m) => [`${m.importer}: ${m.source}`, m.reachedBy!]))(
    'no page code reaches %s',
    (_name, reachedBy) => {
      expect(files.length).toBeGreaterThan(50);
      expect(files.filter((f) => reachedBy.test(f.text)).map((f) => f.path)).toEqual([]);
    },
  );

  it.each(leftOut.flatMap((m) => [m.importer ?? []].flat().map((file) => [file, m.source])))(
    '%s imports %s',
    (file, source) => {
      const text = readFileSync(join('node_modules', file), 'utf8');
      expect(text).toMatch(new RegExp(`from ['"]${source.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}['"]`));
    },
  );
});
