// The real shell (WebKitGTK under Xvfb) with the product's page: a list of 5 000 items, fetched
// once, shows every item again after a restart with the service gone. Its "notion" record is
// longer than local storage holds here (about 5.2 million characters per origin), so it lives
// in the web view's IndexedDB. Run through scripts/e2e.sh.
import { afterAll, afterEach, expect, it } from 'vitest';
import { startService, type StandInService } from '../../../tests/service/server';
import { TEST_TOKEN } from '../../../tests/service/fixtures/index';
import { bigListData } from '../../../tests/service/fixtures/bigList';
import { newProfile, PageShellRun, servicePort } from './harness';

const ITEMS = 5000;
const DB = 'db-offline';

let service: StandInService | undefined;
const runs: PageShellRun[] = [];

afterEach((ctx) => {
  if (ctx.task.result?.state === 'fail') for (const run of runs) console.log(`page shell output:\n${run.output}`);
  for (const run of runs.splice(0)) run.kill();
});

afterAll(async () => {
  await service?.close();
});

const launch = (env: NodeJS.ProcessEnv) => {
  const run = new PageShellRun(env);
  runs.push(run);
  return run;
};

// In the page: the "notion" record once it lists `n` items of `db`, with where it is stored.
const savedWithEvery = async (_b: unknown, a: { db: string; n: number }) => {
  const text: string | null = await new Promise((resolve) => {
    const open = indexedDB.open('tovemark-records');
    open.onsuccess = () => {
      const get = open.result.transaction('records').objectStore('records').get('notion');
      get.onsuccess = () => resolve(typeof get.result === 'string' ? get.result : null);
      get.onerror = () => resolve(null);
    };
    open.onerror = () => resolve(null);
  });
  const local = localStorage.getItem('notion');
  const items = (t: string | null) => (t ? (JSON.parse(t).state.databaseItemIdListMap[a.db]?.length ?? 0) : 0);
  return items(text) === a.n ? { inLocal: items(local), length: (text ?? '').length } : false;
};

// The items of the list the page draws (rows are drawn as they scroll near).
const rows = () => Number(document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount ?? 0);

// Scrolls to the end of the list; answers the item ids of the rows shown there, and the last done
// item of the list's stored order (every fourth item is done; the done group comes last).
const endOfList = async (_b: unknown, db: string) => {
  const text: string = await new Promise((resolve) => {
    const open = indexedDB.open('tovemark-records');
    open.onsuccess = () => {
      const get = open.result.transaction('records').objectStore('records').get('notion');
      get.onsuccess = () => resolve(get.result);
    };
  });
  const ids: string[] = JSON.parse(text).state.databaseItemIdListMap[db];
  const lastDone = ids.filter((id) => Number(id.split('-').pop()) % 4 === 0).pop();
  const scroller = document.querySelector<HTMLElement>('.connected-page .simplebar-content-wrapper')!;
  // Until the end stays the end: rows measured on the way may change the list's height.
  let height = -1;
  while (height !== scroller.scrollHeight) {
    height = scroller.scrollHeight;
    scroller.scrollTop = height;
    for (let frame = 0; frame < 10; frame++) await new Promise((r) => requestAnimationFrame(r));
  }
  const shown = [...document.querySelectorAll<HTMLElement>('.item-row')]
    .filter((row) => {
      const box = row.getBoundingClientRect();
      return box.bottom > 0 && box.top < innerHeight;
    })
    .map((row) => row.dataset.itemId);
  const drawn = [...document.querySelectorAll<HTMLElement>('.js-animated')].map((r) => `${r.dataset.rowKey?.slice(-5)}@${Math.round(r.getBoundingClientRect().top)}/${r.style.transform}/${r.style.height}/${r.style.opacity}`).join(' ');
  return { shown, lastDone, drawn, at: `${scroller.scrollTop}+${scroller.clientHeight}/${scroller.scrollHeight}` };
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
  await first.until('every row', (_b, n) => Number(document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount ?? 0) >= n, ITEMS, 120_000);
  const saved = (await first.until('the record saved with every item', savedWithEvery, { db: DB, n: ITEMS }, 60_000)) as { inLocal: number; length: number };
  expect(saved.inLocal).toBe(0);
  expect(saved.length).toBeGreaterThan(5_200_000);
  expect(await first.quit()).toBe(0);
  await service.close();
  service = undefined;

  const second = launch(env);
  await second.until('the page', () => document.readyState === 'complete', undefined, 60_000);
  await second.run(() => ((location.hash = '#/connected/db-offline'), true));
  const shown = await second.until('every row offline', (_b, n) => {
    const count = Number(document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount ?? 0);
    return count >= n ? count : 0;
  }, ITEMS, 60_000);
  expect(shown).toBe(ITEMS);
  expect(await second.run(rows)).toBe(ITEMS);
  // The end of the list is drawn too.
  const end = await second.run(endOfList, DB);
  console.log(JSON.stringify(end));
  expect(end.lastDone).toBeTruthy();
  expect(end.shown).toContain(end.lastDone);
  expect(await second.quit()).toBe(0);
}, 400_000);
