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
read -r all entry count < <(node -e '
  const { readFileSync, readdirSync } = require("node:fs");
  const { brotliCompressSync, constants } = require("node:zlib");
  const dir = process.argv[1] + "/assets";
  const entry = /<script type="module"[^>]*src="[^"]*\/assets\/([^"]+)"/.exec(readFileSync(process.argv[1] + "/index.html", "utf8"))[1];
  const size = (f) => brotliCompressSync(readFileSync(dir + "/" + f), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  const code = [...readdirSync(dir).filter((f) => /\.(js|css)$/.test(f)), "../index.html"];
  console.log((code.reduce((s, f) => s + size(f), 0) / 1024).toFixed(1), (size(entry) / 1024).toFixed(1), code.length);
' "$out")
figure "page code: every chunk and the entry document ($count files), brotli" kB "$all" null "" '{"max":400}'
libraries=$(node -e '
  const { readFileSync, readdirSync } = require("node:fs");
  const { brotliCompressSync, constants } = require("node:zlib");
  const dir = process.argv[1] + "/assets";
  const size = (f) => brotliCompressSync(readFileSync(dir + "/" + f), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  console.log((readdirSync(dir).filter((f) => f.endsWith(".js")).reduce((s, f) => s + size(f), 0) / 1024).toFixed(1));
' "$floor")
against="the first screen's libraries alone (bench/first-screen-libraries.tsx)"
figure "page code: the entry chunk alone, brotli" kB "$entry" "$libraries" "$against" '{"max":120}'
figure "page code: the entry chunk alone, brotli, beside the first screen's libraries alone" kB "$entry" "$libraries" "$against" '{"ratio":1.15}'
