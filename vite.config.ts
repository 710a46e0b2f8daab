import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

/**
 * The web views the page runs in (WebKitGTK, WebView2) have ResizeObserver: the components that
 * import a stand-in for older browsers get the browser's own.
 */
function nativeResizeObserver(): Plugin {
  const id = '\0native-resize-observer';
  return {
    name: 'native-resize-observer',
    resolveId: (source) => (source === 'resize-observer-polyfill' ? id : null),
    load: (source) => (source === id ? 'export default globalThis.ResizeObserver;' : null),
  };
}

export default defineConfig({
  plugins: [react(), nativeResizeObserver()],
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
