// The Notion store and the check-list rows with a database of 5 000 items of mixed types:
// storing the items, storing them as they arrive in answer pages of 100, a refresh that
// changes nothing, and building the grouped rows with totals. Each figure is the median
// main-thread time of several runs, printed beside one write of the persisted record
// (the JSON text of the items) as the baseline.
import { bench, describe } from 'vitest';
import { ItemMap } from '../src/foundation/itemMap';
import { deferredStorage, flushHeldWrites } from '../src/foundation/storage';
import { buildChecklist } from '../src/lists/grouping';
import type { BlockConfig } from '../src/lists/types';
import { notionStore } from '../src/notion/notionStore';
import type { NotionPage } from '../src/notion/types';
import { CalculateScheme, DateFormatType } from '../src/notion/vocabulary';
import { figure, median } from './figures';
import { benchBlock, benchDatabase, benchFieldMap, makeItems } from './notionFixtures';

const ITEMS = 5000;
const PAGE = 100;
const BUDGET_MS = 50;

// Count the writes of each record where the stores hand them to the storage.
const writes = new Map<string, number>();
const storage = deferredStorage.storage;
const write = storage.setItem.bind(storage);
storage.setItem = (key: string, value: string) => {
  writes.set(key, (writes.get(key) ?? 0) + 1);
  return write(key, value);
};
deferredStorage.resolve({ getItem: () => null, setItem: () => undefined, removeItem: () => undefined });

const items = makeItems(ITEMS);
const databaseId = 'benchdb';

function clearStore() {
  notionStore.setState({ databaseItemIdListMap: {}, databaseItemMap: ItemMap.empty() });
}

/** The main-thread time of `run` and of the record writes it made (held for the frame, made here). */
function time(run: () => void): number {
  const start = performance.now();
  run();
  flushHeldWrites();
  return performance.now() - start;
}

async function notionWrites(run: () => unknown): Promise<number> {
  const before = writes.get('notion') ?? 0;
  await run();
  return (writes.get('notion') ?? 0) - before;
}

/**
 * One fetch as the item sync hands it on: after every answer page of 100 the list shown is
 * the items received so far followed by the ones known before. `answer` is what this fetch
 * received (the same items, or fresh copies of them on a refresh).
 */
async function fetchInPages(answer: NotionPage[], known: NotionPage[]): Promise<number[]> {
  const times: number[] = [];
  for (let end = PAGE; end <= answer.length; end += PAGE) {
    const shown = answer.slice(0, end).concat(known.slice(end));
    times.push(time(() => notionStore.getState().setDatabaseItemList(databaseId, shown)));
    // Answer pages arrive in tasks of their own; the write of the record lands in between.
    await nextTask();
  }
  return times;
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);

const groupedBySelect: BlockConfig = {
  groupBy: { scheme: 'field', keys: ['pri'] },
  calculate: { field: 'pts', scheme: CalculateScheme.SUM, format: '%s pts' },
};
const groupedByTags: BlockConfig = {
  groupBy: { scheme: 'field', keys: ['tag'] },
  calculate: { field: 'pts', scheme: CalculateScheme.COUNT_NOT_EMPTY },
};
const groupedByMonth: BlockConfig = {
  groupBy: { scheme: 'field', keys: ['due'], dateFormatType: DateFormatType.YEAR_MONTH },
  calculate: { field: 'pts', scheme: CalculateScheme.COUNT_ALL },
};

function rows(config: BlockConfig, map: ItemMap<NotionPage>, ids: string[]) {
  return buildChecklist(benchBlock(config), benchDatabase, ids, benchFieldMap, map);
}

async function report() {
  const rounds = 7;
  const baseline = median(
    Array.from({ length: rounds }, () =>
      time(() => JSON.stringify({ state: { databaseItemMap: items }, version: 0 })),
    ),
  );

  const onceTimes: number[] = [];
  let onceWrites = 0;
  for (let i = 0; i < rounds; i++) {
    clearStore();
    await nextTask();
    onceWrites = await notionWrites(() =>
      onceTimes.push(time(() => notionStore.getState().setDatabaseItemList(databaseId, items))),
    );
    await nextTask();
  }
  const once = median(onceTimes);

  const first: number[][] = [];
  let firstWrites = 0;
  for (let i = 0; i < rounds; i++) {
    clearStore();
    await nextTask();
    firstWrites = await notionWrites(async () => first.push(await fetchInPages(items, [])));
  }

  const refresh: number[][] = [];
  let refreshWrites = 0;
  for (let i = 0; i < rounds; i++) {
    const answer = structuredClone(items);
    await nextTask();
    refreshWrites = await notionWrites(async () => refresh.push(await fetchInPages(answer, items)));
  }

  const { databaseItemMap, databaseItemIdListMap } = notionStore.getState();
  const ids = databaseItemIdListMap[databaseId];
  const rowCount = rows(groupedBySelect, databaseItemMap, ids).list.length;
  const rowTimes = (config: BlockConfig) =>
    median(Array.from({ length: 11 }, () => time(() => rows(config, databaseItemMap, ids))));
  const bySelect = rowTimes(groupedBySelect);
  const byTags = rowTimes(groupedByTags);
  const byMonth = rowTimes(groupedByMonth);

  const pages = ITEMS / PAGE;
  const recordChars = JSON.stringify({
    state: notionStore.persist.getOptions().partialize!(notionStore.getState()),
    version: 0,
  }).length;
  const against = `one plain JSON write of the "notion" record (${(recordChars / 1e6).toFixed(1)} M characters)`;
  // Each figure beside the plain write; a single step must also stay within the frame budget.
  const step = (name: string, ms: number) =>
    figure({ name, unit: 'ms', value: ms, baseline, against, aim: { max: BUDGET_MS } });
  const total = (name: string, ms: number) =>
    figure({ name, unit: 'ms', value: ms, baseline, against, aim: null });
  step(`notion store: first fetch, ${pages} pages of ${PAGE}, median page`, median(first.map(median)));
  step(
    `notion store: first fetch, ${pages} pages of ${PAGE}, slowest page`,
    median(first.map((t) => Math.max(...t))),
  );
  total(
    `notion store: first fetch, all ${pages} pages ("notion" written ${firstWrites}x)`,
    median(first.map(sum)),
  );
  step(`notion store: refresh, equal items, median page`, median(refresh.map(median)));
  step(`notion store: refresh, equal items, slowest page`, median(refresh.map((t) => Math.max(...t))));
  total(
    `notion store: refresh, all ${pages} pages ("notion" written ${refreshWrites}x)`,
    median(refresh.map(sum)),
  );
  step(`notion store: all ${ITEMS} items stored at once ("notion" written ${onceWrites}x)`, once);
  step(`check-list rows: grouped by select, sum totals (${rowCount} rows)`, bySelect);
  step('check-list rows: grouped by multi-select, counts', byTags);
  step('check-list rows: grouped by year-month, counts', byMonth);
}

await report();

describe('notion store', () => {
  bench(`store ${ITEMS} items at once`, () => {
    clearStore();
    notionStore.getState().setDatabaseItemList(databaseId, items);
  });
  bench(`first fetch in ${ITEMS / PAGE} answer pages of ${PAGE}`, async () => {
    clearStore();
    await fetchInPages(items, []);
  });
});

describe('check-list rows', () => {
  bench('grouped by select with sum totals', () => {
    const { databaseItemMap, databaseItemIdListMap } = notionStore.getState();
    rows(groupedBySelect, databaseItemMap, databaseItemIdListMap[databaseId] ?? []);
  });
});
