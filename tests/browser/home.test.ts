// The home route, the first-run guide, the import and create-group dialogs and the settings page
// in the built page against the stand-in service and bridge; screenshots light and dark.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { TEST_TOKEN, WORKSPACE_ID, database, profile } from '../service/fixtures/index';
import { connectedBlock } from '../service/fixtures/account';
import { pagePerTest, type OpenedPage } from './harness';
import { freshServiceEach, requests, service } from './pages';

const ARTEFACTS = resolve(process.env.TEST_ARTEFACTS ?? 'test-artefacts');
const SECOND_WS = 'ws-2';

const pages = pagePerTest();
let opened: OpenedPage | undefined;
freshServiceEach();

const title = { Name: { id: 'title', type: 'title', title: {} } };

/** Two workspaces (the second with an emoji icon) whose databases carry ids without dashes. */
async function twoWorkspaces(options: { connected?: string[] } = {}) {
  const control = service();
  const data = await control.data();
  const me = profile() as any;
  me.workspaces.push({ workspaceId: SECOND_WS, workspaceName: 'Kitchen', workspaceIcon: '🍳' });
  const db = (id: string, name: string, workspaceId: string) => ({
    workspaceId,
    database: database(id, name, title),
    items: [],
  });
  await control.setData({
    profile: me,
    databases: {
      a1b2c3: db('a1b2c3', 'Reading list', WORKSPACE_ID),
      b0b0b0: db('b0b0b0', 'Errands', WORKSPACE_ID),
      d4e5f6: db('d4e5f6', '', SECOND_WS),
      f7f8f9: db('f7f8f9', 'Trips', SECOND_WS),
    },
    connected: (options.connected ?? []).map((id, i) => connectedBlock(id, `cb-${i}`)),
    settings: { ...(data.settings as object), navList: [] },
  });
}

async function signedIn(options: { theme?: 'light' | 'dark'; guideUsed?: boolean; path?: string } = {}) {
  const storage: Record<string, string> = { code: TEST_TOKEN };
  if (options.guideUsed) storage['account-info'] = JSON.stringify({ state: { guideUsed: true }, version: 0 });
  opened = await pages.open({
    bridge: { theme: options.theme ?? 'light' },
    storage,
    path: options.path ?? '/',
  });
  await opened.page.locator('#profile-button').waitFor();
  return opened.page;
}

const dialog = (page: Page) =>
  page
    .locator('.ant-modal-content')
    .filter({ has: page.locator('.ant-modal-title') })
    .last();
const circle = (page: Page, name: string) =>
  page.locator('.workspace-database', { hasText: name }).locator('.ant-checkbox');

