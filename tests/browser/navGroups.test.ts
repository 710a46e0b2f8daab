// Navigation groups in the built page: create, drag a list in, rename, ungroup; each change is
// sent whole to the stand-in service and survives a reload.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import type { LoggedRequest } from '../service/server';
import { ALL_TYPES_DB, TASKS_DB, signedInStorage } from '../service/fixtures/index';
import { pagePerTest, type OpenedPage } from './harness';
import { freshServiceEach, navTree, service } from './pages';

const pages = pagePerTest();
freshServiceEach({ settings: { navList: [] } });

const storage = signedInStorage();

const treeShown = (page: Page) => navTree(page).titles();

async function patches(): Promise<LoggedRequest[]> {
  return (await service().log()).filter((r) => r.method === 'PATCH' && r.path === '/api/user/settings');
}

async function nextPatchBody(count: number): Promise<any> {
  await expect.poll(async () => (await patches()).length, { timeout: 15_000 }).toBe(count);
  return (await patches())[count - 1].body;
}

async function reloadAndShow(opened: OpenedPage): Promise<string[]> {
  const settled = opened.page.waitForResponse(
    (r) => r.url().endsWith('/api/user/settings') && r.request().method() === 'GET',
  );
  await opened.page.reload();
  await settled;
  await navTree(opened.page).shown();
  return treeShown(opened.page);
}

/** Drags one node onto another; moving well to the right drops it inside the target. */
async function drag(page: Page, from: string, to: string, inside: boolean) {
  const { node } = navTree(page);
  const box = (await node(to).boundingBox())!;
  await node(from).dragTo(node(to), {
    sourcePosition: { x: 30, y: 8 },
    targetPosition: { x: inside ? 130 : 30, y: box.height - 6 },
  });
}

async function groupMenu(page: Page, group: string, item: 'Rename' | 'Ungroup') {
  await page.locator('.nav-tree__group', { hasText: group }).getByLabel('Group menu').hover();
  await page.getByRole('menuitem', { name: item }).click();
  // The menu does not stay over the dialog it opened.
  await expect.poll(() => page.locator('.ant-dropdown:not(.ant-dropdown-hidden)').count()).toBe(0);
}

