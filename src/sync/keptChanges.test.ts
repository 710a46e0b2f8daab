// A sign-out that the user did not ask for keeps the unsent changes for that account.
import { beforeEach, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { FakeService } from '../../tests/support/fakeService';
import { loadPage, type Page } from '../../tests/support/pageHarness';
import { settle } from '../../tests/support/testUtil';

let service: FakeService;
let storage: MemoryStorage;
beforeEach(() => {
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {});
  service = new FakeService();
  service.items.set('db', [
    { id: 'p-a', properties: { Done: { id: 'd', type: 'checkbox', checkbox: false } } },
  ]);
  storage = new MemoryStorage();
});

async function open(account: string, token = 't1') {
  const page = await loadPage(storage, { token, adapter: service.adapter });
  page.auth.setAccountSource(() => account);
  page.eventBus.on('actionRequestError', page.handleActionRequestError);
  return page;
}

/** Ticks p-a and makes an item while the service refuses the token: the user is signed out. */
async function changesThenRefused(page: Page) {
  await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
  await page.syncNotionPages();
  await page.localFirstPageApi.updateDatabaseItem('db', 'ws', 'p-a', {
    properties: { Done: { checkbox: true } },
  });
  await page.localFirstPageApi.createDatabaseItem('db', 'ws', {
    id: 'R-new',
    properties: { Done: { checkbox: true } },
  });
  service.token = 't2';
  await page.syncNotionPages();
  for (let i = 0; i < 20 && page.actionStore.getState().queuedActionIdList.length; i += 1) await settle(1);
  expect(page.actionStore.getState().queuedActionIdList).toEqual([]);
  expect(page.currentPageList('db')).toEqual([]);
}

const onService = () =>
  (service.items.get('db') ?? []).map((p) => [
    p.id.startsWith('p-0') ? 'new' : p.id,
    p.properties.Done.checkbox,
  ]);

it.each([
  ['the same page', false],
  ['a reload', true],
])('the same account signing in again after %s sends them', async (_n, reload) => {
  let page = await open('u1');
  await changesThenRefused(page);
  if (reload) {
    await settle(2);
    page.leave();
    page = await open('u1', 't2');
  } else page.setToken('t2');
  page.auth.signedIn('u1');
  expect(page.currentPageList('db').map((p: any) => [p.id, p.properties.Done.checkbox])).toEqual([
    ['R-new', true],
  ]);
  await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
  await page.syncNotionPages();
  await page.syncNotionPages();
  expect(onService().sort()).toEqual([
    ['new', true],
    ['p-a', true],
  ]);
  expect(page.actionStore.getState().queuedActionIdList).toEqual([]);
  expect(page.keptChangesStore.getState().actions).toEqual([]);
});

it.each([
  ['another account signs in', async (page: Page) => page.auth.signedIn('u2')],
  ['the user signs out on purpose', async (page: Page) => page.auth.signOut(true)],
])('they are dropped when %s, and never shown or sent', async (_n, then) => {
  const page = await open('u1');
  await changesThenRefused(page);
  page.setToken('t2');
  await then(page);
  page.auth.signedIn('u1');
  await page.localFirstPageApi.fetchDatabaseItemList('db', 'ws');
  await page.syncNotionPages();
  expect(page.currentPageList('db').map((p: any) => p.properties.Done.checkbox)).toEqual([false]);
  expect(onService()).toEqual([['p-a', false]]);
});
