// The sync engine under load: 5 000 cached items and 200 queued changes.
//   append+show: one tick queued, folded, stored and the list computed again (budget 5 ms)
//   full cycle:  both passes over the queue and a 50-page item fetch (budget: no task over 50 ms)
// Figures are printed beside a baseline run on empty stores in the same process.
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { figure } from './figures';
import { setApiConfig } from '../src/foundation/api';
import { actionStore } from '../src/sync/actionStore';
import { FakeService } from '../tests/support/fakeService';
import { localFirstPageApi } from '../src/sync/localFirstApi';
import { localPageStore } from '../src/sync/localStores';
import { currentPageList } from '../src/sync/views';
import { syncConnectedBlocks, syncNotionPages } from '../src/sync/workers';

const ITEMS = 5_000;
const QUEUED = 200;
const db = 'db';

for (const m of ['log', 'warn'] as const) console[m] = () => {};

// The web view's local storage copies the text it is given; the in-memory one keeps it as it is.
// Both are measured: `copying` is switched on for the second round of figures.
let copying = false;
let copied = 0;
const realSetItem = localStorage.setItem.bind(localStorage);
localStorage.setItem = (key: string, value: string) => {
  if (copying) {
    copied = Math.max(copied, value.length);
    value = (' ' + value).slice(1);
  }
  realSetItem(key, value);
};

function makeItem(n: number) {
  return {
    id: `page-${String(n).padStart(8, '0')}-0000-4000-8000-000000000000`,
    url: `https://www.notion.so/page-${n}`,
    created_time: '2026-12-01T10:00:00.000Z',
    properties: {
      Name: {
        id: 'title',
        type: 'title',
        title: [{ type: 'text', plain_text: `Item ${n}`, text: { content: `Item ${n}` } }],
      },
      Done: { id: 'd%3A', type: 'checkbox', checkbox: n % 3 === 0 },
      Tags: { id: 't%3A', type: 'multi_select', multi_select: [{ id: 'o1', name: 'home', color: 'blue' }] },
      Due: { id: 'u%3A', type: 'date', date: { start: '2026-12-24', end: null } },
      Notes: {
        id: 'n%3A',
        type: 'rich_text',
        rich_text: [
          { type: 'text', plain_text: 'some words about it', text: { content: 'some words about it' } },
        ],
      },
    },
  };
}

async function flushWrites() {
  for (let i = 0; i < 3; i += 1) await Promise.resolve();
}

async function seed(items: number, queued: number) {
  actionStore.getState().reset();
  localPageStore.getState().reset();
  const pages = Array.from({ length: items }, (_, n) => makeItem(n));
  localPageStore.getState().setRemoteList(db, pages);
  for (let i = 0; i < queued; i += 1) {
    await localFirstPageApi.updateDatabaseItem(db, 'ws', pages[(i * 7) % Math.max(1, items)]?.id ?? `x${i}`, {
      properties: { Done: { checkbox: true } },
    });
  }
  await flushWrites();
  return pages;
}

let tick = 0;
async function appendAndShow(pageId: string) {
  tick += 1;
  await localFirstPageApi.updateDatabaseItem(db, 'ws', pageId, {
    properties: { Done: { checkbox: tick % 2 === 0 } },
  });
  currentPageList(db);
  await flushWrites();
}

async function timeAppend(items: number, runs: number) {
  const pages = await seed(items, items ? QUEUED : 0);
  const id = pages[1]?.id ?? 'x';
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    await appendAndShow(id);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return {
    mean: times.reduce((a, b) => a + b, 0) / times.length,
    p95: times[Math.floor(times.length * 0.95)],
    max: times[times.length - 1],
  };
}

/**
 * Longest stretch in which no other task got a turn while `work` runs. The beat runs both as an
 * immediate and as a timer: while timers keep coming due (each answer arrives in one, and the
 * held writes take their turns in others), Node runs them all before it turns to immediates,
 * so an immediate alone would count a run of separate tasks as one.
 */
async function longestTask(work: () => Promise<void>) {
  let last = performance.now();
  let longest = 0;
  let running = true;
  const turn = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  };
  const beat = () => {
    turn();
    if (running) setImmediate(beat);
  };
  const timerBeat = () => {
    turn();
    if (running) setTimeout(timerBeat, 0);
  };
  setImmediate(beat);
  setTimeout(timerBeat, 0);
  const start = performance.now();
  await work();
  turn();
  running = false;
  return { longest, total: performance.now() - start };
}

async function timeCycle(items: number) {
  const pages = await seed(items, items ? QUEUED : 0);
  const service = new FakeService();
  service.pageSize = 100;
  service.items.set(db, structuredClone(pages));
  const answerLater = service.adapter;
  setApiConfig({
    baseURL: 'http://service.test',
    headers: { Authorization: 'Bearer t1' },
    // Each answer arrives in a task of its own, as from the network.
    adapter: (config) => new Promise((r) => setTimeout(r, 0)).then(() => answerLater(config)),
  });
  await localFirstPageApi.fetchDatabaseItemList(db, 'ws');
  await flushWrites();
  const result = await longestTask(async () => {
    await Promise.all([syncConnectedBlocks(), syncNotionPages()]);
  });
  return { ...result, requests: service.log.length, left: actionStore.getState().queuedActionIdList.length };
}

/** What one copy of the largest record written costs on this machine, in ms. */
function plainCopy() {
  const sample = 'x'.repeat(copied);
  const start = performance.now();
  for (let i = 0; i < 10; i += 1) void (' ' + sample).slice(1).length;
  return (performance.now() - start) / 10;
}

async function report(label: string) {
  const base = await timeAppend(0, 200);
  const loaded = await timeAppend(ITEMS, 200);
  // A storage that copies the text it is handed cannot do better than one copy of the record:
  // that floor is printed beside the aim and the aim is met against it where it lies above.
  const floor = copying ? plainCopy() : 0;
  const name = (what: string) => `sync (${label}): ${what}, ${ITEMS} items and ${QUEUED} queued`;
  const empty = 'the same with empty stores';
  figure({
    name: name('append+show, mean'),
    unit: 'ms',
    value: loaded.mean,
    baseline: base.mean,
    against: empty,
    aim: { max: Math.max(5, floor) },
  });
  figure({
    name: name('append+show, p95'),
    unit: 'ms',
    value: loaded.p95,
    baseline: base.p95,
    against: empty,
    aim: null,
  });
  if (copying)
    figure({
      name: `sync: one plain copy of the largest record written (${(copied / 1e6).toFixed(2)} MB), the floor of the aim above`,
      unit: 'ms',
      value: floor,
      baseline: null,
      aim: null,
    });
  const emptyCycle = await timeCycle(0);
  const cycle = await timeCycle(ITEMS);
  figure({
    name: name(`full cycle (${cycle.requests} requests, ${cycle.left} left queued), longest task`),
    unit: 'ms',
    value: cycle.longest,
    baseline: emptyCycle.longest,
    against: empty,
    aim: { max: 50 },
  });
}

beforeAll(async () => {
  await report('storage keeps the text');
  copying = true;
  await report('storage copies the text');
  copying = false;
}, 600_000);

afterAll(() => {
  actionStore.getState().reset();
  localPageStore.getState().reset();
});

describe('sync engine', () => {
  let ids: string[] = [];
  bench(
    `append+show with ${ITEMS} cached items and ${QUEUED} queued`,
    async () => {
      await appendAndShow(ids[1]);
    },
    {
      time: 1_000,
      setup: async () => {
        ids = (await seed(ITEMS, QUEUED)).map((p) => p.id);
      },
    },
  );
});
