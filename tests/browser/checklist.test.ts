// The check list in the built page against the stand-in service and bridge: rows under their
// groups with totals, ticking, quick add, the detail, deletion, disconnecting, offline state,
// the moment check and the scroll memory; and screenshots of it, light and dark.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { TEST_TOKEN } from '../service/fixtures/index';
import { ALL_TYPES_DB, TASKS_DB } from '../service/fixtures/databases';
import { GROCERIES_DB, TEN_DB, checklistData } from '../service/fixtures/checklist';
import { colourOf, solidPng } from '../support/png';
import { MOUNTS_PER_FRAME } from '../../src/lists/listPageModel';
import { pagePerTest, type OpenedPage } from './harness';
import { freshServiceEach, navTree, requests, service } from './pages';

const ARTEFACTS = resolve(process.env.TEST_ARTEFACTS ?? 'test-artefacts');

const pages = pagePerTest();
let opened: OpenedPage | undefined;
freshServiceEach(checklistData);

/** Opens a list signed in, pictures of the data served locally; waits for its rows. */
async function openList(
  blockId: string,
  options: { theme?: 'light' | 'dark'; width?: number; height?: number } = {},
) {
  opened = await pages.open({
    bridge: { theme: options.theme ?? 'light' },
    storage: { code: TEST_TOKEN },
    path: `/#/connected/${blockId}`,
  });
  const { page } = opened;
  await page.setViewportSize({ width: options.width ?? 1280, height: options.height ?? 800 });
  await page.context().route(/^https:\/\/[^/]*\.example\.test\//, (route) =>
    route.fulfill({
      status: 200,
      contentType: 'image/png',
      body: solidPng(8, 8, colourOf(route.request().url())),
    }),
  );
  await page.waitForSelector('.item-row');
  return page;
}

const row = (page: Page, title: string) => page.locator('.item-row', { hasText: title }).first();
/** Waits until no row moves or fades any more. */
const settled = (page: Page) =>
  page.waitForFunction(
    () => {
      const rows = [...document.querySelectorAll<HTMLElement>('.js-animated')];
      const now = rows.map((e) => `${e.style.transform}|${e.style.height}|${e.style.opacity}`).join();
      const w = window as any;
      const same = w.__lastRows === now && rows.every((e) => e.style.opacity === '1');
      w.__lastRows = now;
      return same;
    },
    undefined,
    { polling: 100 },
  );

/** The item row at the top edge of the list's viewport and how far it reaches above it. */
const topRow = () => {
  const scroller = document.querySelector('.connected-page .simplebar-content-wrapper')!;
  const top = scroller.getBoundingClientRect().top + 80;
  const found = [...document.querySelectorAll<HTMLElement>('.item-row')].find((r) => {
    const box = r.getBoundingClientRect();
    return box.top <= top && box.bottom > top;
  });
  return found && { id: found.dataset.itemId, offset: Math.round(top - found.getBoundingClientRect().top) };
};

async function waitForRequest(method: string, path: RegExp) {
  await expect
    .poll(async () => (await requests(method, path)).length, { timeout: 15_000 })
    .toBeGreaterThan(0);
  return (await requests(method, path))[0];
}