it('create a group, drag a list into it, rename it and ungroup it', async () => {
  const opened = await pages.open({ storage });
  const { page } = opened;
  await navTree(page).shown();
  expect(await treeShown(page)).toEqual(['Tasks', 'Every property']);

  await page.getByRole('button', { name: 'Import or create' }).hover();
  await page.getByRole('menuitem', { name: 'Create group' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create group' });
  await dialog.getByLabel('Group name').fill('   ');
  expect(await dialog.getByRole('button', { name: 'Create' }).isDisabled()).toBe(true);
  await dialog.getByLabel('Group name').fill(' Errands ');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await dialog.waitFor({ state: 'hidden' });
  const created = await nextPatchBody(1);
  const group = created.navList[2];
  expect(created).toEqual({
    navList: [
      { id: TASKS_DB, type: 'connectedBlock' },
      { id: ALL_TYPES_DB, type: 'connectedBlock' },
      { id: expect.stringMatching(/^R-[0-9a-z]+$/), title: 'Errands', type: 'group' },
    ],
  });
  await page.locator('.nav-tree__group', { hasText: 'Errands' }).waitFor();
  expect(await treeShown(page)).toEqual(['Tasks', 'Every property', 'Errands']);
  expect(await reloadAndShow(opened)).toEqual(['Tasks', 'Every property', 'Errands']);

  await drag(page, 'Tasks', 'Errands', true);
  expect(await treeShown(page)).toEqual(['Every property', 'Errands', 'Errands/Tasks']);
  expect(await nextPatchBody(2)).toEqual({
    navList: [
      { id: ALL_TYPES_DB, type: 'connectedBlock' },
      group,
      { id: TASKS_DB, type: 'connectedBlock', parentId: group.id },
    ],
  });
  expect(await reloadAndShow(opened)).toEqual(['Every property', 'Errands', 'Errands/Tasks']);

  await groupMenu(page, 'Errands', 'Rename');
  const input = page.getByRole('dialog').getByRole('textbox');
  await expect.poll(() => input.inputValue()).toBe('Errands');
  await input.fill('   ');
  expect(await page.getByRole('button', { name: 'OK' }).isDisabled()).toBe(true);
  await input.fill(' Chores ');
  await page.getByRole('button', { name: 'OK' }).click();
  expect(await nextPatchBody(3)).toEqual({
    navList: [
      { id: ALL_TYPES_DB, type: 'connectedBlock' },
      { ...group, title: 'Chores' },
      { id: TASKS_DB, type: 'connectedBlock', parentId: group.id },
    ],
  });
  await page.getByText('Rename group').waitFor({ state: 'hidden' });
  expect(await treeShown(page)).toEqual(['Every property', 'Chores', 'Chores/Tasks']);
  expect(await reloadAndShow(opened)).toEqual(['Every property', 'Chores', 'Chores/Tasks']);

  await groupMenu(page, 'Chores', 'Ungroup');
  await page.getByText('Ungroup "Chores"').waitFor();
  await page
    .getByText(
      'You are about to remove group "Chores". All databases under it will be placed at the top level and will not be automatically disconnected.',
    )
    .waitFor();
  await page.getByRole('button', { name: 'OK' }).click();
  expect(await nextPatchBody(4)).toEqual({
    navList: [
      { id: ALL_TYPES_DB, type: 'connectedBlock' },
      { id: TASKS_DB, type: 'connectedBlock' },
    ],
  });
  await expect.poll(() => treeShown(page)).toEqual(['Every property', 'Tasks']);
  expect(await reloadAndShow(opened)).toEqual(['Every property', 'Tasks']);
  expect(opened.errors).toEqual([]);
  await opened.close();
  // Four changes, each checked after a reload: slow on a busy machine.
}, 120_000);

it('a move the service refuses shows an error and puts the service list back', async () => {
  await service().setData({
    settings: {
      navList: [
        { id: 'g-1', type: 'group', title: 'Home' },
        { id: TASKS_DB, type: 'connectedBlock' },
        { id: ALL_TYPES_DB, type: 'connectedBlock' },
      ],
    },
  });
  const opened = await pages.open({ storage });
  const { page } = opened;
  await page.locator('.nav-tree__group', { hasText: 'Home' }).waitFor();
  expect(await treeShown(page)).toEqual(['Home', 'Tasks', 'Every property']);
  await service().inject({ method: 'PATCH', path: '/api/user/settings', status: 500, times: 1 });
  await drag(page, 'Every property', 'Home', true);
  await page.getByText('Move failed, You can try again later or contact the developer.').waitFor();
  expect(await treeShown(page)).toEqual(['Home', 'Tasks', 'Every property']);
  expect((await patches()).map((r) => r.body)).toEqual([
    {
      navList: [
        { id: 'g-1', type: 'group', title: 'Home' },
        { id: ALL_TYPES_DB, type: 'connectedBlock', parentId: 'g-1' },
        { id: TASKS_DB, type: 'connectedBlock' },
      ],
    },
  ]);
  await opened.close();
});

it('"Create group" makes one group however often Enter and "Create" are pressed before the answer or while it closes', async () => {
  const opened = await pages.open({ storage });
  const { page } = opened;
  await page.locator('.nav-tree .ant-tree-list .ant-tree-treenode').first().waitFor();
  await page.getByRole('button', { name: 'Import or create' }).hover();
  await page.getByRole('menuitem', { name: 'Create group' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create group' });
  // The menu that opened the dialog is gone while the dialog shows.
  await expect.poll(() => page.locator('.ant-dropdown:not(.ant-dropdown-hidden)').count()).toBe(0);
  await service().inject({ method: 'PATCH', path: '/api/user/settings', hold: true, times: 1 });
  const name = dialog.getByLabel('Group name');
  await name.fill('Errands');
  await name.press('Enter');
  await expect.poll(async () => (await patches()).length).toBe(1);
  await name.press('Enter');
  await dialog.getByRole('button', { name: 'Create' }).click({ force: true });
  await service().release();
  // Made: the dialog closes, and an Enter while it fades out makes nothing more.
  await page.locator('.nav-tree__group', { hasText: 'Errands' }).waitFor();
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'hidden' });
  await page.locator('.nav-tree__group', { hasText: 'Errands' }).waitFor();
  await opened.page.reload();
  await page.locator('.nav-tree__group', { hasText: 'Errands' }).waitFor();
  expect((await patches()).length).toBe(1);
  expect(await treeShown(page)).toEqual(['Tasks', 'Every property', 'Errands']);
  await opened.close();
});
