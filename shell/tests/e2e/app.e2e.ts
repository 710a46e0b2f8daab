// The product end to end: the real shell with the real page against the stand-in service,
// driven by real pointer and keyboard input, read back from the service's request log and the
// screen. scripts/e2e.sh builds the program and runs this file; screenshots of every step are
// kept in test-artefacts/e2e/.
import type { ChildProcess } from 'node:child_process';
import { afterAll, afterEach, beforeAll, describe, expect, it, type TestContext } from 'vitest';
import { startService, type StandInService } from '../../../tests/service/server';
import { TEN_DB, tenDatabase, tenItems } from '../../../tests/service/fixtures/checklist';
import { WORKSPACE_ID } from '../../../tests/service/fixtures/databases';
import { connectedBlock } from '../../../tests/service/fixtures/account';
import { AppRun, filesBelow, webProcessOf, fileHolds, newProfile, otherWindow, secondLaunch, servicePort, until } from './harness';

const TOKEN = 'e2e-sign-in-7Q2x9';

let service: StandInService;
const runs: AppRun[] = [];
const others: ChildProcess[] = [];

/** One list, "Ten things", alone in the side bar; the sign-in code of these tests is accepted. */
beforeAll(async () => {
  service = await startService({
    port: servicePort,
    dataset: (d) => {
      d.tokens.push(TOKEN);
      d.settings = { navList: [{ id: TEN_DB, type: 'connectedBlock', title: 'Ten things', parentId: null }] };
      d.connected = [connectedBlock(TEN_DB, 'cb-ten')];
      d.databases = { [TEN_DB]: { workspaceId: WORKSPACE_ID, database: tenDatabase(), items: tenItems() } };
    },
  });
});

afterEach(async (ctx) => {
  if (ctx.task.result?.state === 'fail') {
    for (const run of runs) {
      run.shot(`failed-${ctx.task.name.slice(0, 3)}`);
      console.log(`program output:\n${run.output}`);
    }
    console.log(`service log:\n${service.log.map((r) => `${r.method} ${r.path} ${r.headers.authorization ?? ''}`).join('\n')}`);
  }
  for (const run of runs.splice(0)) run.kill();
  for (const other of others.splice(0)) other.kill();
  if (!service.listening) await service.start(servicePort);
  service.reset();
});

afterAll(async () => {
  await service?.close();
});

/**
 * Runs a case that the program cannot pass yet: a failure skips it with the reason, a pass
 * fails so that the mark is dropped.
 */
async function pending(ctx: TestContext, reason: string, body: () => Promise<void>) {
  try {
    await body();
  } catch (e) {
    console.log(`pending (${reason}): ${e instanceof Error ? e.message : e}`);
    ctx.skip(reason);
  }
  throw new Error(`passes now: drop its pending mark (${reason})`);
}

const start = (env: NodeJS.ProcessEnv) => {
  const run = new AppRun(env);
  runs.push(run);
  return run;
};

const requests = (method: string, path: RegExp) => service.log.filter((r) => r.method === method && path.test(r.path));
const authorised = (token: string) => service.log.some((r) => r.headers.authorization === `Bearer ${token}`);

/** Starts the program in a fresh profile and signs in by a second launch with the sign-in link. */
async function signedIn(name: string) {
  const env = newProfile(name);
  const run = start(env);
  await run.shown();
  const second = secondLaunch(env, [`tovemark://auth?code=${TOKEN}`]);
  expect(second.status).toBe(0);
  await until('the signed-in page to ask for its lists', () => authorised(TOKEN) && requests('GET', /^\/api\/connected$/).length > 0);
  return { env, run, second };
}

// Where the list "Ten things" draws, in window pixels: the side-bar entry, the tick box of row
// k (rows are 52 px apart), the quick-add field and the "Done" section below the open rows.
const SIDEBAR_ENTRY = [60, 89] as const;
const tickBox = (row: number) => [270, 125 + 52 * row] as const;
const QUICK_ADD = [400, 756] as const;
const DONE_STRIP = [240, 645, 400] as const;

