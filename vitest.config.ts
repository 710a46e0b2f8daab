import { defineConfig } from 'vitest/config';

export default defineConfig({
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
