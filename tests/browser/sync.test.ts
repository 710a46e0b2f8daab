// The road of one tick through the sync engine in a real browser: ticked while the service
// cannot be reached, the page reloaded, the network back: the service gets exactly one PATCH.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Browser } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, expect, inject, it } from 'vitest';
import { ServiceControl } from '../service/server';
import { serveStatic } from '../support/staticServer';
import { launchBrowser } from './harness';

const DB = 'db-tasks';
const WS = 'ws-1';

let browser: Browser;
let entry: { url: string; close: () => Promise<void> };
let outDir: string;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'tovemark-sync-entry-'));
  await build({
    configFile: false,
    root: resolve('tests/browser/syncEntry'),
    logLevel: 'error',
    build: { outDir, emptyOutDir: true },
  });
  entry = await serveStatic(outDir);
  browser = await launchBrowser();
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await entry?.close();
  rmSync(outDir, { recursive: true, force: true });
});

it('a tick made offline and carried across a reload reaches the service as one PATCH', async () => {
  const serviceUrl = inject('serviceUrl');
  const service = new ServiceControl(serviceUrl);
  await service.reset();
  const data = await service.data();
  const target = (data.databases[DB].items as any[]).find((i) => !i.properties.Done.checkbox);

  const context = await browser.newContext();
  await context.addInitScript({ content: `localStorage.getItem('code') || localStorage.setItem('code', 'test-token');` });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const open = async () => {
    await page.goto(`${entry.url}/?service=${encodeURIComponent(serviceUrl)}`);
    await page.waitForFunction(() => (window as any).__sync?.ready());
  };
  const shownDone = () =>
    page.evaluate(([db, id]) => (window as any).__sync.items(db).find((p: any) => p.id === id)?.properties.Done.checkbox, [DB, target.id]);

  await open();
  await page.evaluate(([db, ws]) => (window as any).__sync.fetch(db, ws), [DB, WS]);
  await page.waitForFunction((db) => (window as any).__sync.items(db).length > 0, DB);
  expect(await shownDone()).toBe(false);

  // The service can no longer be reached.
  await context.route(`${serviceUrl}/**`, (route) => route.abort('internetdisconnected'));
  await page.evaluate(([db, ws, id]) => (window as any).__sync.update(db, ws, id, { Done: { checkbox: true } }), [DB, WS, target.id]);
  expect(await shownDone()).toBe(true);
  await page.waitForTimeout(2_500);

  await open();
  expect(await shownDone()).toBe(true);
  expect(await page.evaluate(() => (window as any).__sync.actions().queuedActionIdList.length)).toBe(1);
  await page.waitForTimeout(1_500);

  await context.unroute(`${serviceUrl}/**`);
  await page.waitForFunction(
    () => {
      const { queuedActionIdList, idToActionMap } = (window as any).__sync.actions();
      return queuedActionIdList.length === 0 && !Object.values(idToActionMap).some((a: any) => a.status === 2);
    },
    undefined,
    { timeout: 20_000 },
  );
  await page.waitForTimeout(1_500);

  const patches = (await service.log()).filter((r) => r.method === 'PATCH');
  expect(patches.map((r) => r.path)).toEqual([`/api/connected/notion/${DB}/item/${target.id}`]);
  expect((patches[0].body as any).properties.Done.checkbox).toBe(true);
  expect(((await service.data()).databases[DB].items as any[]).find((i) => i.id === target.id).properties.Done.checkbox).toBe(true);
  expect(await shownDone()).toBe(true);
  expect(errors).toEqual([]);
  await context.close();
}, 60_000);
