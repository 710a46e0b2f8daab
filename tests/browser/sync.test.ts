// The built page, signed in against the stand-in service, sends a tick that was queued before it
// loaded. The queued records are written by the page's own sync modules over a memory storage
// (as a page that was closed while offline leaves them) and become the browser's local storage.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, inject, it } from 'vitest';
import { ServiceControl } from '../service/server';
import { TASKS_DB, TEST_TOKEN } from '../service/fixtures/index';
import { MemoryStorage } from '../support/memoryStorage';
import { loadPage } from '../support/pageHarness';
import { settle } from '../support/testUtil';
import { launchBrowser, openPage } from './harness';

const DB = TASKS_DB;
const WS = 'ws-1';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

/** The local storage a page leaves after ticking `itemId` with no network. */
async function queuedTick(itemId: string): Promise<Record<string, string>> {
  const storage = new MemoryStorage();
  const page = await loadPage(storage, { token: TEST_TOKEN, url: 'http://127.0.0.1:9' });
  await page.localFirstPageApi.updateDatabaseItem(DB, WS, itemId, {
    properties: { Done: { checkbox: true } },
  });
  await settle();
  page.leave();
  const records: Record<string, string> = {};
  for (let i = 0; i < storage.length; i += 1) records[storage.key(i)!] = storage.getItem(storage.key(i)!)!;
  return records;
}

it('a tick queued before the page loaded reaches the service as exactly one PATCH', async () => {
  const service = new ServiceControl(inject('serviceUrl'));
  await service.reset();
  const target = ((await service.data()).databases[DB].items as any[]).find(
    (i) => !i.properties.Done.checkbox,
  );
  const records = await queuedTick(target.id);
  const queued = JSON.parse(records.actions).state.queuedActionIdList;
  expect(queued).toHaveLength(1);

  const opened = await openPage(browser, { storage: { ...records, code: TEST_TOKEN } });
  const { page } = opened;
  // The action leaves the queue once its answer is written back.
  await page.waitForFunction(
    (id) => {
      const stored = JSON.parse(localStorage.getItem('actions') ?? 'null')?.state;
      // Done: out of the queue and a success, or already cleaned away as finished.
      const action = stored?.idToActionMap[id];
      return (
        !!stored && !stored.queuedActionIdList.includes(id) && (action === undefined || action.status === 0)
      );
    },
    queued[0],
    { timeout: 20_000 },
  );

  const patches = (await service.log()).filter((r) => r.method === 'PATCH');
  expect(patches.map((r) => [r.path, r.headers.authorization])).toEqual([
    [`/api/connected/notion/${DB}/item/${target.id}`, `Bearer ${TEST_TOKEN}`],
  ]);
  expect((patches[0].body as any).properties.Done.checkbox).toBe(true);
  expect(
    ((await service.data()).databases[DB].items as any[]).find((i) => i.id === target.id).properties.Done
      .checkbox,
  ).toBe(true);
  // Still signed in: the signed-in frame is shown.
  expect(await page.locator('.sider').count()).toBe(1);
  expect(opened.errors).toEqual([]);
  await opened.close();
}, 60_000);