describe('the connected list page', () => {
  it('shows the groups in option order, their totals, the heading total and "Done"', async () => {
    const page = await openList(GROCERIES_DB);
    await expect
      .poll(() => page.locator('.group-subtitle').allTextContents())
      .toEqual(['Produce(7 pcs)', 'Dairy(2 pcs)', 'Bakery(1 pcs)', 'Done(1 pcs)']);
    expect(await page.locator('.connected-detail-title h3').textContent()).toBe('Groceries(15 pcs)');
    // The ungrouped item comes first, without a heading; the done item under "Done".
    const order = await page.evaluate(() =>
      [...document.querySelectorAll('.item-row, .group-subtitle')]
        .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
        .map((e) => e.textContent!.trim()),
    );
    expect(order).toEqual([
      'Batteries',
      'Produce(7 pcs)',
      'Apples',
      'Tuscan kale',
      'Dairy(2 pcs)',
      'Milk',
      'Bakery(1 pcs)',
      'Bread',
      'Done(1 pcs)',
      'Butter',
    ]);
    // The list's green theme colours the page.
    expect(
      await page.evaluate(
        () => getComputedStyle(document.querySelector('.connected-detail-title h3')!).color,
      ),
    ).toBe('rgb(82, 158, 114)');
    expect(opened!.errors).toEqual([]);
  });

  it('moves a ticked row under "Done" at once and sends the PATCH', async () => {
    const page = await openList(GROCERIES_DB);
    await row(page, 'Apples').locator('.item-row__check input').click();
    await expect.poll(() => row(page, 'Apples').locator('.ant-checkbox-checked').count()).toBe(1);
    await expect
      .poll(
        async () =>
          (await row(page, 'Apples').boundingBox())!.y -
          (await page.locator('.group-subtitle', { hasText: 'Done' }).boundingBox())!.y,
      )
      .toBeGreaterThan(0);
    const patch = await waitForRequest('PATCH', new RegExp(`/item/gr-apples$`));
    expect((patch.body as any).properties.Bought.checkbox).toBe(true);
    expect(
      await row(page, 'Apples')
        .locator('.item-row__title')
        .evaluate((e) => getComputedStyle(e).textDecorationLine),
    ).toBe('line-through');
  });

  it('a ticked row glides to its place under "Done", and an added row grows in', async () => {
    const page = await openList(GROCERIES_DB);
    await settled(page);
    // Each frame's place of the row with `title` (its holder's offset and height), from `act` on
    // until it has been still for a while.
    const track = (title: string, act: () => Promise<void>) =>
      Promise.all([
        page.evaluate(async (text) => {
          const frame = () => new Promise((r) => requestAnimationFrame(r));
          const seen: { y: number; h: number }[] = [];
          let still = 0;
          while (still < 20 && seen.length < 600) {
            await frame();
            const holder = [...document.querySelectorAll<HTMLElement>('.js-animated')].find((e) =>
              e.textContent?.includes(text),
            );
            const now = holder
              ? {
                  y: Math.round(new DOMMatrix(holder.style.transform).f),
                  h: Math.round(parseFloat(holder.style.height)),
                }
              : undefined;
            const last = seen[seen.length - 1];
            if (now && last && now.y === last.y && now.h === last.h) still += 1;
            else still = 0;
            if (now) seen.push(now);
          }
          return seen;
        }, title),
        act(),
      ]).then(([seen]) => seen);
    const between = (v: number, a: number, b: number) => v > Math.min(a, b) && v < Math.max(a, b);

    const moved = await track('Apples', () => row(page, 'Apples').locator('.item-row__check input').click());
    const [from, to] = [moved[0].y, moved[moved.length - 1].y];
    expect(to).toBeGreaterThan(from);
    expect(moved.some(({ y }) => between(y, from, to))).toBe(true);

    const field = page.locator('input[placeholder="Add data"]');
    const grown = await track('Buy milk', async () => {
      await field.fill('Buy milk');
      await field.press('Enter');
    });
    const full = grown[grown.length - 1].h;
    expect(full).toBeGreaterThan(40);
    expect(grown.some(({ h }) => between(h, 0, full))).toBe(true);
    await settled(page);
    // Earlier rows lie above later ones: the z-index of each is the number of rows less its
    // index, also on the rows below the added one, whose index and count both grew.
    const stacked = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('.js-animated')]
        .map((e) => ({ y: new DOMMatrix(e.style.transform).f, z: Number(e.style.zIndex) }))
        .sort((a, b) => a.y - b.y)
        .map(({ z }) => z),
    );
    expect(stacked.length).toBeGreaterThan(4);
    expect(stacked).toEqual(stacked.map((_, i) => stacked.length - i));
  });

  it('quick add puts the trimmed title on top, empties and refocuses the field, and POSTs it with the defaults', async () => {
    const page = await openList(GROCERIES_DB);
    const field = page.locator('input[placeholder="Add data"]');
    await expect.poll(() => field.evaluate((e) => e === document.activeElement)).toBe(true);
    await field.fill('  Buy milk  ');
    await field.press('Enter');
    await expect.poll(() => field.inputValue()).toBe('');
    expect(await field.evaluate((e) => e === document.activeElement)).toBe(true);
    await expect.poll(() => row(page, 'Buy milk').count()).toBe(1);
    // At the top of its group (the default aisle is Produce).
    await expect
      .poll(
        async () =>
          (await row(page, 'Buy milk').boundingBox())!.y < (await row(page, 'Apples').boundingBox())!.y,
      )
      .toBe(true);
    const post = await waitForRequest('POST', new RegExp(`/${GROCERIES_DB}/item$`));
    expect((post.body as any).properties.Name.title[0].text.content).toBe('Buy milk');
    // The service holds it with the list's default aisle.
    const created = (await service().data()).databases[GROCERIES_DB].items.find(
      (i: any) => i.properties.Name.title[0]?.text?.content === 'Buy milk',
    ) as any;
    expect(created.properties.Aisle.select.id).toBe('ai-produce');

    // Once the create is answered, a change of the new item goes to its service id.
    await expect
      .poll(() => row(page, 'Buy milk').getAttribute('data-item-id'), { timeout: 15_000 })
      .toBe(created.id);
    await row(page, 'Buy milk').locator('.item-row__check input').click();
    const patch = await waitForRequest('PATCH', new RegExp(`/item/${created.id}$`));
    expect((patch.body as any).properties.Bought.checkbox).toBe(true);
    expect((await requests('POST', /\/item$/)).length).toBe(1);
  });

  it('an Enter that confirms an input-method composition adds nothing', async () => {
    const page = await openList(GROCERIES_DB);
    const field = page.locator('input[placeholder="Add data"]');
    await field.fill('牛乳');
    await field.dispatchEvent('keydown', { code: 'Enter', key: 'Enter', keyCode: 229, isComposing: true });
    await field.press('KeyA');
    expect(await field.inputValue()).toBe('牛乳a');
    await field.press('Enter');
    await expect.poll(() => row(page, '牛乳a').count()).toBe(1);
    expect(await row(page, '牛乳').count()).toBe(1);
  });

  it('the detail shows the item; deleting it opens the next one', async () => {
    const page = await openList(GROCERIES_DB);
    await row(page, 'Apples').click();
    await page.waitForSelector('.connected-block-item-detail');
    const title = page.locator('.connected-block-item-detail .property-form textarea').first();
    expect(await title.inputValue()).toBe('Apples');
    await page.locator('.connected-block-item-detail__footer button[aria-label="Delete"]').click();
    await page.getByRole('button', { name: 'OK' }).click();
    // The next item of the list's order takes its place.
    await expect.poll(() => title.inputValue()).toBe('Milk');
    await expect.poll(() => row(page, 'Apples').count()).toBe(0);
    const trash = await waitForRequest('PATCH', /\/item\/gr-apples$/);
    expect((trash.body as any).in_trash ?? (trash.body as any).archived).toBe(true);
  });

  it('offline the detail reads "Need sync(1)", which clears once synced', async () => {
    const page = await openList(GROCERIES_DB);
    await row(page, 'Milk').click();
    await page.waitForSelector('.connected-block-item-detail');
    await page.context().setOffline(true);
    await expect.poll(() => page.evaluate(() => navigator.onLine)).toBe(false);
    await row(page, 'Milk').locator('.item-row__check input').click();
    await expect.poll(() => page.locator('.page-sync-status').innerText()).toBe('Need sync(1)');
    await page.context().setOffline(false);
    await expect.poll(() => page.locator('.page-sync-status').count(), { timeout: 20_000 }).toBe(0);
    expect((await requests('PATCH', /\/item\/gr-milk$/)).length).toBe(1);
  });

  it('disconnecting the middle of three lists opens the third', async () => {
    const page = await openList(TASKS_DB);
    await expect
      .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('connected-block')!).state.blockIdList))
      .toEqual([GROCERIES_DB, TASKS_DB, ALL_TYPES_DB, TEN_DB]);
    await page.locator('button[aria-label="List menu"]').click();
    await page.getByRole('menuitem', { name: 'Disconnect' }).click();
    await page.getByText('Disconnect database').waitFor();
    await page.getByRole('button', { name: 'OK' }).click();
    await expect.poll(() => page.evaluate(() => location.hash)).toBe(`#/connected/${ALL_TYPES_DB}`);
    await waitForRequest('DELETE', new RegExp(`/api/connected/${TASKS_DB}$`));
  });

  it("the title's drop-down shows the lists below the title, on screen, and choosing one opens it", async () => {
    const page = await openList(GROCERIES_DB);
    await page.locator('.connected-detail-title__btn').click();
    const choice = page.locator('.ant-dropdown .ant-tree-node-content-wrapper', { hasText: 'Ten things' });
    await choice.waitFor();
    await expect
      .poll(() => page.locator('.ant-dropdown:has(.ant-tree)').getAttribute('class'))
      .toContain('ant-dropdown-placement-bottomLeft');
    // Nothing clips it: the point at the middle of the choice is the choice itself.
    await expect
      .poll(() =>
        choice.evaluate((e) => {
          const box = e.getBoundingClientRect();
          return e.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
        }),
      )
      .toBe(true);
    await choice.click();
    await expect.poll(() => page.evaluate(() => location.hash)).toBe(`#/connected/${TEN_DB}`);
    expect(opened!.errors).toEqual([]);
  });

  it('switching lists back and forth leaves no row of another list behind, and the rows answer the pointer', async () => {
    const page = await openList(ALL_TYPES_DB);
    const lists: Record<string, [string, string]> = {
      [TEN_DB]: ['Ten things', 'ten-'],
      [GROCERIES_DB]: ['Groceries', 'gr-'],
    };
    for (const [i, db] of [TEN_DB, GROCERIES_DB, TEN_DB, GROCERIES_DB, TEN_DB].entries()) {
      const [title, itemPrefix] = lists[db];
      await page.locator('.sider .ant-tree-node-content-wrapper', { hasText: title }).click();
      await page.locator('.connected-detail-title h3', { hasText: title }).waitFor();
      await settled(page);
      // Every row drawn is one of the list shown, none left over from the list before.
      const keys = await page.$$eval('.js-animated', (rows) =>
        rows.map((r) => (r as HTMLElement).dataset.rowKey!),
      );
      const items = keys.filter((k) => /-(ten|gr|item)-/.test(k));
      expect(items.length, `switch ${i}`).toBeGreaterThan(3);
      expect(
        items.filter((k) => !k.startsWith(`${db}-${itemPrefix}`)),
        `switch ${i}`,
      ).toEqual([]);
    }
    await row(page, 'Thing 3').locator('.item-row__check').click();
    await waitForRequest('PATCH', /\/item\/ten-3$/);
    await row(page, 'Thing 5').locator('.item-row__title').click();
    await page.locator('.connected-block-item-detail .property-form').waitFor();
  });

  it('the list menu, drawn ahead unseen, shows only on a click, in order, and its entries work', async () => {
    const page = await openList(TEN_DB);
    const menu = page.locator('.list-menu');
    // Drawn and laid out in idle turns: the page's idle callbacks after it came have run both.
    await menu.waitFor({ state: 'attached' });
    await page.evaluate(async () => {
      for (let n = 0; n < 4; n++) await new Promise((r) => requestIdleCallback(r));
    });
    expect(await menu.isVisible()).toBe(false);
    expect(await menu.evaluate((e) => getComputedStyle(e).display)).toBe('none');
    expect(await page.getByRole('menuitem').count()).toBe(0);
    await page.locator('button[aria-label="List menu"]').click();
    await expect
      .poll(() => page.getByRole('menuitem').allInnerTexts())
      .toEqual(['Moment check', 'Open in Notion', 'View settings', 'Disconnect']);
    await page.getByRole('menuitem', { name: 'View settings' }).click();
    await page.locator('.view-settings-dialog .view-settings').waitFor();
    await expect.poll(() => menu.isVisible()).toBe(false);
  });

  it('a moment check of 10 items with 2 ticked and 3 excluded reads "2/7", and changes nothing in Notion', async () => {
    const page = await openList(TEN_DB);
    await page.locator('button[aria-label="List menu"]').click();
    await page.getByRole('menuitem', { name: 'Moment check' }).click();
    await page.waitForSelector('.moment-check-counter');
    expect(await page.locator('.moment-check-counter').innerText()).toBe('0/10');
    for (const n of [0, 1]) await row(page, `Thing ${n}`).click();
    for (const n of [2, 3, 4]) await row(page, `Thing ${n}`).locator('.item-row__exclude').click();
    await expect.poll(() => page.locator('.moment-check-counter').innerText()).toBe('2/7');
    // An excluded row is dimmed and cannot be ticked; a ticked one has no exclude button.
    expect(await row(page, 'Thing 2').evaluate((e) => getComputedStyle(e).opacity)).toBe('0.5');
    await row(page, 'Thing 2').click();
    expect(await page.locator('.moment-check-counter').innerText()).toBe('2/7');
    expect(await row(page, 'Thing 0').locator('.item-row__exclude').count()).toBe(0);
    // No quick add during the check; leaving it brings the bar back.
    expect(await page.locator('input[placeholder="Add data"]').count()).toBe(0);
    await page.locator('button[aria-label="Exit moment check"]').click();
    await page.waitForSelector('input[placeholder="Add data"]');
    expect(await requests('PATCH', /\/item\//)).toEqual([]);
  });

  it('Back restores the scroll position of the list entry; a list opened anew starts at the top', async () => {
    const page = await openList(TASKS_DB, { height: 600 });
    const scroller = '.connected-page .simplebar-content-wrapper';
    await page.locator(scroller).evaluate((e) => (e.scrollTop = 1500));
    await expect.poll(() => page.locator(scroller).evaluate((e) => e.scrollTop)).toBe(1500);
    await settled(page);
    const before = await page.evaluate(topRow);
    // Far from the top: the first rows are not drawn.
    expect(await row(page, 'Task 002').count()).toBe(0);
    await page
      .locator('.ant-layout-sider, aside, body')
      .getByText('Groceries', { exact: true })
      .first()
      .click();
    await page.waitForSelector('.item-row:has-text("Apples")');
    expect(await page.locator(scroller).evaluate((e) => e.scrollTop)).toBe(0);
    await page.goBack();
    await page.waitForSelector('.item-row:has-text("Task 0")');
    await expect.poll(() => page.locator(scroller).evaluate((e) => e.scrollTop)).toBe(1500);
    // The same row is at the top edge, where it was.
    await settled(page);
    expect(await page.evaluate(topRow)).toEqual(before);
  });

  it('a long list draws the rows near the viewport; rows measured above it do not move what is shown', async () => {
    const page = await openList(TASKS_DB, { height: 600 });
    // Every tenth row is taller than the others, so estimates and measurements differ.
    await page.addStyleTag({ content: '.item-row[data-item-id$="5"] { padding-bottom: 60px !important; }' });
    const body = page.locator('.connected-detail__body');
    await expect.poll(() => body.getAttribute('data-item-count')).toBe('250');
    expect(await page.locator('.item-row').count()).toBeLessThan(60);
    // At the end, the last row of the list (the last done task) is drawn.
    const scroller = page.locator('.connected-page .simplebar-content-wrapper');
    await scroller.evaluate((e) => (e.scrollTop = e.scrollHeight));
    // A few rows are drawn in full per frame, and frames come slowly on a busy machine.
    await expect.poll(() => row(page, 'Task 250').count(), { timeout: 10_000 }).toBe(1);
    await settled(page);
    // Scrolling up a step at a time through rows never drawn before: the row at the top edge
    // moves down by exactly the step, also when the rows drawn above it measure other than
    // their estimate.
    const moves = await scroller.evaluate(async (e) => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const edge = () => {
        const top = e.getBoundingClientRect().top + 80;
        const rows = [...document.querySelectorAll<HTMLElement>('.item-row')];
        return rows.find((r) => {
          const box = r.getBoundingClientRect();
          return box.top <= top && box.bottom > top;
        });
      };
      const seen: number[] = [];
      for (let step = 0; step < 40; step++) {
        const held = edge();
        const from = held?.getBoundingClientRect().top ?? 0;
        e.scrollTop -= 150;
        for (let i = 0; i < 3; i++) await frame();
        if (held?.isConnected) seen.push(Math.round(held.getBoundingClientRect().top - from));
      }
      return seen;
    });
    // (A step whose edge falls on a group heading holds no item row.)
    expect(moves.length).toBeGreaterThanOrEqual(25);
    expect(new Set(moves)).toEqual(new Set([150]));
    expect(opened!.errors).toEqual([]);
  });

  it('rows drawn into holders handed on by scrolling tick, open and keep no focus of the row before, also after list switches', async () => {
    const page = await openList(TASKS_DB, { height: 600 });
    const body = page.locator('.connected-detail__body');
    await expect.poll(() => body.getAttribute('data-item-count')).toBe('250');
    await settled(page);
    const scroller = page.locator('.connected-page .simplebar-content-wrapper');
    const title = page.locator('.connected-block-item-detail .property-form textarea').first();
    // Each holder remembers the item it showed first; after a scroll far enough that no row
    // drawn before is in the band, the rows in view that are not done and sit in a holder that
    // showed another item.
    const handedOn = async (by: number) => {
      // From the top, where the list may not be when it is opened again (its scroll is kept).
      await scroller.evaluate((e) => (e.scrollTop = 0));
      await expect.poll(() => page.locator('.row-pending').count()).toBe(0);
      await settled(page);
      await page.evaluate(() => {
        for (const h of document.querySelectorAll<HTMLElement>('.js-animated'))
          (h as any).__first ??= h.querySelector<HTMLElement>('.item-row')?.dataset.itemId;
      });
      const inView = () =>
        scroller.evaluate((e) => {
          const view = e.getBoundingClientRect();
          return [...document.querySelectorAll<HTMLElement>('.item-row')]
            .filter((r) => {
              const box = r.getBoundingClientRect();
              return box.bottom > view.top && box.top < view.bottom;
            })
            .map((r) => r.dataset.itemId!);
        });
      const before = new Set(await inView());
      await scroller.evaluate((e, step) => (e.scrollTop += step), by);
      // The jump is drawn (a busy machine may not have begun when the checks below first look).
      await expect.poll(async () => (await inView()).some((id) => !before.has(id))).toBe(true);
      await expect.poll(() => page.locator('.row-pending').count()).toBe(0);
      await settled(page);
      return scroller.evaluate((e) => {
        const view = e.getBoundingClientRect();
        return [...document.querySelectorAll<HTMLElement>('.js-animated')]
          .filter((h) => {
            const row = h.querySelector<HTMLElement>('.item-row');
            const box = h.getBoundingClientRect();
            const first = (h as any).__first as string | undefined;
            return (
              row &&
              first &&
              first !== row.dataset.itemId &&
              !row.classList.contains('item-row--done') &&
              box.top > view.top + 80 &&
              box.bottom < view.bottom - 80
            );
          })
          .map((h) => ({
            id: h.querySelector<HTMLElement>('.item-row')!.dataset.itemId!,
            title: h.querySelector('.item-row__title')!.textContent!,
          }));
      });
    };
    const rowOf = (id: string) => page.locator(`.item-row[data-item-id="${id}"]`);

    const focusedRow = () =>
      page.evaluate(() => document.activeElement?.closest<HTMLElement>('.item-row')?.dataset.itemId ?? null);
    const tickedBefore: string[] = [];
    for (const round of [0, 1]) {
      // A jump hands on the holders only to the rows its first drawing draws in full, and a busy
      // machine draws fewer per frame: jump again, from the top, as far or a little farther.
      let reused: { id: string; title: string }[] = [];
      for (const by of [5000, 5500, 4500, 6000]) {
        // A focused tick box does not stay focused in a holder handed to another item.
        await page.locator('.item-row__check input').first().focus();
        expect(await focusedRow()).not.toBeNull();
        reused = (await handedOn(by)).filter(({ id }) => !tickedBefore.includes(id));
        expect(await focusedRow(), `round ${round}, jump ${by}`).toBeNull();
        if (reused.length > 1) break;
      }
      expect(reused.length, `round ${round}`).toBeGreaterThan(1);
      const [ticked, chosen] = reused;
      tickedBefore.push(ticked.id);
      // Held for the item ticked only: no other row of the view shows a tick on its behalf.
      const doneBefore = await page.locator('.item-row--done').count();
      // The row shows the tick (it then moves under "Done", at the end of the list).
      await page.evaluate((id) => {
        const w = window as any;
        w.__tickShown = false;
        const seen = () =>
          (w.__tickShown ||=
            document.querySelector(`.item-row[data-item-id="${id}"] .ant-checkbox-checked`) != null);
        new MutationObserver(seen).observe(document.body, {
          subtree: true,
          attributes: true,
          childList: true,
        });
      }, ticked.id);
      await rowOf(ticked.id).locator('.item-row__check input').click();
      await expect.poll(() => page.evaluate(() => (window as any).__tickShown)).toBe(true);
      const patch = await waitForRequest('PATCH', new RegExp(`/item/${ticked.id}$`));
      expect((patch.body as any).properties.Done.checkbox).toBe(true);
      await settled(page);
      expect(await page.locator('.item-row--done').count()).toBeLessThanOrEqual(doneBefore + 1);
      await rowOf(chosen.id).locator('.item-row__title').click();
      await expect.poll(() => title.inputValue()).toBe(chosen.title);
      // Away to other lists and back: a new list starts anew, and its holders work as well.
      for (const other of ['Ten things', 'Groceries', 'Tasks']) {
        await page.locator('.sider .ant-tree-node-content-wrapper', { hasText: other }).click();
        await page.locator('.connected-detail-title h3', { hasText: other }).waitFor();
      }
      await settled(page);
    }
    expect(opened!.errors).toEqual([]);
  });

  it("opened at a list, the page starts loading the list's code while its entry still runs", async () => {
    const page = await openList(GROCERIES_DB);
    const timing = await page.evaluate(() => {
      const navigation = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming;
      const screen = performance
        .getEntriesByType('resource')
        .find((e) => /\/assets\/ConnectedPage-[^/]*\.js$/.test(e.name));
      return { entryRan: navigation.domContentLoadedEventStart, screenAsked: screen?.startTime };
    });
    expect(timing.screenAsked).toBeDefined();
    expect(timing.screenAsked!).toBeLessThan(timing.entryRan);
  });

  it('a jump far down draws a few rows in full per frame, those in view first, until the band is drawn', async () => {
    const page = await openList(TASKS_DB, { height: 600 });
    await expect
      .poll(() => page.locator('.connected-detail__body').getAttribute('data-item-count'))
      .toBe('250');
    await settled(page);
    const scroller = page.locator('.connected-page .simplebar-content-wrapper');
    const seen = await scroller.evaluate(async (e) => {
      const body = document.querySelector('.connected-detail__body')!;
      const inView = (r: Element) => {
        const box = r.getBoundingClientRect();
        const view = e.getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      };
      // Rows drawn in full by each drawing, and whether the view was full after it.
      const drawings: { rows: number; viewFull: boolean }[] = [];
      const watch = new MutationObserver((records) => {
        const rows = records
          .flatMap((r) => [...r.addedNodes])
          .filter((n) => n instanceof HTMLElement && n.querySelector('.item-row')).length;
        if (rows > 0)
          drawings.push({ rows, viewFull: ![...body.querySelectorAll('.row-pending')].some(inView) });
      });
      watch.observe(body, { childList: true });
      e.scrollTop = e.scrollHeight / 2;
      await new Promise<void>((resolve) => {
        const check = () =>
          drawings.length > 0 && !body.querySelector('.row-pending')
            ? resolve()
            : requestAnimationFrame(check);
        requestAnimationFrame(check);
      });
      watch.disconnect();
      return {
        drawings,
        pendingLeft: body.querySelectorAll('.row-pending').length,
        rows: body.querySelectorAll('.item-row').length,
      };
    });
    // The band took several drawings of at most the cap each; the view was full from the first
    // drawings on, and every row of the band is drawn in the end.
    expect(seen.drawings.length).toBeGreaterThan(1);
    expect(Math.max(...seen.drawings.map((d) => d.rows))).toBeLessThanOrEqual(MOUNTS_PER_FRAME);
    const full = seen.drawings.findIndex((d) => d.viewFull);
    expect(full).toBeGreaterThanOrEqual(0);
    expect(seen.drawings.slice(full).every((d) => d.viewFull)).toBe(true);
    expect(seen.rows).toBeGreaterThan(2 * MOUNTS_PER_FRAME);
    expect(seen.pendingLeft).toBe(0);
    expect(opened!.errors).toEqual([]);
  });

  it('shows "Not Found" for a list that is not connected, and does not keep it as the last list', async () => {
    opened = await pages.open({ storage: { code: TEST_TOKEN }, path: `/#/connected/${GROCERIES_DB}` });
    await opened.page.waitForSelector('.item-row');
    await opened.page.evaluate(() => (location.hash = '#/connected/no-such-list'));
    await opened.page.getByText('Not Found').waitFor();
    expect(
      await opened.page.evaluate(
        () => JSON.parse(localStorage.getItem('connected-block')!).state.lastViewBlockId,
      ),
    ).toBe(GROCERIES_DB);
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`draws every field type with groups, totals and the detail open (${theme})`, async () => {
      const page = await openList(ALL_TYPES_DB, { theme, width: 1280, height: 1100 });
      // The carousel keeps its clicks and the title is a link: the body opens the detail.
      await row(page, 'Everything set, still to do').locator('.list-item__desc').click();
      await page.waitForSelector('.connected-block-item-detail .property-form');
      const full = row(page, 'Everything set, still to do');
      // Every slot of the full item is drawn.
      await expect
        .poll(() => full.locator('.ant-tag').allInnerTexts())
        .toEqual(expect.arrayContaining(['In progress', 'Home', 'Work', 'photo.png', 'doc.pdf']));
      await expect.poll(() => full.locator('img[src^="data:image/png"]').count()).toBeGreaterThan(0);
      expect(await full.innerText()).toContain('A note in code');
      expect(await full.innerText()).toContain('Ada Lovelace');
      expect(await full.innerText()).toContain('TSK-1');
      expect(await full.innerText()).toContain('1234.5');
      // The empty item: a grey placeholder avatar without letter (no title), one grey placeholder dot.
      const empty = page.locator('.item-row').filter({ hasText: 'TSK-2' });
      expect(await empty.locator('.list-item__footer .ant-avatar').count()).toBe(1);
      expect(await empty.locator('.list-item__footer .ant-avatar').textContent()).toBe('');
      expect(await empty.locator('.list-item__cover').count()).toBe(0);
      expect(await page.locator('.group-subtitle').allTextContents()).toEqual([
        'Low(1 estimated)',
        'Done(1 estimated)',
      ]);
      await settled(page);
      mkdirSync(ARTEFACTS, { recursive: true });
      await page.screenshot({ path: join(ARTEFACTS, `checklist-${theme}.png`) });
      expect(opened!.errors).toEqual([]);
    });
  }
});

