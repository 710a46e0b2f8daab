#!/usr/bin/env node
// Fails when the page's modules import each other in a circle, when its folders do (each
// folder one node, a subfolder its own; type-only imports count too), or when a module imports
// from a folder ranked after its own in the table of `page-folders.mjs`. Tests are left out.
// Usage: node scripts/check-cycles.mjs [root=src]
import fs from 'node:fs';
import path from 'node:path';
import ts from 'typescript';
import { folderRanks } from './page-folders.mjs';

const root = path.resolve(process.argv[2] ?? 'src');
const options = {
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  jsx: ts.JsxEmit.ReactJSX,
};

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) return sources(file);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts')
      ? [file]
      : [];
  });
}

const files = sources(root);
const graph = new Map();
// Every import as written, with the file it names.
const written = [];
for (const file of files) {
  const { importedFiles } = ts.preProcessFile(fs.readFileSync(file, 'utf8'), true, true);
  const targets = new Set();
  for (const { fileName } of importedFiles) {
    const resolved = ts.resolveModuleName(fileName, file, options, ts.sys).resolvedModule?.resolvedFileName;
    if (resolved && resolved.startsWith(root + path.sep) && !resolved.endsWith('.d.ts')) {
      targets.add(resolved);
      written.push({ file, fileName, resolved });
    }
  }
  graph.set(file, targets);
}

// Tarjan's strongly connected components; every component of more than one node is a circle.
function circles(nodes, edges) {
  let next = 0;
  const index = new Map(),
    low = new Map(),
    stack = [],
    onStack = new Set(),
    found = [];
  function visit(v) {
    index.set(v, next);
    low.set(v, next);
    next++;
    stack.push(v);
    onStack.add(v);
    for (const w of edges(v)) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) === index.get(v)) {
      const part = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        part.push(w);
      } while (w !== v);
      if (part.length > 1 || edges(v).has(v)) found.push(part.sort());
    }
  }
  for (const v of nodes) if (!index.has(v)) visit(v);
  return found;
}

const folderOf = (file) => path.relative(root, path.dirname(file)) || '.';
const folders = new Map();
for (const [file, targets] of graph) {
  const from = folderOf(file);
  if (!folders.has(from)) folders.set(from, new Map());
  for (const target of targets) {
    const to = folderOf(target);
    if (to === from) continue;
    const via = folders.get(from);
    if (!via.has(to)) via.set(to, []);
    via.get(to).push(`${path.relative(root, file)} -> ${path.relative(root, target)}`);
  }
}

const rel = (f) => path.relative(root, f);
const moduleCircles = circles(graph.keys(), (v) => graph.get(v));
const folderCircles = circles(folders.keys(), (v) => new Set(folders.get(v).keys()));
for (const part of moduleCircles) console.error(`import cycle: ${part.map(rel).join(', ')}`);
for (const part of folderCircles) {
  console.error(`folder cycle: ${part.join(', ')}`);
  for (const from of part)
    for (const [to, imports] of folders.get(from))
      if (part.includes(to)) for (const line of imports) console.error(`  ${line}`);
}

const rankOf = (folder) => folderRanks.get(folder);
const named = (folder) => `${folder} (rank ${rankOf(folder).rank}, ${rankOf(folder).layer})`;
const unranked = [...folders.keys()].filter((folder) => !rankOf(folder)).sort();
for (const folder of unranked) console.error(`folder ${folder} has no rank in scripts/page-folders.mjs`);
let backImports = 0;
for (const { file, fileName, resolved } of written) {
  const from = folderOf(file);
  const to = folderOf(resolved);
  if (from === to || !rankOf(from) || !rankOf(to) || rankOf(to).rank < rankOf(from).rank) continue;
  backImports++;
  console.error(
    `back-import: ${rel(file)} imports '${fileName}' of ${named(to)}, ranked after its own folder ${named(from)}`,
  );
}
if (moduleCircles.length || folderCircles.length || unranked.length || backImports) process.exit(1);
console.log(
  `no import cycles among ${graph.size} modules in ${folders.size} folders, each importing only from folders ranked before it`,
);
