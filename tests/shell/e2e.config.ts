import { defineConfig } from 'vitest/config';

// The real program under Xvfb against the stand-in service (scripts/checklist-e2e.sh).
export default defineConfig({
  test: { include: ['tests/shell/**/*.e2e.ts'], environment: 'node', testTimeout: 180_000, hookTimeout: 60_000 },
});
