// Update offers in the built page against the stand-in bridge's updater: install with progress
// and restart, the failure dialog, skipping; screenshots of the popover and the dialog.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { beforeEach, describe, expect, inject, it } from 'vitest';
import { ServiceControl } from '../service/server';
import { TEST_TOKEN } from '../service/fixtures/index';
import { pagePerTest, type OpenedPage } from './harness';

const ARTEFACTS = resolve(process.env.TEST_ARTEFACTS ?? 'test-artefacts');
const OFFER = { version: '0.2.0', body: 'Faster sync\n\nA new look', date: '2026-12-01T00:00:00Z' };

const pages = pagePerTest();
let opened: OpenedPage | undefined;
beforeEach(() => new ServiceControl(inject('serviceUrl')).reset());

async function openOffered(bridge: Record<string, unknown> = {}) {
  opened = await pages.open({ bridge: { update: OFFER, ...bridge }, storage: { code: TEST_TOKEN } });
  await opened.page.locator('.update-trigger').waitFor();
  return opened.page;
}

const standIn = <T>(page: Page, read: string) =>
  page.evaluate(
    (r) => new Function('s', `return s.${r}`)((window as any).__standIn.state),
    read,
  ) as Promise<T>;

async function openPopover(page: Page) {
  await page.locator('.update-trigger').hover();
  const popover = page.locator('.update-popover');
  await popover.waitFor();
  return popover;
}

describe('update offers', () => {
  it('Install shows the download and restarts once the install step returns', async () => {
    const page = await openOffered({
      updateEvents: [
        { event: 'Started', data: { contentLength: 200 } },
        { event: 'Progress', data: { chunkLength: 100 } },
        { event: 'Finished', delayMs: 1500 },
      ],
    });
    const popover = await openPopover(page);
    expect(await popover.locator('h4').innerText()).toBe('V0.2.0');
    expect(await popover.locator('.ant-typography span').allInnerTexts()).toEqual([
      'Faster sync',
      '',
      'A new look',
    ]);
    await popover.getByRole('button', { name: 'Install' }).click();
    await expect.poll(() => page.locator('.update-progress').getAttribute('aria-valuenow')).toBe('50');
    expect(await popover.getByRole('button', { name: 'Install' }).isDisabled()).toBe(true);
    expect(await popover.getByRole('button', { name: 'Skip this version' }).isDisabled()).toBe(true);
    await expect.poll(() => standIn<number>(page, 'restarts'), { timeout: 10_000 }).toBe(1);
    const calls = await opened!.calls();
    const check = calls.find((c) => c.cmd === 'plugin:updater|check')!;
    expect(check.args.timeout).toBe(120);
    expect(check.args.headers[0]).toEqual(['x-release-branch', 'release']);
    expect(calls.find((c) => c.cmd === 'plugin:updater|download_and_install')!.args.rid).toBe(
      check.result && (check.result as any).rid,
    );
  });

  it('a failed install offers "Manual download", which opens the download page', async () => {
    const page = await openOffered({ updateDownloadError: 'Download request failed with status: 404' });
    const popover = await openPopover(page);
    await popover.getByRole('button', { name: 'Install' }).click();
    const dialog = page.locator('.ant-modal-confirm');
    await dialog.getByText('Auto update failed').waitFor();
    expect(await dialog.innerText()).toContain(
      'The installation update failed. You can try to download the new version directly from the official website.',
    );
    await dialog.getByRole('button', { name: 'Manual download' }).click();
    await expect
      .poll(() => standIn<string[]>(page, 'opened'))
      .toEqual([`${inject('serviceUrl')}/download?from=auto-update-failed`]);
    // The offer stays and can be installed again.
    await dialog.waitFor({ state: 'detached' });
    const again = await openPopover(page);
    await expect.poll(() => again.getByRole('button', { name: 'Install' }).isEnabled()).toBe(true);
  });

  it('a skipped version stays hidden after a reload; the running version shows instead', async () => {
    const page = await openOffered();
    const popover = await openPopover(page);
    await popover.getByRole('button', { name: 'Skip this version' }).click();
    await page.locator('.update-version').waitFor();
    await page.reload();
    await page.locator('.update-version').waitFor();
    await expect
      .poll(async () => (await opened!.calls()).filter((c) => c.cmd === 'plugin:updater|check').length)
      .toBeGreaterThan(0);
    expect(await page.locator('.update-version').innerText()).toBe('V0.1.1-beta.29');
    expect(await page.locator('.update-trigger').count()).toBe(0);
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`draws the offer and the failure dialog (${theme})`, async () => {
      const page = await openOffered({ theme, updateDownloadError: 'invalid updater binary format' });
      const popover = await openPopover(page);
      await page.waitForFunction(
        () => getComputedStyle(document.querySelector('.ant-popover')!).opacity === '1',
      );
      mkdirSync(ARTEFACTS, { recursive: true });
      await page.screenshot({ path: join(ARTEFACTS, `update-popover-${theme}.png`) });
      await popover.getByRole('button', { name: 'Install' }).click();
      await page.locator('.ant-modal-confirm').getByText('Auto update failed').waitFor();
      await page.waitForFunction(
        () => getComputedStyle(document.querySelector('.ant-modal')!).transform === 'none',
      );
      await page.screenshot({ path: join(ARTEFACTS, `update-failed-${theme}.png`) });
      expect(opened!.errors).toEqual([]);
    });
  }
});
