// Once per browser-test run: starts the stand-in service, builds the page as it ships pointed at
// it, and serves the build. Test files reach both through `inject('serviceUrl')` / `inject('pageUrl')`.
// TEST_PAGE_DIR names a page built already for the stand-in on port TEST_PAGE_PORT (make test
// builds it once for this run and the end-to-end one); where that port is taken, the run builds
// its own.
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
  const prebuilt = process.env.TEST_PAGE_DIR;
  const onPort = prebuilt
    ? await startService({ port: Number(process.env.TEST_PAGE_PORT) }).catch(() => undefined)
    : undefined;
  const service = onPort ?? (await startService());
  const built = onPort ? { outDir: prebuilt!, remove: () => {} } : await buildShippedPage(service.url);
  const page = await serveStatic(built.outDir);
  project.provide('serviceUrl', service.url);
  project.provide('pageUrl', page.url);
  return async () => {
    await page.close();
    await service.close();
    built.remove();
  };
}
