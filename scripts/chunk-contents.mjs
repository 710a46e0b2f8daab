// What is in the page's chunks: a production build (written to a scratch folder) and, for each
// chunk, its size in brotli and its modules grouped by package (a UI-library component counts as
// a package of its own, a folder of src/ too), each group's code compressed on its own.
// Usage: node scripts/chunk-contents.mjs [groups shown per chunk, default 25]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { build } from 'vite';

const shown = Number(process.argv[2] ?? 25);
const brotli = (text) =>
  brotliCompressSync(Buffer.from(text), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const kB = (bytes) => (bytes / 1024).toFixed(1).padStart(6);

function groupOf(id) {
  if (id.startsWith('\0left-out')) return '(stand-ins of left-out modules)';
  const inPackages = id.lastIndexOf('node_modules/');
  if (inPackages < 0) return id.replace(process.cwd(), '').split('/').slice(0, 3).join('/');
  const parts = id.slice(inPackages + 'node_modules/'.length).split('/');
  if (parts[0] === 'antd') return `antd/${parts[2]}`;
  return parts[0].startsWith('@') ? `${parts[0]}/${parts[1]}` : parts[0];
}

const report = {
  name: 'chunk-contents',
  generateBundle(_options, bundle) {
    let total = 0;
    for (const [file, chunk] of Object.entries(bundle)) {
      if (chunk.type !== 'chunk') continue;
      const size = brotli(chunk.code);
      total += size;
      console.log(
        `\n${kB(size)} kB  ${file}${chunk.isEntry ? ' (entry)' : chunk.isDynamicEntry ? ' (lazy)' : ''}`,
      );
      const groups = new Map();
      for (const [id, module] of Object.entries(chunk.modules)) {
        const group = groupOf(id);
        groups.set(group, `${groups.get(group) ?? ''}${module.code ?? ''}\n`);
      }
      const rows = [...groups].map(([group, code]) => [group, brotli(code)]).sort((a, b) => b[1] - a[1]);
      for (const [group, bytes] of rows.slice(0, shown)) console.log(`  ${kB(bytes)}  ${group}`);
    }
    console.log(`\n${kB(total)} kB  every chunk`);
  },
};

process.env.NODE_ENV = 'production';
const outDir = mkdtempSync(join(tmpdir(), 'chunk-contents-'));
try {
  await build({
    configFile: 'vite.config.ts',
    logLevel: 'error',
    plugins: [report],
    build: { outDir, emptyOutDir: true },
  });
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
