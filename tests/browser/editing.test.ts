// Editing in the built page against the stand-in service and bridge: the property form of the
// detail and the view settings; screenshots of the detail and the dialog, light and dark.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { ServiceControl } from '../service/server';
import { TEST_TOKEN } from '../service/fixtures/index';
import { ALL_TYPES_DB } from '../service/fixtures/databases';
import { checklistData } from '../service/fixtures/checklist';
import { launchBrowser, openPage, type OpenedPage } from './harness';

const ARTEFACTS = resolve(process.env.TEST_ARTEFACTS ?? 'test-artefacts');

let browser: Browser;
let opened: OpenedPage | undefined;
const service = () => new ServiceControl(inject('serviceUrl'));

beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());
beforeEach(async () => {
  const control = service();
  await control.reset();
  await control.setData(checklistData(await control.data()));
});
afterEach(async () => {
  await opened?.close();
  opened = undefined;
});

async function openList(blockId: string, theme: 'light' | 'dark' = 'light', height = 900) {
  opened = await openPage(browser, {
    bridge: { theme },
    storage: { code: TEST_TOKEN },
    path: `/#/connected/${blockId}`,
    viewport: { width: 1280, height },
  });
  await opened.page.waitForSelector('.item-row');
  return opened.page;
}

const row = (page: Page, title: string) => page.locator('.item-row', { hasText: title }).first();

async function requests(method: string, path: RegExp) {
  return (await service().log()).filter((r) => r.method === method && path.test(r.path));
}

async function waitForRequests(method: string, path: RegExp, count: number) {
  await expect.poll(async () => (await requests(method, path)).length, { timeout: 15_000 }).toBeGreaterThanOrEqual(count);
  return requests(method, path);
}

/** The form row of a property in the detail. */
const field = (page: Page, label: string) =>
  page.locator('.connected-block-item-detail .ant-form-item').filter({ has: page.locator(`label[title="${label}"]`) });

describe('the property form in the detail', () => {
  it('an edit of the title and then of a date: the second PATCH carries both', async () => {
    const page = await openList(ALL_TYPES_DB);
    await page.locator('.item-row').filter({ hasText: 'TSK-2' }).click();
    const title = page.locator('.connected-block-item-detail .property-form textarea').first();
    await title.waitFor();
    await title.fill('Renamed');
    await title.blur();
    const [first] = await waitForRequests('PATCH', /\/item\/item-empty$/, 1);
    expect((first.body as any).properties.Name.title[0].text.content).toBe('Renamed');

    const date = field(page, 'Due').locator('.ant-picker input');
    await date.click();
    await date.fill('2024-06-01');
    await date.press('Enter');
    const patches = await waitForRequests('PATCH', /\/item\/item-empty$/, 2);
    const second = (patches[1].body as any).properties;
    expect(second.Name.title[0].text.content).toBe('Renamed');
    expect(second.Due).toEqual({ id: 'p-date', type: 'date', date: { start: '2024-06-01' } });
    await expect.poll(() => row(page, 'Renamed').count()).toBe(1);
    expect(opened!.errors).toEqual([]);
  });

  it('an emptied phone number is sent as ""; a two-run rich text stays read-only', async () => {
    const page = await openList(ALL_TYPES_DB);
    await row(page, 'Everything set').locator('.list-item__desc').click();
    const notes = field(page, 'Notes');
    await notes.waitFor();
    expect(await notes.locator('textarea').count()).toBe(0);
    await notes.locator('.display-field').click();
    await notes.getByText('Sorry, Tovemark does not support Mention, Equation and complex text editing yet.').waitFor();

    const phone = field(page, 'Phone').locator('textarea');
    await phone.fill('');
    await phone.blur();
    const [patch] = await waitForRequests('PATCH', /\/item\/item-pending$/, 1);
    expect((patch.body as any).properties).toEqual({ Phone: { id: 'p-phone', type: 'phone_number', phone_number: '' } });
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`draws every editor (${theme})`, async () => {
      const page = await openList(ALL_TYPES_DB, theme, 1400);
      await row(page, 'Everything set').locator('.list-item__desc').click();
      await field(page, 'Edited by').waitFor();
      expect(await field(page, 'Score').innerText()).toContain('2469');
      expect(await field(page, 'Total').innerText()).toContain('Not Supported');
      expect(await field(page, 'ID').innerText()).toContain('TSK-1');
      mkdirSync(ARTEFACTS, { recursive: true });
      await page.locator('.connected-block-item-detail').screenshot({ path: join(ARTEFACTS, `detail-form-${theme}.png`) });
      expect(opened!.errors).toEqual([]);
    });
  }
});

