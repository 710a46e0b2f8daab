// The start of a first fetch in the real shell, shared by the benchmarks of large lists: the page
// signs in and reloads onto the list `db`, and the service holds the first answer page until the
// caller releases it (`service.release()`), once its probes run in the page.
import type { StandInService } from '../tests/service/server';
import { TEST_TOKEN } from '../tests/service/fixtures/index';
import type { PageShellRun } from '../shell/tests/e2e/harness';

export async function openListWithHeldFetch(
  shell: PageShellRun,
  service: StandInService,
  db: string,
): Promise<void> {
  service.inject({ method: 'GET', path: `/api/connected/notion/${db}/item`, hold: true, times: 1 });
  await shell.openSignedIn(TEST_TOKEN, db);
  const requested = () =>
    service.log.some((r) => r.method === 'GET' && r.path === `/api/connected/notion/${db}/item`);
  for (const end = Date.now() + 60_000; !requested();) {
    if (Date.now() > end) throw new Error('the page never asked for the items');
    await new Promise((r) => setTimeout(r, 50));
  }
}
