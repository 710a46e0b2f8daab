import { defineConfig } from 'vitest/config';

export default defineConfig({
  // The page's build takes the UI library's ES modules for 'antd' and its deep imports alike;
  // here 'antd' is its CommonJS copy, so its deep imports must be too, or they would hold a
  // second copy of its theme and contexts.
  resolve: { alias: [{ find: /^antd\/es\/(.*)$/, replacement: 'antd/lib/$1' }] },
  test: {
    include: ['src/**/*.test.{ts,tsx}', 'tests/unit/**/*.test.{ts,tsx}'],
    environment: 'node',
    setupFiles: ['tests/setup.ts'],
    // No unit test reaches the product's service: the page's default points at a closed local port.
    env: { VITE_SERVICE_BASE_URL: 'http://127.0.0.1:9' },
    // Some files import the whole page, and the UI library renders slowly in jsdom: on a busy
    // machine one case can take many seconds.
    testTimeout: 60_000,
  },
});
