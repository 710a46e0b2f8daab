// The page's frame in the built page against the stand-ins: title bar with its drag rule, side
// bar, history, the sign-in page, themes. Screenshots of the main screens in light and dark go to
// test-results/frame (kept as test artefacts, not committed).
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { TASKS_DB, signedInStorage } from '../service/fixtures/index';
import { pagePerTest, type OpenedPage } from './harness';
import { freshServiceEach, navTree } from './pages';

const shots = resolve('test-results/frame');
const pages = pagePerTest();
beforeAll(() => {
  mkdirSync(shots, { recursive: true });
});
freshServiceEach({
  settings: {
    navList: [
      { id: 'g-1', type: 'group', title: 'Home and garden errands to run' },
      { id: TASKS_DB, type: 'connectedBlock', parentId: 'g-1' },
    ],
  },
});

const signedIn = signedInStorage();

async function frameShown(page: Page) {
  await page.locator('.sider').waitFor();
  await navTree(page).shown();
  await page.locator('.sider__profile', { hasText: 'Ada Lovelace' }).waitFor();
  await page.waitForFunction(() => !document.documentElement.classList.contains('first-screen'));
}

const calls = async (opened: OpenedPage, cmd: string) =>
  (await opened.calls()).filter((c) => c.cmd === cmd).length;
const bodyLeft = (page: Page) => page.locator('.app-shell__body').evaluate((e) => getComputedStyle(e).left);

describe.each(['light', 'dark'] as const)('%s theme', (theme) => {
  it('signed in: title bar, side bar with profile row and tree, page surface; and the settings page', async () => {
    const opened = await pages.open({ bridge: { theme }, storage: signedIn });
    const { page } = opened;
    await frameShown(page);
    expect(await page.evaluate(() => document.documentElement.className)).toBe(`theme--${theme}`);
    const surface = await page
      .locator('.app-shell__body')
      .evaluate((e) => getComputedStyle(e).backgroundColor);
    expect(surface).toBe(theme === 'dark' ? 'rgb(24, 24, 24)' : 'rgb(244, 244, 247)');
    // The title bar holds the side-bar toggle, the history buttons and the caption buttons.
    const bar = page.locator('.global-title-bar');
    expect(await bar.evaluate((e) => e.getBoundingClientRect().height)).toBe(32);
    for (const part of ['.sider-toggle', '.history-buttons', '.window-controls'])
      expect(await bar.locator(part).count()).toBe(1);
    expect(await page.locator('.sider').evaluate((e) => e.getBoundingClientRect().width)).toBe(220);
    expect(await bodyLeft(page)).toBe('220px');
    // The body's shadow is drawn by the element right behind it, which lies where the body is,
    // from two strips down its full height along its left and right sides.
    const shadow = await page.evaluate(() => {
      const body = document.querySelector('.app-shell__body')!;
      const behind = body.previousElementSibling!;
      const place = (e: Element) => JSON.stringify(e.getBoundingClientRect());
      const strip = (which: '::before' | '::after') => {
        const s = getComputedStyle(behind, which);
        return {
          shadow: s.boxShadow,
          top: s.top,
          bottom: s.bottom,
          side: which === '::before' ? s.left : s.right,
        };
      };
      return {
        placed: place(behind) === place(body),
        shadow: getComputedStyle(behind).boxShadow,
        strips: [strip('::before'), strip('::after')],
        own: getComputedStyle(body).boxShadow,
      };
    });
    const cast = `${theme === 'dark' ? 'rgb(0, 0, 0)' : 'rgba(0, 0, 0, 0.2)'} 0px 0px 2px 0px`;
    const strip = { shadow: cast, top: '0px', bottom: '0px', side: '0px' };
    expect(shadow).toEqual({ placed: true, shadow: 'none', strips: [strip, strip], own: 'none' });
    // A long group title ends in an ellipsis on one line, 30 px high.
    const title = navTree(page).title('Home and garden');
    expect(
      await title.evaluate((e) => [
        getComputedStyle(e).textOverflow,
        getComputedStyle(e).whiteSpace,
        getComputedStyle(e).fontSize,
      ]),
    ).toEqual(['ellipsis', 'nowrap', '12px']);
    // The tree lies on the side bar itself: nothing between them draws a box of its own.
    const boxes = await page.evaluate(() => {
      const sider = document.querySelector('.sider')!;
      const out: string[] = [];
      for (
        let e = document.querySelector('.nav-tree .ant-tree-treenode');
        e && e !== sider;
        e = e.parentElement
      ) {
        const background = getComputedStyle(e).backgroundColor;
        if (background !== 'rgba(0, 0, 0, 0)') out.push(`${e.className}: ${background}`);
      }
      return out;
    });
    expect(boxes).toEqual([]);
    await page.screenshot({ path: resolve(shots, `frame-${theme}.png`) });

    await page.locator('#profile-button').click();
    await page.getByRole('heading', { name: 'Settings' }).waitFor();
    await page.getByText('ada@example.test').waitFor();
    expect(await page.locator('.sider__profile.selected').count()).toBe(1);
    await page.screenshot({ path: resolve(shots, `settings-${theme}.png`) });
    expect(opened.errors).toEqual([]);
    await opened.close();
  }, 90_000);

  it('signed out: the sign-in page spans the window, and the title bar holds only the window controls', async () => {
    const opened = await pages.open({ bridge: { theme } });
    const { page } = opened;
    await page.getByRole('button', { name: 'Connect to Notion' }).waitFor();
    await page.waitForFunction(() => !document.documentElement.classList.contains('first-screen'));
    const bar = page.locator('.global-title-bar');
    expect(await bar.locator('.window-controls .btn').count()).toBe(3);
    expect(await bar.locator('.sider-toggle, .history-buttons').count()).toBe(0);
    expect(await page.locator('.sider').count()).toBe(0);
    expect(await bodyLeft(page)).toBe('0px');
    await page.screenshot({ path: resolve(shots, `sign-in-${theme}.png`) });
    expect(opened.errors).toEqual([]);
    await opened.close();
  });
});

