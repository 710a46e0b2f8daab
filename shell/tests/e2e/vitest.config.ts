import { defineConfig } from 'vitest/config';

// The real program end to end (scripts/e2e.sh runs it in its network namespace under Xvfb).
export default defineConfig({
  test: {
    include: ['shell/tests/e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
});
