// Holds ARCHITECTURE.md to the tree: every path it names exists, and its list of the page's
// folders is the rank table of scripts/page-folders.mjs, in the same order.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { layers } from './page-folders.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const doc = readFileSync(join(root, 'ARCHITECTURE.md'), 'utf8');
const tracked = execFileSync('git', ['ls-files'], { cwd: root, encoding: 'utf8' }).split('\n');
const names = new Set(tracked.map((f) => basename(f)));
const bases = ['', 'src/', 'shell/', 'shell/src/'];
const problems = [];

// A name in backticks that reads as a file or folder (not code, a command or a pattern).
const looksLikePath = (s) =>
  !/[\s<>*(){}|:$]/.test(s) && !s.startsWith('/') && (/\/|\.(tsx?|m?js|cc|h|sh|json|md)$/.test(s) || false);

for (const [, name] of doc.matchAll(/`([^`\n]+)`/g)) {
  if (!looksLikePath(name)) continue;
  const path = name.replace(/\/$/, '');
  const found = path.includes('/')
    ? bases.some((b) => existsSync(join(root, b + path)))
    : names.has(path) || bases.some((b) => existsSync(join(root, b + path)));
  if (!found) problems.push(`ARCHITECTURE.md names \`${name}\`, which does not exist`);
}

const section = doc.split(/^## /m).find((s) => s.startsWith('The page'));
const listed = [...(section ?? '').matchAll(/^- `([^`]+)`/gm)].map((m) => m[1]);
const ranked = layers.flatMap(({ folders }) => folders.map(([folder]) => folder));
if (listed.join() !== ranked.join()) {
  problems.push(
    `ARCHITECTURE.md lists the page's folders as\n  ${listed.join(', ')}\n` +
      `but scripts/page-folders.mjs ranks them\n  ${ranked.join(', ')}`,
  );
}

if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`ARCHITECTURE.md: every path it names exists; its page folders follow the rank table`);
