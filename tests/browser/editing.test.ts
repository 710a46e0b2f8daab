// Editing in the built page against the stand-in service and bridge: the property form of the
// detail and the view settings; screenshots of the detail and the dialog, light and dark.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { TEST_TOKEN } from '../service/fixtures/index';
import { ALL_TYPES_DB, TASKS_DB } from '../service/fixtures/databases';
import { GROCERIES_DB, checklistData } from '../service/fixtures/checklist';
import { pagePerTest, type OpenedPage } from './harness';
import { freshServiceEach, requests, service } from './pages';

const ARTEFACTS = resolve(process.env.TEST_ARTEFACTS ?? 'test-artefacts');

const pages = pagePerTest();
let opened: OpenedPage | undefined;
freshServiceEach(checklistData);

async function openList(blockId: string, theme: 'light' | 'dark' = 'light', height = 900) {
  opened = await pages.open({
    bridge: { theme },
    storage: { code: TEST_TOKEN },
    path: `/#/connected/${blockId}`,
    viewport: { width: 1280, height },
  });
  await opened.page.waitForSelector('.item-row');
  return opened.page;
}

const row = (page: Page, title: string) => page.locator('.item-row', { hasText: title }).first();

async function waitForRequests(method: string, path: RegExp, count: number) {
  await expect
    .poll(async () => (await requests(method, path)).length, { timeout: 15_000 })
    .toBeGreaterThanOrEqual(count);
  return requests(method, path);
}

/** The form row of a property in the detail. */
const field = (page: Page, label: string) =>
  page
    .locator('.connected-block-item-detail .ant-form-item')
    .filter({ has: page.locator(`label[title="${label}"]`) });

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

  it('an edited number changes the totals of its group and of the list at once', async () => {
    const page = await openList(GROCERIES_DB);
    const heading = page.locator('.connected-detail-title h3');
    const produce = page.locator('.group-subtitle', { hasText: 'Produce' });
    await expect.poll(() => heading.textContent()).toBe('Groceries(15 pcs)');
    expect(await produce.textContent()).toBe('Produce(7 pcs)');
    await row(page, 'Tuscan kale').click();
    const qty = field(page, 'Qty').locator('input');
    await qty.click();
    await qty.fill('3');
    // The number commits when the field is left.
    await qty.blur();
    await waitForRequests('PATCH', /\/item\/gr-kale$/, 1);
    await expect.poll(() => heading.textContent()).toBe('Groceries(17 pcs)');
    expect(await produce.textContent()).toBe('Produce(9 pcs)');
    expect(opened!.errors).toEqual([]);
  });

  it("back on an item after another, the detail shows the item's newer value and sends no older edit", async () => {
    const page = await openList(GROCERIES_DB);
    const bought = () => field(page, 'Bought').locator('input[type="checkbox"]');
    await row(page, 'Apples').locator('.item-row__title').click();
    await bought().check();
    await waitForRequests('PATCH', /\/item\/gr-apples$/, 1);
    await row(page, 'Milk').locator('.item-row__title').click();
    await expect.poll(() => bought().isChecked()).toBe(false);
    // Apples, now under "Done", is unticked from its row while the detail shows Milk.
    await row(page, 'Apples').locator('.item-row__check input').click();
    await waitForRequests('PATCH', /\/item\/gr-apples$/, 2);
    await row(page, 'Apples').locator('.item-row__title').click();
    await expect.poll(() => bought().isChecked()).toBe(false);
    const title = page.locator('.connected-block-item-detail .property-form textarea').first();
    await title.fill('Green apples');
    await title.blur();
    const patches = await waitForRequests('PATCH', /\/item\/gr-apples$/, 3);
    const sent = (patches[2].body as any).properties;
    expect(Object.keys(sent)).toEqual(['Name']);
    expect(sent.Name.title[0].text.content).toBe('Green apples');
    expect(await row(page, 'Green apples').locator('.item-row__check input').isChecked()).toBe(false);
  });

  it('an emptied phone number is sent as ""; a two-run rich text stays read-only', async () => {
    const page = await openList(ALL_TYPES_DB);
    await row(page, 'Everything set').locator('.list-item__desc').click();
    const notes = field(page, 'Notes');
    await notes.waitFor();
    expect(await notes.locator('textarea').count()).toBe(0);
    await notes.locator('.display-field').click();
    await notes
      .getByText('Sorry, Tovemark does not support Mention, Equation and complex text editing yet.')
      .waitFor();

    const phone = field(page, 'Phone').locator('textarea');
    await phone.fill('');
    await phone.blur();
    const [patch] = await waitForRequests('PATCH', /\/item\/item-pending$/, 1);
    expect((patch.body as any).properties).toEqual({
      Phone: { id: 'p-phone', type: 'phone_number', phone_number: '' },
    });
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
      await page
        .locator('.connected-block-item-detail')
        .screenshot({ path: join(ARTEFACTS, `detail-form-${theme}.png`) });
      expect(opened!.errors).toEqual([]);
    });
  }
});