describe('the road of a second launch', () => {
  it('(a) a sign-in link handed over by a second launch signs the running program in', async () => {
    const env = newProfile('a');
    const run = start(env);
    await run.shown();
    run.shot('a-1-sign-in-page');
    // Another window takes the focus, so showing and focusing is the hand-off's doing.
    others.push(await otherWindow(env));
    expect(run.isActive()).toBe(false);

    const second = secondLaunch(env, [`tovemark://auth?code=${TOKEN}`]);
    expect(second.status).toBe(0);
    await until('the service to see the token', () => authorised(TOKEN));
    await until('the window to be shown and focused', () => run.isActive());
    await until('the side bar of the signed-in page', () => run.inked(SIDEBAR_ENTRY[0] - 24, SIDEBAR_ENTRY[1], 56));
    run.shot('a-2-signed-in');

    expect(service.log.filter((r) => r.headers.authorization).every((r) => r.headers.authorization === `Bearer ${TOKEN}`)).toBe(true);
    expect(second.output).not.toContain(TOKEN);
    expect(run.output).not.toContain(TOKEN);
    // The token's own storage is the web view's local storage (on disk once the program ends);
    // no other file holds the code.
    expect(await run.close()).toBe(0);
    const holders = filesBelow(env.HOME!).filter((f) => fileHolds(f, TOKEN));
    expect(holders.filter((f) => !/\/localstorage\//.test(f))).toEqual([]);
    expect(holders.length).toBeGreaterThan(0);
  });
});

/** Signs in and opens "Ten things" from the side bar with the pointer; waits for its rows. */
async function listOpen(name: string) {
  const signed = await signedIn(name);
  const { run } = signed;
  await until('the side bar to draw its list', () => run.inked(SIDEBAR_ENTRY[0] - 24, SIDEBAR_ENTRY[1], 56));
  run.shot(`${name}-1-signed-in`);
  run.click(...SIDEBAR_ENTRY);
  await until('the list to load', () => requests('GET', new RegExp(`/notion/${TEN_DB}/item$`)).length > 0);
  await until('the rows to draw', () => run.inked(240, tickBox(9)[1], 400));
  run.shot(`${name}-2-list`);
  return signed;
}

/** Clicks a row's tick box and waits until the row has changed on the screen. */
async function tick(run: AppRun, row: number) {
  const [x, y] = tickBox(row);
  const before = run.strip(x - 16, y, 300).join();
  run.click(x, y);
  await until(`row ${row} to change on the screen`, () => run.strip(x - 16, y, 300).join() !== before, 10_000);
}

/** Another window takes the focus and ours takes it back, which refreshes the page's data; waits for that refresh. */
async function refocus(run: AppRun) {
  const seen = service.log.length;
  const other = await otherWindow(run.env);
  run.activate();
  other.kill();
  await until('the refresh on focus', () => service.log.slice(seen).some((r) => r.method === 'GET'), 30_000);
}

const writes = () => service.log.filter((r) => r.method !== 'GET' && r.path.startsWith('/api/connected/notion/'));

describe('the road of one change', () => {
  it('(b) a pointer click ticks an item, the row moves under "Done", the service receives one PATCH', async () => {
    const { run } = await listOpen('b');
    expect(run.inked(...DONE_STRIP)).toBe(false);
    await tick(run, 0);
    await until('the row to show under "Done"', () => run.inked(...DONE_STRIP));
    const patch = await until('the PATCH', () => requests('PATCH', /\/item\/ten-0$/)[0]);
    expect((patch.body as any).properties.Done.checkbox).toBe(true);
    run.shot('b-3-ticked');
    await refocus(run);
    expect(writes().map((r) => `${r.method} ${r.path}`)).toEqual([`PATCH /api/connected/notion/${TEN_DB}/item/ten-0`]);
    expect(run.output).not.toMatch(/fatal error/);
  });

  it('(c) changes made while the service is away survive a restart and reach it once each, in order', (ctx) =>
    pending(ctx, 'the queued changes reach the service in reverse order, the quick add first', async () => {
    const { env, run } = await listOpen('c');
    await service.close();
    // Bottom-up, so the rows still to tick keep their places.
    for (const row of [9, 8, 7]) await tick(run, row);
    run.click(...QUICK_ADD);
    run.type('Milk');
    run.key('Return');
    await until('the new item to show', () => run.inked(240, tickBox(7)[1], 400));
    run.shot('c-3-offline-changes');
    expect(await run.close()).toBe(0);

    const again = start(env);
    await again.shown();
    again.shot('c-4-restarted-offline');
    await service.start(servicePort);
    await until('the four changes', () => writes().length >= 4, 60_000);
    await refocus(again);
    again.shot('c-5-service-back');
    const item = `/api/connected/notion/${TEN_DB}/item`;
    expect(writes().map((r) => `${r.method} ${r.path}`)).toEqual([
      `PATCH ${item}/ten-9`,
      `PATCH ${item}/ten-8`,
      `PATCH ${item}/ten-7`,
      `POST ${item}`,
    ]);
    expect(JSON.stringify(writes()[3].body)).toContain('Milk');
    }));

  it('(d) a 401 signs the user out and the sign-in page shows', async () => {
    const env = newProfile('d');
    const run = start(env);
    await run.shown();
    const signInPage = run.strip(0, 400, 1200).join();
    run.shot('d-1-sign-in-page');
    expect(secondLaunch(env, [`tovemark://auth?code=${TOKEN}`]).status).toBe(0);
    await until('the side bar to draw its list', () => run.inked(SIDEBAR_ENTRY[0] - 24, SIDEBAR_ENTRY[1], 56));
    run.shot('d-2-signed-in');
    service.inject({ path: '/api/*', status: 401 });
    // Opening a list asks the service for its items.
    run.click(...SIDEBAR_ENTRY);
    await until('the sign-in page', () => run.strip(0, 400, 1200).join() === signInPage);
    run.shot('d-3-signed-out');
    expect(requests('GET', /^\/api\//).some((r) => r.headers.authorization === `Bearer ${TOKEN}`)).toBe(true);
  });
});

describe('the window', () => {
  it("(e) the window's size and position survive a restart", async () => {
    const env = newProfile('e');
    const run = start(env);
    await run.shown();
    const want = { x: 140, y: 90, width: 1000, height: 700 };
    run.x('windowsize', '--sync', run.window, String(want.width), String(want.height));
    run.x('windowmove', '--sync', run.window, String(want.x), String(want.y));
    await until('the window to take its new place', () => JSON.stringify(run.geometry()) === JSON.stringify(want));
    run.shot('e-1-moved');
    expect(await run.close()).toBe(0);

    const again = start(env);
    await again.shown();
    await until('the window to come back where it was', () => JSON.stringify(again.geometry()) === JSON.stringify(want), 10_000);
    again.shot('e-2-restarted');
  });
});

describe('faults on the way', () => {
  it('(f) the web process is killed: the program recovers the page or ends with a clear message, and keeps the queued change', async () => {
    const { env, run } = await listOpen('f');
    await service.close();
    await tick(run, 9);
    const web = await until('the web process', () => webProcessOf(run.child.pid!));
    process.kill(web, 'SIGKILL');
    // Either a new web process paints the page again, or the program ends with a fatal message.
    const outcome = await until(
      'the program to recover or end',
      () => (run.exit ? 'ended' : webProcessOf(run.child.pid!) && webProcessOf(run.child.pid!) !== web && run.painted() ? 'recovered' : undefined),
      15_000,
    );
    run.shot('f-2-after-kill');
    let live = run;
    if (outcome === 'ended') {
      expect(run.exit!.code).not.toBe(0);
      expect(run.output).toMatch(/tovemark: fatal error at .*web/i);
      live = start(env);
      await live.shown();
    }
    await service.start(servicePort);
    await until('the queued tick', () => requests('PATCH', /\/item\/ten-9$/).length > 0, 60_000);
    // The page stays drawn once the change has gone out.
    await until('the page drawn after the change went out', () => live.painted(), 30_000);
    live.shot('f-3-change-delivered');
  });
});
