// Runs before every unit test file: gives the persisted stores a storage, resets every store
// after each test, and fails a test that leaves work running behind it.
import { afterAll, afterEach, beforeEach, expect } from 'vitest';
import type { EventEmitter } from 'node:events';
import { setImmediate as nextTurn, setTimeout as wait } from 'node:timers/promises';
import { deferredStorage, localStorageAdapter } from '../src/foundation/storage';
import { resetAllStores } from '../src/foundation/testing';
import { MemoryStorage } from './support/memoryStorage';

if (typeof globalThis.localStorage === 'undefined') {
  Object.defineProperty(globalThis, 'localStorage', { value: new MemoryStorage(), configurable: true });
}

deferredStorage.resolve(
  localStorageAdapter(globalThis.localStorage, (e, key) => {
    console.error(`storage write of "${key}" failed`, e);
  }),
);

// A console message or an unhandled rejection that comes after a test has ended belongs to work
// that test left running. It fails that test when it comes while the test's last hook lets the
// event loop turn, and otherwise the file's next test or the file's end, naming the test.
// (The node:timers functions stay real under fake timers.)
let running: string | undefined;
let ended: string | undefined;
let fileEnded = false;
const late: string[] = [];

function lateWork(what: string): void {
  if (running !== undefined || ended === undefined) return;
  const line = `"${ended}" left work running: ${what}`;
  late.push(line);
  // Past the file's end no test can fail any more: say who it was before the runner sees it.
  if (fileEnded) process.stderr.write(`${line}\n`);
}

function describeValue(value: unknown): string {
  if (value instanceof Error) return value.stack ?? String(value);
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

for (const method of ['log', 'info', 'warn', 'error', 'debug', 'trace'] as const) {
  const original = console[method];
  console[method] = function (this: Console, ...args: unknown[]) {
    lateWork(`console.${method}(${args.map(describeValue).join(', ').slice(0, 2000)})`);
    original.apply(this, args);
  };
}
process.on('unhandledRejection', (reason) => lateWork(`unhandled rejection: ${describeValue(reason)}`));

// jsdom writes its own messages (a failed request's trace among them) to the process's console,
// past the runner: they go to the test's console instead, shown when the test fails.
const jsdomConsole = (
  globalThis as { jsdom?: { virtualConsole?: EventEmitter & { sendTo(c: Console): void } } }
).jsdom?.virtualConsole;
if (jsdomConsole) {
  jsdomConsole.removeAllListeners();
  jsdomConsole.sendTo(console);
}

// The page's requests (jsdom's XMLHttpRequest) still open. A test's requests end before it does.
let openRequests = 0;
const Xhr = (globalThis as { XMLHttpRequest?: typeof XMLHttpRequest }).XMLHttpRequest;
if (Xhr) {
  const send = Xhr.prototype.send;
  Xhr.prototype.send = function (this: XMLHttpRequest, ...args: Parameters<XMLHttpRequest['send']>) {
    openRequests++;
    this.addEventListener('loadend', () => openRequests--, { once: true });
    try {
      send.apply(this, args);
    } catch (e) {
      openRequests--;
      throw e;
    }
  };
}

async function requestsEnded(timeoutMs: number): Promise<boolean> {
  const deadline = Date.now() + timeoutMs;
  // A request's answer may start the next one: quiet over a few turns counts as ended.
  for (;;) {
    while (openRequests > 0 && Date.now() < deadline) await wait(10);
    if (openRequests > 0) return false;
    await settle(3);
    if (openRequests === 0) return true;
  }
}

function failOnLateWork(): void {
  if (late.length > 0) throw new Error(late.splice(0).join('\n'));
}

// Requests of the process in flight (a connection being made, a name being looked up, a file
// read): what an abandoned request or download waits on, unlike idle sockets and timers.
const REQUESTS = /(ConnectWrap|GetAddrInfoReqWrap|GetNameInfoReqWrap|FSReq|WriteWrap|ShutdownWrap)$/;
const requestsInFlight = () => process.getActiveResourcesInfo().filter((r) => REQUESTS.test(r)).length;

async function settle(turns: number): Promise<void> {
  for (let i = 0; i < turns; i++) await nextTurn();
}

beforeEach(() => {
  failOnLateWork();
  running = expect.getState().currentTestName ?? '(unnamed test)';
});

afterEach(async () => {
  const open = (await requestsEnded(10_000)) ? 0 : openRequests;
  // A view still mounted would react to the reset below and start work the next test sees.
  if (typeof document !== 'undefined') (await import('@testing-library/react')).cleanup();
  await resetAllStores();
  ended = running;
  running = undefined;
  if (open > 0) late.push(`"${ended}" left ${open} requests open`);
  await settle(3);
  failOnLateWork();
});

afterAll(async () => {
  // The file's own after-all hooks have run (they close its services). What its tests started
  // finishes now, or is reported now, before the environment goes.
  const deadline = Date.now() + 2_000;
  while (requestsInFlight() > 0 && Date.now() < deadline) await wait(5);
  await settle(3);
  fileEnded = true;
  failOnLateWork();
});