async function openViewSettings(page: Page) {
  await page.getByRole('button', { name: 'List menu' }).click();
  await page.getByRole('menuitem', { name: 'View settings' }).click();
  const dialog = page.locator('.view-settings-dialog');
  await dialog.locator('.view-settings').waitFor();
  return dialog;
}

/** Opens a select of the dialog by its label and picks a choice by its text. */
async function choose(page: Page, label: string, choice: string) {
  await page.locator(`.ant-select:has([aria-label="${label}"]) .ant-select-selector`).click();
  await page
    .locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: choice })
    .first()
    .click();
}

const apply = (page: Page) => page.locator('.view-settings-dialog').getByRole('button', { name: 'Apply' });
const headingColour = (page: Page) =>
  page.evaluate(() => getComputedStyle(document.querySelector('.connected-detail-title h3')!).color);

describe('the view settings', () => {
  it("drawn ahead unseen and out of reach, they open with the list's own values, after a switch too", async () => {
    const page = await openList(TASKS_DB);
    const dialog = page.locator('.view-settings-dialog');
    /** Waits until the dialog of the list titled `title` is drawn ahead with its five sections. */
    const drawnAhead = async (title: string) => {
      await expect
        .poll(() =>
          dialog.evaluate((e) => [
            e.querySelector('.ant-modal-title')?.textContent,
            e.querySelectorAll('.view-settings > *').length,
          ]),
        )
        .toEqual([`Settings for ${title}`, 5]);
      expect(await dialog.isVisible()).toBe(false);
      expect(await page.getByRole('dialog').count()).toBe(0);
      // Neither the pointer nor the focus reaches it.
      expect(
        await dialog.evaluate((e) => {
          const box = e.getBoundingClientRect();
          const hit = document.elementFromPoint(box.left + box.width / 2, box.top + 40);
          const title = e.querySelector<HTMLElement>('textarea[aria-label="Title"]')!;
          title.focus();
          return [box.width > 0, !!hit?.closest('.ant-modal-root'), document.activeElement === title];
        }),
      ).toEqual([true, false, false]);
    };
    const shown = async (placeholder: string, theme: string, groupBy: string | null) => {
      await dialog.locator('.view-settings').waitFor();
      const select = (label: string) =>
        dialog.locator(`.ant-select:has([aria-label="${label}"]) .ant-select-selection-item`);
      // Read as the open animation runs: each is polled until it settles.
      await expect
        .poll(() => dialog.locator('textarea[aria-label="Title"]').getAttribute('placeholder'))
        .toBe(placeholder);
      await expect.poll(() => select('Theme').innerText()).toBe(theme);
      await expect
        .poll(() => (groupBy === null ? select('Group By').count() : select('Group By').innerText()))
        .toBe(groupBy ?? 0);
    };
    // The opened dialog takes the focus, as one drawn at the click does; Escape then closes it.
    const escape = async () => {
      await expect
        .poll(() => dialog.evaluate((e) => e.closest('.ant-modal-root')!.contains(document.activeElement)))
        .toBe(true);
      await page.keyboard.press('Escape');
      await dialog.locator('.view-settings').waitFor({ state: 'hidden' });
    };
    await drawnAhead('Tasks');
    await openViewSettings(page);
    await shown('Tasks', 'Blue', null);
    await choose(page, 'Theme', 'Pink');
    await escape();

    await page.locator('.sider .ant-tree-node-content-wrapper', { hasText: 'Groceries' }).click();
    await page.locator('.connected-detail-title h3', { hasText: 'Groceries' }).waitFor();
    await drawnAhead('Groceries');
    await openViewSettings(page);
    await shown('Groceries', 'Green', 'Aisle');
    expect(await apply(page).isDisabled()).toBe(true);
    await escape();

    // Back on the first list, opened at once: its stored values, the edit left behind dropped.
    await page.locator('.sider .ant-tree-node-content-wrapper', { hasText: 'Tasks' }).click();
    await page.locator('.connected-detail-title h3', { hasText: 'Tasks' }).waitFor();
    await openViewSettings(page);
    await shown('Tasks', 'Blue', null);
    expect(opened!.errors).toEqual([]);
  });

  it('theme green: "Apply" is enabled only by a change, the list recolours and the PATCH carries it', async () => {
    const page = await openList(TASKS_DB);
    const dialog = await openViewSettings(page);
    expect(await dialog.locator('.ant-modal-title').innerText()).toBe('Settings for Tasks');
    expect(await apply(page).isDisabled()).toBe(true);
    expect(await headingColour(page)).toBe('rgb(94, 135, 201)');
    await choose(page, 'Theme', 'Green');
    expect(await apply(page).isEnabled()).toBe(true);
    await apply(page).click();
    await expect.poll(() => headingColour(page)).toBe('rgb(82, 158, 114)');
    const [patch] = await waitForRequests('PATCH', new RegExp(`/api/connected/${TASKS_DB}$`), 1);
    expect((patch.body as any).config.display.theme).toEqual({ type: 'color', color: 'green' });
    expect(opened!.errors).toEqual([]);
  });

  it('grouping by a select gives its headings in option order', async () => {
    const page = await openList(GROCERIES_DB);
    let dialog = await openViewSettings(page);
    await dialog.locator('[aria-label="Group scheme"]').getByText('None', { exact: true }).click();
    await apply(page).click();
    await expect.poll(() => page.locator('.group-subtitle', { hasText: 'Produce' }).count()).toBe(0);
    dialog = await openViewSettings(page);
    await dialog.locator('[aria-label="Group scheme"]').getByText('Field', { exact: true }).click();
    await choose(page, 'Group By', 'Aisle');
    await apply(page).click();
    await expect
      .poll(() => page.locator('.group-subtitle').allTextContents())
      .toEqual(['Produce(7 pcs)', 'Dairy(2 pcs)', 'Bakery(1 pcs)', 'Done(1 pcs)']);
    const patches = await waitForRequests('PATCH', new RegExp(`/api/connected/${GROCERIES_DB}$`), 2);
    expect((patches[1].body as any).config.groupBy).toEqual({ scheme: 'field', keys: ['g-aisle'] });
  });

  it('a default "Tomorrow" for a date makes quick add send tomorrow\'s date', async () => {
    const page = await openList(TASKS_DB);
    const dialog = await openViewSettings(page);
    await dialog.getByRole('button', { name: 'Add' }).click();
    // The first non-title property is Done; the row's property select switches it to Due.
    await choose(page, 'Default value property', 'Due');
    await choose(page, 'Dynamic date', 'Tomorrow');
    await apply(page).click();
    const [patch] = await waitForRequests('PATCH', new RegExp(`/api/connected/${TASKS_DB}$`), 1);
    expect((patch.body as any).config.defaultValues).toEqual([
      ['t-date', { id: 't-date', type: 'date', date: { start: '$tomorrow' } }],
    ]);
    const field = page.locator('input[placeholder="Add data"]');
    await field.fill('Water the plants');
    await field.press('Enter');
    await waitForRequests('POST', new RegExp(`/${TASKS_DB}/item$`), 1);
    const tomorrow = await page.evaluate(() => {
      const d = new Date();
      d.setDate(d.getDate() + 1);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    const created = (await service().data()).databases[TASKS_DB].items.find(
      (i: any) => i.properties.Name.title[0]?.text?.content === 'Water the plants',
    ) as any;
    expect(created.properties.Due.date.start).toBe(tomorrow);
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`draws every section with the custom display (${theme})`, async () => {
      const page = await openList(ALL_TYPES_DB, theme, 1200);
      await openViewSettings(page);
      await page.locator('.custom-display__block--right').click();
      await page.locator('.custom-display__form').waitFor();
      // The popover has ended its opening animation.
      await page.waitForFunction(() => {
        const popover = document.querySelector('.ant-popover');
        return (
          !!popover && !/-(appear|enter)/.test(popover.className) && getComputedStyle(popover).opacity === '1'
        );
      });
      mkdirSync(ARTEFACTS, { recursive: true });
      await page.screenshot({ path: join(ARTEFACTS, `view-settings-${theme}.png`) });
      expect(opened!.errors).toEqual([]);
    });
  }
});