describe('the window width rules', () => {
  const bodyRight = (page: Page) =>
    page.locator('.app-shell__body').evaluate((e) => parseFloat(getComputedStyle(e).right));
  const bodyLeft = (page: Page) => page.locator('.app-shell__body').evaluate((e) => getComputedStyle(e).left);

  it.each([
    { width: 999, drawer: true },
    { width: 1000, drawer: false },
  ])('$width px wide: the detail floats in the drawer: $drawer', async ({ width, drawer }) => {
    const page = await openList(GROCERIES_DB, { width });
    await row(page, 'Apples').click();
    await expect
      .poll(() =>
        page
          .locator('.connected-block-item-detail .property-form textarea')
          .first()
          .inputValue()
          .catch(() => ''),
      )
      .toBe('Apples');
    expect(await page.locator('.ant-drawer .connected-block-item-detail').count()).toBe(drawer ? 1 : 0);
    // Docked, the list makes room for the detail on its right.
    if (drawer) expect(await bodyRight(page)).toBe(0);
    else await expect.poll(() => bodyRight(page)).toBeGreaterThan(200);
  });

  it.each([
    { width: 800, collapses: true },
    { width: 801, collapses: false },
  ])('$width px wide: picking a list collapses the side bar: $collapses', async ({ width, collapses }) => {
    const page = await openList(GROCERIES_DB, { width });
    await page.locator('.sider').waitFor();
    expect(await bodyLeft(page)).toBe('220px');
    await navTree(page).node('Ten things').click();
    await page.waitForFunction((id) => location.hash === `#/connected/${id}`, TEN_DB);
    await row(page, 'Thing 1').waitFor();
    await expect.poll(() => bodyLeft(page)).toBe(collapses ? '0px' : '220px');
  });
});
