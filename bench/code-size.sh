#!/usr/bin/env bash
# The page's code as the shell compiles it in: every chunk of a production build (the entry and
# the screens loaded when first shown) with the entry document, which carries the first screen's
# styles, compressed with brotli, and the entry alone. The entry's floor, built the same way in
# the same run: the libraries the first screen cannot go without, set up and drawn as the entry
# does (bench/first-screen-libraries.tsx), with none of the page's own code.
# Usage: bench/code-size.sh [build dir]   (the build dir is not used: the page is built afresh)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
out="$(mktemp -d /tmp/code-size-XXXXXX)"
floor="$(mktemp -d /tmp/code-size-floor-XXXXXX)"
trap 'rm -rf "$out" "$floor"' EXIT
NODE_ENV=production npx vite build --logLevel error --outDir "$out" --emptyOutDir
NODE_ENV=production npx vite build -c bench/first-screen-libraries.config.ts --logLevel error --outDir "$floor" --emptyOutDir
# Brotli sizes (kB): every chunk and the entry document, the entry chunk, and the floor's code.
read -r all entry count libraries < <(node -e '
  const { readFileSync, readdirSync } = require("node:fs");
  const { brotliCompressSync, constants } = require("node:zlib");
  const [page, floor] = process.argv.slice(1);
  const size = (f) => brotliCompressSync(readFileSync(f), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  const kB = (n) => (n / 1024).toFixed(1);
  const entry = /<script type="module"[^>]*src="[^"]*\/assets\/([^"]+)"/.exec(readFileSync(page + "/index.html", "utf8"))[1];
  const code = [...readdirSync(page + "/assets").filter((f) => /\.(js|css)$/.test(f)).map((f) => page + "/assets/" + f), page + "/index.html"];
  const floorCode = readdirSync(floor + "/assets").filter((f) => f.endsWith(".js")).map((f) => floor + "/assets/" + f);
  const sum = (files) => files.reduce((s, f) => s + size(f), 0);
  console.log(kB(sum(code)), kB(size(page + "/assets/" + entry)), code.length, kB(sum(floorCode)));
' "$out" "$floor")
figure "page code: every chunk and the entry document ($count files), brotli" kB "$all" null "" '{"max":400}'
against="the first screen's libraries alone (bench/first-screen-libraries.tsx)"
figure "page code: the entry chunk alone, brotli" kB "$entry" "$libraries" "$against" '{"max":120}'
figure "page code: the entry chunk alone, brotli, beside the first screen's libraries alone" kB "$entry" "$libraries" "$against" '{"ratio":1.15}'
