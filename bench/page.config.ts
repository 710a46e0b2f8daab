import { defineConfig } from 'vitest/config';

// Benchmarks of the built page in Chromium; they print their figures and assert nothing.
export default defineConfig({
  test: {
    include: ['bench/**/*.page.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 180_000,
  },
});