describe('title bar and side bar', () => {
  it('a primary press on an empty part of the title bar moves the window; one on a button, or another button, does not', async () => {
    const opened = await pages.open({ storage: signedIn });
    const { page } = opened;
    await frameShown(page);
    const empty = (await page.locator('.global-title-bar .title-bar__row > div').nth(1).boundingBox())!;
    expect(empty.width).toBeGreaterThan(100);
    const x = empty.x + empty.width / 2;
    const y = empty.y + empty.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down({ button: 'right' });
    await page.mouse.up({ button: 'right' });
    await page.mouse.down();
    await page.mouse.up();
    await expect.poll(() => calls(opened, 'plugin:window|start_dragging')).toBe(1);
    const drag = (await opened.calls()).find((c) => c.cmd === 'plugin:window|start_dragging')!;
    expect(drag.args).toEqual({ label: 'main' });

    await page.locator('.window-controls [aria-label="Minimize"]').click();
    await page.getByRole('button', { name: 'Back' }).click({ force: true });
    await page.locator('.sider').click({ position: { x: 100, y: 300 } });
    await expect.poll(() => calls(opened, 'plugin:window|minimize')).toBe(1);
    expect(await calls(opened, 'plugin:window|start_dragging')).toBe(1);
    await opened.close();
  });

  it('a right click opens no context menu', async () => {
    const opened = await pages.open({ storage: signedIn });
    await frameShown(opened.page);
    const prevented = await opened.page.evaluate(() => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
      document.querySelector('.sider')!.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(prevented).toBe(true);
    await opened.close();
  });

  it('Back and Forward follow the history; the collapsed side bar survives a reload', async () => {
    const opened = await pages.open({ storage: signedIn });
    const { page } = opened;
    await frameShown(page);
    const back = page.getByRole('button', { name: 'Back' });
    const forward = page.getByRole('button', { name: 'Forward' });
    expect(await back.isDisabled()).toBe(true);
    await page.locator('#profile-button').click();
    await page.waitForFunction(() => location.hash === '#/settings');
    await expect.poll(() => back.isDisabled()).toBe(false);
    await back.click();
    await page.waitForFunction(() => location.hash === '' || location.hash === '#/');
    await expect.poll(() => forward.isDisabled()).toBe(false);
    expect(await back.isDisabled()).toBe(true);
    await forward.click();
    await page.waitForFunction(() => location.hash === '#/settings');

    await page.locator('.sider-toggle').click();
    await expect.poll(() => bodyLeft(page)).toBe('0px');
    await page.reload();
    await frameShown(page);
    expect(await bodyLeft(page)).toBe('0px');
    expect(await page.locator('.sider-toggle.expanded').count()).toBe(0);
    await page.screenshot({ path: resolve(shots, 'frame-collapsed-light.png') });
    await page.locator('.sider-toggle').click();
    await expect.poll(() => bodyLeft(page)).toBe('220px');
    await opened.close();
  }, 90_000);
});
