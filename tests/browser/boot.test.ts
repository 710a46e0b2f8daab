import type { Browser, BrowserContext } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { inject } from 'vitest';
import { ServiceControl } from '../service/server';
import { TEST_TOKEN } from '../service/fixtures/index';
import { TASKS_DB } from '../service/fixtures/databases';
import { launchBrowser, openPage } from './harness';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());
beforeEach(() => new ServiceControl(inject('serviceUrl')).reset());

describe('the built page', () => {
  it('boots against the stand-ins: restores the window state, then shows the window, then drops the first screen', async () => {
    const opened = await openPage(browser, { bridge: { theme: 'dark' }, storage: { code: TEST_TOKEN } });
    const { page } = opened;
    await page.waitForFunction(() => !document.documentElement.classList.contains('first-screen'));

    const calls = await opened.calls();
    const names = calls.map((c) => c.cmd);
    const restore = calls.find((c) => c.cmd === 'plugin:window-state|restore_state')!;
    const show = calls.find((c) => c.cmd === 'show_main_window')!;
    expect(restore.args).toEqual({ label: 'main', flags: 63 });
    expect(show.args).toEqual({});
    expect(names.indexOf('plugin:window|theme')).toBeLessThan(
      names.indexOf('plugin:window-state|restore_state'),
    );
    expect(names.indexOf('plugin:window-state|restore_state')).toBeLessThan(
      names.indexOf('show_main_window'),
    );
    expect(show.at - restore.at).toBeGreaterThanOrEqual(45);
    expect(names.filter((n) => n === 'show_main_window')).toHaveLength(1);

    expect(await page.evaluate(() => document.documentElement.className)).toBe('theme--dark');
    expect(await page.evaluate(() => (window as any).__standIn.state.window.visible)).toBe(true);
    await page.locator('.sider, .sign-in').first().waitFor();
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it('is built against the stand-in service, which answers its credentialed cross-origin calls', async () => {
    const opened = await openPage(browser, { storage: { code: TEST_TOKEN } });
    const serviceUrl = inject('serviceUrl');
    const result = await opened.page.evaluate(async (url) => {
      const scripts = [...document.querySelectorAll('script[type="module"]')].map(
        (s) => (s as HTMLScriptElement).src,
      );
      const bundle = (await Promise.all(scripts.map((s) => fetch(s).then((r) => r.text())))).join('');
      const res = await fetch(`${url}/api/user/profile`, {
        credentials: 'include',
        headers: { Authorization: `Bearer ${localStorage.getItem('code')}` },
      });
      return { embedded: bundle.includes(url), status: res.status, profile: await res.json() };
    }, serviceUrl);
    expect(result).toMatchObject({ embedded: true, status: 200, profile: { email: 'ada@example.test' } });
    const log = await opened.service.log();
    expect(log.map((r) => [r.method, r.path, r.headers.origin])).toContainEqual([
      'GET',
      '/api/user/profile',
      inject('pageUrl'),
    ]);
    expect(log.every((r) => r.headers.origin === inject('pageUrl'))).toBe(true);
    await opened.close();
  });

  it('ships every script it can load in ASCII, which the web view holds in one byte a character', async () => {
    const opened = await openPage(browser, {});
    const scripts = await opened.page.evaluate(async () => {
      const seen = new Map<string, string>();
      const queue = [...document.querySelectorAll('script[type="module"]')].map(
        (s) => (s as HTMLScriptElement).src,
      );
      while (queue.length) {
        const url = queue.shift()!;
        if (seen.has(url)) continue;
        const text = await fetch(url).then((r) => r.text());
        seen.set(url, text);
        for (const m of text.matchAll(/["'`](?:\.\/|assets\/)([\w.-]+\.js)["'`]/g))
          queue.push(new URL(`/assets/${m[1]}`, url).href);
      }
      return [...seen].map(([url, text]) => ({
        url,
        notAscii: text.match(/[^\t\n\r\x20-\x7e]/g)?.length ?? 0,
      }));
    });
    // The entry and the lazy screens' chunks it and they name.
    expect(scripts.length).toBeGreaterThanOrEqual(5);
    expect(scripts.filter((s) => s.notAscii > 0)).toEqual([]);
    await opened.close();
  });

  it('hands an unhandled rejection (a refused restore) to the shell as an event, and still shows the window', async () => {
    const refusal = 'Command plugin:window-state|restore_state not allowed by ACL';
    const opened = await openPage(browser, {
      bridge: { overrides: { 'plugin:window-state|restore_state': { error: refusal } } },
      storage: { code: TEST_TOKEN },
    });
    await opened.page.waitForFunction(
      () =>
        (window as any).__standIn.state.sentryEvents.length > 0 &&
        !document.documentElement.classList.contains('first-screen'),
    );
    const [event] = await opened.page.evaluate(() => (window as any).__standIn.state.sentryEvents);
    expect(JSON.stringify(event.exception)).toContain(refusal);
    for (const field of ['sdk', 'breadcrumbs', 'environment', 'sdkProcessingMetadata'])
      expect(event).not.toHaveProperty(field);
    expect(Object.keys(event.request?.headers ?? {})).not.toContain('User-Agent');
    expect(event.release).toMatch(/^[0-9a-f]{40}$/);
    expect((await opened.calls()).map((c) => c.cmd)).toContain('show_main_window');
    await opened.close();
  });
});

describe("the sign-in screen's UI-library styles", () => {
  it.each(['light', 'dark'] as const)(
    '%s: are the ones the build rendered into the entry document; the page builds and inserts none itself',
    async (theme) => {
      const opened = await openPage(browser, { bridge: { theme } });
      const { page } = opened;
      const connect = page.getByRole('button', { name: 'Connect to Notion' });
      await connect.waitFor();
      await page.waitForFunction((t) => document.documentElement.className === `theme--${t}`, theme);
      const styles = await page.evaluate(async () => {
        const served = await fetch(location.href).then((r) => r.text());
        const hashes = (root: string) => [...root.matchAll(/data-css-hash="([^"]+)"/g)].map((m) => m[1]);
        const inDocument = [...document.querySelectorAll('style[data-css-hash]')].map((s) =>
          s.getAttribute('data-css-hash')!,
        );
        return { rendered: hashes(served), inDocument };
      });
      expect(styles.rendered.length).toBeGreaterThan(0);
      expect(styles.inDocument.filter((h) => !styles.rendered.includes(h))).toEqual([]);
      // The button is drawn by them: the library's default button, not the browser's.
      expect(await connect.evaluate((b) => getComputedStyle(b).borderRadius)).toBe('6px');
      expect(opened.errors).toEqual([]);
      await opened.close();
    },
  );
});

// Records, on the change that ends the first screen, which parts of the signed-in frame are drawn.
const FIRST_FRAME_PROBE = `new MutationObserver(() => {
  const html = document.documentElement;
  if (window.__firstFrame || !html || html.classList.contains('first-screen')) return;
  const has = (selector) => document.querySelector(selector) !== null;
  window.__firstFrame = { at: performance.now(), sider: has('.sider'), toggle: has('.sider-toggle'), history: has('.history-buttons') };
}).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });`;
const FRAME_CHUNK = /\/assets\/signedInPage-[^/]*\.js$/;

/**
 * Holds the signed-in frame's code back until `release`; `asked` settles when the page asks for
 * it, with whether the first screen had ended by then.
 */
function holdFrameCode() {
  let asked!: (afterFirstScreen: boolean) => void;
  let release!: () => void;
  const released = new Promise<void>((r) => (release = r));
  return {
    asked: new Promise<boolean>((r) => (asked = r)),
    release,
    setUp: async (context: BrowserContext) => {
      await context.addInitScript({ content: FIRST_FRAME_PROBE });
      await context.route(FRAME_CHUNK, async (route) => {
        asked(
          await route
            .request()
            .frame()
            .evaluate(() => Boolean((window as any).__firstFrame)),
        );
        await released;
        await route.continue();
      });
    },
  };
}

describe("the signed-in frame's code (side bar, its toggle, the history buttons)", () => {
  it('signed in: the first frame shown has all of it, however late its code comes', async () => {
    const held = holdFrameCode();
    const opened = await openPage(browser, { storage: { code: TEST_TOKEN }, setUp: held.setUp });
    const { page } = opened;
    await held.asked;
    // While it is held back the page does not reveal itself (looked at for a second).
    const revealedWithout = await page
      .waitForFunction(
        () =>
          (window as any).__standIn.calls.some(
            (c: { cmd: string }) => c.cmd === 'plugin:window-state|restore_state',
          ),
        null,
        { timeout: 1_000 },
      )
      .then(
        () => true,
        () => false,
      );
    held.release();
    await page.waitForFunction(() => (window as any).__firstFrame);
    expect(revealedWithout).toBe(false);
    expect(await page.evaluate(() => (window as any).__firstFrame)).toMatchObject({
      sider: true,
      toggle: true,
      history: true,
    });
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it('signed out: the sign-in page is revealed without it, and signing in loads it and draws it', async () => {
    const held = holdFrameCode();
    let signingIn = false;
    const askedOnSignIn = held.asked.then(() => signingIn);
    const opened = await openPage(browser, { setUp: held.setUp });
    const { page } = opened;
    await page.getByRole('button', { name: 'Connect to Notion' }).waitFor();
    await page.waitForFunction(() => (window as any).__firstFrame);
    const first = await page.evaluate(() => (window as any).__firstFrame);
    expect(first).toMatchObject({ sider: false, toggle: false, history: false });

    await page.waitForFunction(() => (window as any).__standIn.listenerCount('single-instance') === 1);
    signingIn = true;
    await opened.secondInstance(['/usr/bin/tovemark', `tovemark://auth?code=${TEST_TOKEN}`], '/home/ada');
    expect(await askedOnSignIn).toBe(true);
    held.release();
    for (const part of ['.sider', '.sider-toggle', '.history-buttons']) await page.locator(part).waitFor();
    expect(opened.errors).toEqual([]);
    await opened.close();
  });
});

// Records, when the first screen ends, whether a list's page is drawn and which route shows.
const FIRST_ROWS_PROBE = `new MutationObserver(() => {
  const html = document.documentElement;
  if (window.__firstRows || !html || html.classList.contains('first-screen')) return;
  window.__firstRows = { list: !!document.querySelector('.connected-page'), hash: location.hash };
}).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });`;

describe('a signed-in start on the last list', () => {
  it('shows the list in the first frame, and asks the service nothing before the window is shown', async () => {
    const opened = await openPage(browser, {
      storage: { code: TEST_TOKEN },
      path: `/#/connected/${TASKS_DB}`,
      setUp: (context) => context.addInitScript({ content: FIRST_ROWS_PROBE }),
    });
    const { page } = opened;
    await page.waitForSelector('.item-row');
    await page.waitForFunction(
      (db) => JSON.parse(localStorage.getItem('connected-block') ?? '{}').state?.lastViewBlockId === db,
      TASKS_DB,
    );

    // Started again at the start page: the last list opens.
    const entries = await page.evaluate(() => history.length);
    await page.goto(inject('pageUrl') + '/');
    await page.waitForFunction(() => (window as any).__firstRows);
    expect(await page.evaluate(() => (window as any).__firstRows)).toEqual({
      list: true,
      hash: `#/connected/${TASKS_DB}`,
    });

    // The list's items are asked for again, after the show request.
    await page.waitForFunction(
      (db) =>
        performance
          .getEntriesByType('resource')
          .some((r) => new URL(r.name).pathname === `/api/connected/notion/${db}/item`),
      TASKS_DB,
    );
    const show = (await opened.calls()).find((c) => c.cmd === 'show_main_window')!;
    const asked = await page.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .filter((r) => new URL(r.name).pathname.startsWith('/api/'))
        .map((r) => r.startTime),
    );
    expect(asked.length).toBeGreaterThan(0);
    expect(Math.min(...asked)).toBeGreaterThanOrEqual(show.at);
    // A Back step does not go to the start page: its history entry was replaced.
    expect(await page.evaluate(() => history.length)).toBe(entries + 1);
    expect(opened.errors).toEqual([]);
    await opened.close();
  });
});
