// Once per browser-test run: starts the stand-in service, builds the page pointed at it, and
// serves the build. Test files reach both through `inject('serviceUrl')` / `inject('pageUrl')`.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';
import { startService } from '../service/server';
import { serveStatic } from '../support/staticServer';

declare module 'vitest' {
  export interface ProvidedContext {
    serviceUrl: string;
    pageUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const service = await startService();
  const outDir = mkdtempSync(join(tmpdir(), 'tovemark-page-'));
  const previous = process.env.VITE_SERVICE_BASE_URL;
  process.env.VITE_SERVICE_BASE_URL = service.url;
  try {
    await build({ configFile: 'vite.config.ts', logLevel: 'error', build: { outDir, emptyOutDir: true } });
  } finally {
    if (previous === undefined) delete process.env.VITE_SERVICE_BASE_URL;
    else process.env.VITE_SERVICE_BASE_URL = previous;
  }
  const page = await serveStatic(outDir);
  project.provide('serviceUrl', service.url);
  project.provide('pageUrl', page.url);
  return async () => {
    await page.close();
    await service.close();
    rmSync(outDir, { recursive: true, force: true });
  };
}
