// What browser tests use: Debian's Chromium through Playwright, the built page with the stand-in
// bridge injected before its scripts, and the stand-in service steered over HTTP.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, inject } from 'vitest';
import { ServiceControl } from '../service/server';
import { STAND_IN_BRIDGE_SOURCE } from '../support/installStandIn';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
}

export interface StandInCall {
  cmd: string;
  args: any;
  headers: Record<string, string>;
  at: number;
  result?: unknown;
  error?: string;
}

export interface OpenPageOptions {
  /** Configuration of the stand-in bridge (theme, overrides, update, savedWindowState, ...). */
  bridge?: Record<string, unknown>;
  /** Local storage of the page before its scripts run (the token under "code", store records). */
  storage?: Record<string, string>;
  /** Path of the page to open (default "/"). */
  path?: string;
  /** Size of the page's viewport (the window's inner size). */
  viewport?: { width: number; height: number };
  /** Runs on the browser context before the page opens (routes of its own, init scripts). */
  setUp?: (context: BrowserContext) => Promise<void>;
}

export interface OpenedPage {
  context: BrowserContext;
  page: Page;
  service: ServiceControl;
  /** Every command the page sent to the shell, in order. */
  calls(): Promise<StandInCall[]>;
  /** Emits a window event ("focus", "blur", "resize", "theme-changed") from the shell. */
  emitWindow(kind: string, payload?: unknown): Promise<void>;
  /** Hands the page a second launch's command line, as the event "single-instance". */
  secondInstance(args: string[], cwd?: string): Promise<void>;
  /** Errors the page threw or logged. */
  errors: string[];
  close(): Promise<void>;
}

// A small opaque PNG answered for the images the fixtures name (hosts under example.test).
const FIXTURE_IMAGE = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkaGj4DwAEkgJ/ba8JZwAAAABJRU5ErkJggg==',
  'base64',
);

/** No request leaves the machine: fixture images are answered here, other outside hosts refused. */
export async function keepRequestsLocal(context: BrowserContext): Promise<void> {
  await context.route(
    (url) => url.protocol.startsWith('http') && url.hostname !== '127.0.0.1' && url.hostname !== 'localhost',
    (route) => {
      const host = new URL(route.request().url()).hostname;
      if (host.endsWith('.example.test'))
        void route.fulfill({ status: 200, contentType: 'image/png', body: FIXTURE_IMAGE });
      else void route.abort('addressunreachable');
    },
  );
}

export function standInInitScript(config: Record<string, unknown> = {}): string {
  return `${STAND_IN_BRIDGE_SOURCE}\ninstallStandInBridge(${JSON.stringify(config)});`;
}

export async function openPage(browser: Browser, options: OpenPageOptions = {}): Promise<OpenedPage> {
  const context = await browser.newContext(options.viewport ? { viewport: options.viewport } : {});
  await keepRequestsLocal(context);
  await context.addInitScript({ content: standInInitScript(options.bridge) });
  if (options.storage) {
    await context.addInitScript({
      content: `(() => { if (!sessionStorage.getItem('__seeded')) { sessionStorage.setItem('__seeded', '1');
        const s = ${JSON.stringify(options.storage)}; for (const k of Object.keys(s)) localStorage.setItem(k, s[k]); } })();`,
    });
  }
  await options.setUp?.(context);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.goto(inject('pageUrl') + (options.path ?? '/'));
  return {
    context,
    page,
    service: new ServiceControl(inject('serviceUrl')),
    calls: () => page.evaluate(() => JSON.parse(JSON.stringify((window as any).__standIn.calls))),
    emitWindow: (kind, payload) =>
      page.evaluate(([k, p]) => (window as any).__standIn.emitWindow(k, p), [kind, payload] as const),
    secondInstance: (args, cwd = '') =>
      page.evaluate(([a, c]) => (window as any).__standIn.secondInstance(a, c), [args, cwd] as const),
    errors,
    close: () => context.close(),
  };
}

/**
 * One browser for a test file, and the pages its tests open, each closed after its test. Call at
 * the top of the file.
 */
export function pagePerTest(): { open(options?: OpenPageOptions): Promise<OpenedPage> } {
  let browser: Browser | undefined;
  const pages: OpenedPage[] = [];
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(() => browser?.close());
  afterEach(async () => {
    await Promise.all(pages.splice(0).map((p) => p.close()));
  });
  return {
    async open(options) {
      const opened = await openPage(browser!, options);
      pages.push(opened);
      return opened;
    },
  };
}
