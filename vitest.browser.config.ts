import { defineConfig } from 'vitest/config';

// Browser tests: Playwright drives Debian's Chromium against the built page, the stand-in
// bridge and the stand-in service (started once in the global set-up).
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    globalSetup: ['tests/browser/globalSetup.ts'],
    fileParallelism: false,
    // Some cases walk through several reloads; the machine may be shared and busy.
    testTimeout: 90_000,
    hookTimeout: 60_000,
  },
});
