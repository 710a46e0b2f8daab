// Where the bridge contract suite runs. "stand-in" (the default): the stand-in bridge in
// Chromium. Other targets (the real shell under Xvfb) implement the same interface and are
// chosen with BRIDGE_TARGET.
import type { Browser, Page } from 'playwright-core';
import { BRIDGE_GLOBAL } from '../../src/foundation/bridge';
import { launchBrowser, standInInitScript } from './harness';
import { serveStatic } from '../support/staticServer';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface BridgeTarget {
  name: string;
  /** Runs `fn` in the page (with the bridge object as its first argument) and answers its result. */
  run<A, R>(fn: (bridge: any, arg: A) => R | Promise<R>, arg: A): Promise<R>;
  /** Emits an event from the native side to the page, when the target can. */
  emitNative?(event: string, payload: unknown): Promise<void>;
  close(): Promise<void>;
}

export async function standInTarget(): Promise<BridgeTarget> {
  const dir = mkdtempSync(join(tmpdir(), 'tovemark-contract-'));
  writeFileSync(
    join(dir, 'index.html'),
    '<!doctype html><html><head><meta charset="utf-8"></head><body></body></html>',
  );
  const server = await serveStatic(dir);
  const browser: Browser = await launchBrowser();
  const context = await browser.newContext();
  // As in the contract shell, the updater's endpoint does not answer.
  await context.addInitScript({ content: standInInitScript({ updateUnreachable: true }) });
  const page: Page = await context.newPage();
  await page.goto(server.url + '/');
  return {
    name: 'stand-in',
    run: (fn, arg) =>
      page.evaluate(
        async ([source, name, a]) => {
          const f = new Function(`return (${source});`)();
          return f((window as any)[name], a);
        },
        [fn.toString(), BRIDGE_GLOBAL, arg] as const,
      ) as any,
    emitNative: (event, payload) =>
      page.evaluate(([e, p]) => (window as any).__standIn.emit(e, p), [event, payload] as const),
    close: async () => {
      await browser.close();
      await server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function selectTarget(): Promise<BridgeTarget> {
  const name = process.env.BRIDGE_TARGET ?? 'stand-in';
  if (name === 'stand-in') return standInTarget();
  const mod = await import(/* @vite-ignore */ process.env.BRIDGE_TARGET_MODULE ?? './shellTarget');
  return mod.shellTarget();
}
