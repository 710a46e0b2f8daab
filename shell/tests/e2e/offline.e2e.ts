// The real shell (WebKitGTK under Xvfb) with the product's page: a list of 5 000 items, fetched
// once, shows every item again after a restart with the service gone. Its "notion" record is
// longer than local storage holds here (about 5.2 million characters per origin), so it lives
// in the web view's IndexedDB. Run through scripts/e2e.sh.
import { afterAll, expect, it } from 'vitest';
import { startService, type StandInService } from '../../../tests/service/server';
import { TEST_TOKEN } from '../../../tests/service/fixtures/index';
import { bigListData } from '../../../tests/service/fixtures/bigList';
import {
  listedAtLeast,
  listedItems,
  newProfile,
  pageShellLaunches,
  servicePort,
  storedRecord,
} from './harness';

const ITEMS = 5000;
const DB = 'db-offline';

let service: StandInService | undefined;
const launch = pageShellLaunches();

afterAll(async () => {
  await service?.close();
});

// Scrolls to the end of the list; answers the item ids of the rows shown there.
const endOfList = async () => {
  const scroller = document.querySelector<HTMLElement>('.connected-page .simplebar-content-wrapper')!;
  // Until the end stays the end: rows measured on the way may change the list's height.
  let height = -1;
  while (height !== scroller.scrollHeight) {
    height = scroller.scrollHeight;
    scroller.scrollTop = height;
    for (let frame = 0; frame < 10; frame++) await new Promise((r) => requestAnimationFrame(r));
  }
  return [...document.querySelectorAll<HTMLElement>('.item-row')]
    .filter((row) => {
      const box = row.getBoundingClientRect();
      return box.bottom > 0 && box.top < innerHeight;
    })
    .map((row) => row.dataset.itemId);
};

it('a list of 5 000 items shows every item after a restart offline', async () => {
  service = await startService({ port: servicePort, dataset: (d) => bigListData(d, DB, ITEMS) });
  const env = newProfile('offline');
  const first = launch(env);
  await first.until('the page', () => document.readyState === 'complete', undefined, 60_000);
  await first.run((_b, token) => {
    localStorage.setItem('code', token);
    location.hash = '#/connected/db-offline';
    setTimeout(() => location.reload(), 0);
    return true;
  }, TEST_TOKEN);
  await first.until('every row', listedAtLeast, ITEMS, 120_000);
  const saved = await first.until(
    'the record saved with every item',
    storedRecord,
    { key: 'notion', db: DB, items: ITEMS, withIds: true },
    60_000,
  );
  expect([saved.where, saved.inLocal]).toEqual(['IndexedDB', 0]);
  // The last done item of the list's stored order (every fourth item is done; the done group comes last).
  const lastDone = saved.ids!.filter((id) => Number(id.split('-').pop()) % 4 === 0).pop();
  expect(lastDone).toBeTruthy();
  expect(saved.length).toBeGreaterThan(5_200_000);
  expect(await first.quit()).toBe(0);
  await service.close();
  service = undefined;

  const second = launch(env);
  await second.until('the page', () => document.readyState === 'complete', undefined, 60_000);
  await second.run(() => ((location.hash = '#/connected/db-offline'), true));
  const shown = await second.until('every row offline', listedAtLeast, ITEMS, 60_000);
  expect(shown).toBe(ITEMS);
  expect(await second.run(listedItems)).toBe(ITEMS);
  // The end of the list is drawn too.
  expect(await second.run(endOfList)).toContain(lastDone);
  expect(await second.quit()).toBe(0);
}, 400_000);
