import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

/**
 * Library modules the page never reaches, each replaced by a stand-in: `importer` (a file under
 * node_modules, or any importer when absent) imports `source`, and gets `code` instead.
 */
const leftOut: { importer?: string; source: string; code: string }[] = [
  // The web views the page runs in (WebKitGTK, WebView2) have ResizeObserver: the components that
  // import a stand-in for older browsers get the browser's own.
  { source: 'resize-observer-polyfill', code: 'export default globalThis.ResizeObserver;' },
  // The Card draws the tab bar only for a `tabList`, and the page gives it none.
  {
    importer: 'antd/es/card/Card.js',
    source: '../tabs',
    code: 'export default function CardTabs() { throw new Error("the Card\'s tab bar is left out of the build"); }',
  },
  // The HTTP client takes its first adapter the web view supports: XMLHttpRequest, always there,
  // so the fetch adapter is never chosen (false is what it exports where fetch is missing).
  { importer: 'axios/lib/adapters/adapters.js', source: './fetch.js', code: 'export default false;' },
];

function leaveOut(): Plugin {
  const prefix = '\0left-out:';
  return {
    name: 'left-out',
    // Before the bundler's own resolution, which would find the real modules first.
    enforce: 'pre',
    resolveId(source, importer) {
      const i = leftOut.findIndex(
        (m) => m.source === source && (!m.importer || !!importer?.endsWith(`/node_modules/${m.importer}`)),
      );
      return i < 0 ? null : `${prefix}${i}`;
    },
    load: (id) => (id.startsWith(prefix) ? leftOut[Number(id.slice(prefix.length))].code : null),
  };
}

export default defineConfig({
  plugins: [react(), leaveOut()],
  define: {
    // The error SDK's own logging and tracing: the page turns on neither.
    __SENTRY_DEBUG__: 'false',
    __SENTRY_TRACING__: 'false',
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One bundle, read from the assets compiled into the shell, never over a network.
    chunkSizeWarningLimit: 2_000,
    rolldownOptions: {
      output: {
        codeSplitting: {
          // The first screen's code stays in the entry; what several lazy screens share goes in
          // one chunk beside them rather than in a small file per combination of screens.
          groups: [
            { name: 'index', tags: ['$initial'], priority: 2 },
            { name: 'shared', minShareCount: 2, priority: 1 },
          ],
        },
      },
    },
  },
});