describe('the home route', () => {
  it('first run without lists: "Start" only after both tours, then the import dialog and the start panel', async () => {
    await twoWorkspaces();
    const page = await signedIn();
    await page.getByText('Welcome to Tovemark').waitFor();
    const start = page.getByRole('button', { name: 'Start' });
    expect(await start.isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'Import from notion' }).click();
    const tour = page.locator('.ant-tour:visible');
    await tour
      .getByText('Import databases from notion and customize their display after importing')
      .waitFor();
    await tour.getByRole('button', { name: 'Got it' }).click();
    await expect.poll(() => page.locator('.first-run__step.done').count()).toBe(1);
    expect(await start.isDisabled()).toBe(true);

    // The second step's circle opens its tour; its close control marks it done too.
    await page.locator('.first-run__step').nth(1).locator('.ant-checkbox').click();
    await page.locator('.ant-tour:visible').getByText('Account and settings').waitFor();
    await page.locator('.ant-tour:visible .ant-tour-close').click();
    await expect.poll(() => page.locator('.first-run__step.done').count()).toBe(2);
    await start.click();
    await dialog(page).getByText('Import from Notion').waitFor();
    expect(await page.getByRole('heading', { name: 'Tovemark', exact: true }).isVisible()).toBe(true);
    await expect
      .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('account-info')!).state.guideUsed))
      .toBe(true);
  });

  it('first run with a list: "Start" is enabled at once and opens it', async () => {
    await twoWorkspaces({ connected: ['a1b2c3'] });
    const page = await signedIn();
    const start = page.getByRole('button', { name: 'Start' });
    await expect.poll(() => start.isEnabled()).toBe(true);
    await start.click();
    await page.waitForURL(/#\/connected\/a1b2c3$/);
  });

  it('imports two databases of two workspaces in ticking order and opens the first', async () => {
    await twoWorkspaces({ connected: ['a1b2c3'] });
    const page = await signedIn({ guideUsed: true });
    await page.getByText('Import database from notion').click();
    const modal = dialog(page);
    await modal.getByText('Trips').waitFor();
    // Already connected: ticked and disabled; a database without a title is "Untitled".
    expect(await circle(page, 'Reading list').getAttribute('class')).toContain('ant-checkbox-checked');
    expect(await circle(page, 'Reading list').getAttribute('class')).toContain('ant-checkbox-disabled');
    expect(await modal.locator('.workspace-database', { hasText: 'Untitled' }).count()).toBe(1);
    expect(await modal.getByText('🍳').count()).toBe(1);
    const importButton = modal.getByRole('button', { name: 'Import' });
    expect(await importButton.isDisabled()).toBe(true);
    await circle(page, 'Trips').click();
    await circle(page, 'Errands').click();
    await importButton.click();
    await page.waitForURL(/#\/connected\/f7f8f9$/);
    await modal.waitFor({ state: 'hidden' });
    await expect
      .poll(async () => (await requests('POST', /^\/api\/connected$/)).length, { timeout: 15_000 })
      .toBeGreaterThan(0);
    const sent = (await requests('POST', /^\/api\/connected$/)).flatMap((r) => (r.body as any).blocks);
    expect(sent.map((b: any) => [b.blockId, b.workspaceId, b.blockType, b.type])).toEqual([
      ['f7f8f9', SECOND_WS, 'database', 'todo'],
      ['b0b0b0', WORKSPACE_ID, 'database', 'todo'],
    ]);
  });

  it('imports by Notion ids; a database the service refuses is not connected and the failure shows', async () => {
    const good = '0d5c1a2b3c4d4e5f8a9b0c1d2e3f4a5b';
    const refused = '1e6d2b3c4d5e4f6a8b0c1d2e3f4a5b6c';
    const control = service();
    await control.setData({
      databases: {
        [good]: { workspaceId: WORKSPACE_ID, database: database(good, 'Reading list', title), items: [] },
        [refused]: { workspaceId: WORKSPACE_ID, database: database(refused, 'Errands', title), items: [] },
      },
      connected: [],
      settings: { navList: [] },
    });
    const page = await signedIn({ guideUsed: true });
    await page.getByText('Import database from notion').click();
    const modal = dialog(page);
    await modal.getByText('Errands').waitFor();
    await control.inject({ path: `/api/connected/notion/${refused}`, status: 404 });
    await circle(page, 'Errands').click();
    await circle(page, 'Reading list').click();
    await modal.getByRole('button', { name: 'Import' }).click();
    await page
      .getByText(
        'Import failed: Notion did not give the database. Nothing was connected; you can try again later or contact the developer.',
      )
      .waitFor();
    // The dialog stays with its choice; nothing is connected, here or on the service.
    expect(await circle(page, 'Errands').getAttribute('class')).toContain('ant-checkbox-checked');
    expect(await page.evaluate(() => location.hash)).not.toContain('/connected/');
    expect(await page.locator('.sider .ant-tree-title').allTextContents()).toEqual([]);

    await circle(page, 'Errands').click();
    await modal.getByRole('button', { name: 'Import' }).click();
    await page.waitForURL(new RegExp(`#/connected/${good}$`));
    await modal.waitFor({ state: 'hidden' });
    await page.locator('.connected-detail-title h3', { hasText: 'Reading list' }).waitFor();
    await expect
      .poll(async () => (await requests('POST', /^\/api\/connected$/)).length, { timeout: 15_000 })
      .toBe(1);
    const [post] = await requests('POST', /^\/api\/connected$/);
    expect((post.body as any).blocks.map((b: any) => b.blockId)).toEqual([good]);
    // The list's schema and items came by the id without dashes.
    expect(await requests('GET', new RegExp(`^/api/connected/notion/${good}/item$`))).not.toEqual([]);
  });

  it('creates a group trimmed; white space alone keeps "Create" disabled', async () => {
    const page = await signedIn({ guideUsed: true });
    await page.getByRole('button', { name: 'Import or create' }).hover();
    await page.getByRole('menuitem', { name: 'Create group' }).click();
    const modal = dialog(page);
    const create = modal.getByRole('button', { name: 'Create' });
    await modal.getByLabel('Group name').fill('   ');
    expect(await create.isDisabled()).toBe(true);
    await modal.getByLabel('Group name').fill('  Errands  ');
    await create.click();
    await modal.waitFor({ state: 'hidden' });
    const [patch] = await requests('PATCH', /^\/api\/user\/settings$/);
    expect((patch.body as any).navList.some((e: any) => e.type === 'group' && e.title === 'Errands')).toBe(
      true,
    );
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`draws the guide, the dialogs and the settings page (${theme})`, async () => {
      await twoWorkspaces({ connected: ['a1b2c3'] });
      const page = await signedIn({ theme });
      mkdirSync(ARTEFACTS, { recursive: true });
      // Every dialog, guide and menu at rest: none of them in an opening or closing animation
      // (an animation about to start leaves the transform at "none" too).
      const settle = () =>
        page.waitForFunction(
          () =>
            !document.querySelector('[class*="-appear"], [class*="-enter"], [class*="-leave"]') &&
            [...document.querySelectorAll<HTMLElement>('.ant-modal, .ant-tour')].every(
              (e) => getComputedStyle(e).transform === 'none' || e.offsetParent === null,
            ),
        );
      await page.getByRole('button', { name: 'Import from notion' }).click();
      await page.locator('.ant-tour:visible').getByText('Got it').waitFor();
      await settle();
      await page.screenshot({ path: join(ARTEFACTS, `first-run-${theme}.png`) });
      await page.locator('.ant-tour:visible').getByRole('button', { name: 'Got it' }).click();

      await page.evaluate(() => {
        const s = JSON.parse(localStorage.getItem('account-info')!);
        s.state.guideUsed = true;
        localStorage.setItem('account-info', JSON.stringify(s));
      });
      await page.reload();
      await page.getByText('Import database from notion').click();
      await dialog(page).getByText('Trips').waitFor();
      await circle(page, 'Trips').click();
      await settle();
      await page.screenshot({ path: join(ARTEFACTS, `import-dialog-${theme}.png`) });
      await dialog(page).getByRole('button', { name: 'Cancel' }).click();

      await page.getByRole('button', { name: 'Import or create' }).hover();
      await page.getByRole('menuitem', { name: 'Create group' }).click();
      await dialog(page).getByLabel('Group name').fill('Errands');
      await settle();
      await page.screenshot({ path: join(ARTEFACTS, `create-group-${theme}.png`) });
      await dialog(page).getByRole('button', { name: 'Cancel' }).click();

      await page.locator('#profile-button').click();
      await page.getByText('Connected workspaces').waitFor();
      await expect.poll(() => page.locator('.settings .workspace-icon').count()).toBe(2);
      await page.getByRole('button', { name: 'Sign out' }).click();
      await page.getByText('All your local cache will clean after sign out, please confirm.').waitFor();
      await settle();
      await page.screenshot({ path: join(ARTEFACTS, `settings-sign-out-${theme}.png`) });
      expect(opened!.errors).toEqual([]);
    });
  }
});
