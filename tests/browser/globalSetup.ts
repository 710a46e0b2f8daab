// Once per browser-test run: starts the stand-in service, builds the page as it ships pointed at
// it, and serves the build. Test files reach both through `inject('serviceUrl')` / `inject('pageUrl')`.
import type { TestProject } from 'vitest/node';
import { startService } from '../service/server';
import { buildShippedPage } from '../support/buildPage';
import { serveStatic } from '../support/staticServer';

declare module 'vitest' {
  export interface ProvidedContext {
    serviceUrl: string;
    pageUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const service = await startService();
  const built = await buildShippedPage(service.url);
  const page = await serveStatic(built.outDir);
  project.provide('serviceUrl', service.url);
  project.provide('pageUrl', page.url);
  return async () => {
    await page.close();
    await service.close();
    built.remove();
  };
}
