// Sign-in through a second launch, and sign-out, in the built page against the stand-ins.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { inject } from 'vitest';
import { ServiceControl } from '../service/server';
import { TEST_TOKEN } from '../service/fixtures/index';
import { launchBrowser, openPage, type OpenedPage } from './harness';

let browser: Browser;
const service = () => new ServiceControl(inject('serviceUrl'));
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());
beforeEach(() => service().reset());

const showCalls = async (opened: OpenedPage) =>
  (await opened.calls()).filter((c) => c.cmd === 'show_main_window').length;
const stored = (opened: OpenedPage, key: string) => opened.page.evaluate((k) => localStorage.getItem(k), key);
const record = async (opened: OpenedPage, key: string) => JSON.parse((await stored(opened, key)) ?? 'null');

async function signedInPage(storage: Record<string, string> = {}): Promise<OpenedPage> {
  const opened = await openPage(browser, { storage: { code: TEST_TOKEN, ...storage } });
  await opened.page.locator('.sider').waitFor();
  return opened;
}

describe('sign-in link from a second launch', () => {
  it('while signed out: shows the window, stores the code and sends it with the next requests', async () => {
    const opened = await openPage(browser);
    const { page } = opened;
    await page.getByRole('button', { name: 'Connect to Notion' }).waitFor();
    await page.waitForFunction(() => (window as any).__standIn.listenerCount('single-instance') === 1);
    // The first paint shows the window too; count from after it.
    await page.waitForFunction(() => !document.documentElement.classList.contains('first-screen'));
    const shownBefore = await showCalls(opened);
    const logBefore = (await service().log()).length;

    await opened.secondInstance(['/usr/bin/tovemark', `tovemark://auth?code=${TEST_TOKEN}`], '/home/ada');

    await page.locator('.sider').waitFor();
    expect(await showCalls(opened)).toBe(shownBefore + 1);
    expect(await stored(opened, 'code')).toBe(TEST_TOKEN);
    expect(await page.evaluate(() => location.hash)).toBe('#/');
    const after = (await service().log()).slice(logBefore);
    expect(after.map((r) => [r.method, r.path])).toContainEqual(['GET', '/api/user/profile']);
    expect(after.every((r) => r.headers.authorization === `Bearer ${TEST_TOKEN}`)).toBe(true);
    await opened.close();
  });

  it('while signed in: changes nothing and brings no window forward', async () => {
    const opened = await signedInPage();
    await opened.page.waitForFunction(() => !document.documentElement.classList.contains('first-screen'));
    const shownBefore = await showCalls(opened);
    // Nothing of the page listens while signed in, so the event reaches no handler at all.
    expect(await opened.page.evaluate(() => (window as any).__standIn.listenerCount('single-instance'))).toBe(
      0,
    );

    await opened.secondInstance(['/usr/bin/tovemark', 'tovemark://auth?code=someone-else']);

    expect(await showCalls(opened)).toBe(shownBefore);
    expect(await stored(opened, 'code')).toBe(TEST_TOKEN);
    // The start-up requests may still be arriving; none carries the other code.
    expect((await service().log()).filter((r) => r.headers.authorization !== `Bearer ${TEST_TOKEN}`)).toEqual(
      [],
    );
    await opened.close();
  });

  it('a link without a code is ignored and nothing is sent', async () => {
    const opened = await openPage(browser);
    await opened.page.getByRole('button', { name: 'Connect to Notion' }).waitFor();
    await opened.page.waitForFunction(() => (window as any).__standIn.listenerCount('single-instance') === 1);
    const logBefore = (await service().log()).length;
    // The handler logs each second launch before it looks at the arguments.
    const handled = opened.page.waitForEvent('console', (m) => m.text() === 'single-instance');
    await opened.secondInstance(['/usr/bin/tovemark', 'tovemark://auth?state=1']);
    await handled;
    expect(await stored(opened, 'code')).toBeNull();
    expect((await service().log()).slice(logBefore)).toEqual([]);
    await opened.close();
  });
});

describe('the token dialog', () => {
  async function submitToken(opened: OpenedPage, token: string) {
    const { page } = opened;
    await page.getByRole('button', { name: 'Connect to Notion' }).click();
    await page.getByRole('button', { name: 'Enter authorization token to sign in' }).click();
    const dialog = page.getByRole('dialog', { name: 'Enter authorization token to sign in' });
    await dialog.getByRole('textbox').fill(token);
    await dialog.getByRole('button', { name: 'Submit' }).click();
  }

  it.each([
    ['a token the service refuses', 'wrong-token', undefined, 'the service did not accept this token'],
    ['a service that fails', TEST_TOKEN, 500, 'the service could not be reached'],
  ])('%s: the sign-in page stays and says that signing in failed', async (_n, token, status, text) => {
    const opened = await openPage(browser);
    if (status) await service().inject({ path: '/api/user/profile', status, times: 1 });
    await submitToken(opened, token);
    await opened.page.getByText(`Sign in failed: ${text}`).waitFor();
    await opened.page.getByText('Signing in...').waitFor({ state: 'hidden' });
    expect(await opened.page.locator('.sider').count()).toBe(0);
    await opened.page.getByRole('button', { name: 'Enter authorization token to sign in' }).waitFor();
    await opened.close();
  });

  it('the right token signs in without an error', async () => {
    const opened = await openPage(browser);
    await submitToken(opened, TEST_TOKEN);
    await opened.page.locator('.sider').waitFor();
    expect(await opened.page.getByText('Sign in failed').count()).toBe(0);
    await opened.close();
  });
});

describe('sign-out', () => {
  it('"Cancel" changes nothing; "OK" resets the account stores, keeps the theme and shows the sign-in page', async () => {
    const opened = await signedInPage({ theme: JSON.stringify({ state: { scheme: 'dark' }, version: 0 }) });
    const { page } = opened;
    await page.waitForFunction(() => document.documentElement.classList.contains('theme--dark'));
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('account-info') ?? '{}').state?.profile);
    const infoBefore = await record(opened, 'account-info');
    expect(infoBefore.state.profile.email).toBe('ada@example.test');

    // Sign-out is on the settings page, which the profile row opens.
    await page.locator('#profile-button').click();
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByText('All your local cache will clean after sign out, please confirm.').waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page
      .getByText('All your local cache will clean after sign out, please confirm.')
      .waitFor({ state: 'hidden' });
    expect(await stored(opened, 'code')).toBe(TEST_TOKEN);
    expect(await record(opened, 'account-info')).toEqual(infoBefore);
    expect(await page.getByRole('button', { name: 'Sign out' }).isVisible()).toBe(true);

    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('button', { name: 'OK' }).click();
    await page.getByRole('button', { name: 'Connect to Notion' }).waitFor();
    expect(await stored(opened, 'code')).toBeNull();
    expect(await record(opened, 'account-info')).toEqual({ state: { guideUsed: false }, version: 0 });
    expect(await record(opened, 'account-settings')).toEqual({ state: { navList: [] }, version: 0 });
    expect((await record(opened, 'connected-block')).state.blockIdList).toEqual([]);
    expect(await record(opened, 'theme')).toEqual({ state: { scheme: 'dark' }, version: 0 });
    expect(await page.evaluate(() => document.documentElement.className)).toContain('theme--dark');
    await opened.close();
  });
});
