// The product end to end: the real shell with the real page against the stand-in service,
// driven by real pointer and keyboard input, read back from the service's request log and the
// screen. scripts/e2e.sh builds the program and runs this file; screenshots of every step are
// kept in test-artefacts/e2e/.
import type { ChildProcess } from 'node:child_process';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startService, type StandInService } from '../../../tests/service/server';
import {
  GROCERIES_DB,
  TEN_DB,
  groceriesConfig,
  groceriesDatabase,
  groceryItems,
  tenDatabase,
  tenItems,
} from '../../../tests/service/fixtures/checklist';
import { WORKSPACE_ID } from '../../../tests/service/fixtures/databases';
import { connectedBlock } from '../../../tests/service/fixtures/account';
import {
  AppRun,
  filesBelow,
  webProcessOf,
  fileHolds,
  newProfile,
  otherWindow,
  secondLaunch,
  servicePort,
  stillScreen,
  until,
} from './harness';

const TOKEN = 'e2e-sign-in-7Q2x9';

let service: StandInService;
const runs: AppRun[] = [];
const others: ChildProcess[] = [];

/** Two lists in the side bar, "Ten things" and "Groceries"; the sign-in code of these tests is accepted. */
beforeAll(async () => {
  service = await startService({
    port: servicePort,
    dataset: (d) => {
      d.tokens.push(TOKEN);
      d.settings = {
        navList: [
          { id: TEN_DB, type: 'connectedBlock', title: 'Ten things', parentId: null },
          { id: GROCERIES_DB, type: 'connectedBlock', title: 'Groceries', parentId: null },
        ],
      };
      d.connected = [
        connectedBlock(TEN_DB, 'cb-ten'),
        connectedBlock(GROCERIES_DB, 'cb-groceries', groceriesConfig),
      ];
      d.databases = {
        [TEN_DB]: { workspaceId: WORKSPACE_ID, database: tenDatabase(), items: tenItems() },
        [GROCERIES_DB]: { workspaceId: WORKSPACE_ID, database: groceriesDatabase(), items: groceryItems() },
      };
    },
  });
});

afterEach(async (ctx) => {
  if (ctx.task.result?.state === 'fail') {
    for (const run of runs) {
      run.shot(`failed-${ctx.task.name.slice(0, 3)}`);
      console.log(`program output:\n${run.output}`);
    }
    console.log(
      `service log:\n${service.log.map((r) => `${r.method} ${r.path} ${r.headers.authorization ?? ''}`).join('\n')}`,
    );
  }
  const ending = runs.splice(0);
  for (const run of ending) run.kill();
  for (const other of others.splice(0)) other.kill();
  // The next case starts with none of this case's programs or their web view processes left.
  await Promise.all(ending.map((run) => run.ended()));
  if (!service.listening) await service.start(servicePort);
  service.reset();
});

afterAll(async () => {
  await service?.close();
});

const start = (env: NodeJS.ProcessEnv) => {
  const run = new AppRun(env);
  runs.push(run);
  return run;
};

const requests = (method: string, path: RegExp) =>
  service.log.filter((r) => r.method === method && path.test(r.path));
const authorised = (token: string) => service.log.some((r) => r.headers.authorization === `Bearer ${token}`);

/** Starts the program in a fresh profile and signs in by a second launch with the sign-in link. */
async function signedIn(name: string) {
  const env = newProfile(name);
  const run = start(env);
  await run.shown();
  const second = secondLaunch(env, [`tovemark://auth?code=${TOKEN}`]);
  expect(second.status).toBe(0);
  await until(
    'the signed-in page to ask for its lists',
    () => authorised(TOKEN) && requests('GET', /^\/api\/connected$/).length > 0,
  );
  return { env, run, second };
}

// Where the list "Ten things" draws, in window pixels: the side-bar entry, the tick box of row
// k (rows are 52 px apart), the quick-add field and the "Done" section below the open rows.
const SIDEBAR_ENTRY = [60, 89] as const;
const GROCERIES_ENTRY = [60, 119] as const;
const PROFILE_ROW = [50, 51, 100] as const;
// The title field at the top of the docked detail.
const DETAIL_TITLE = [824, 76, 120] as const;
const tickBox = (row: number) => [270, 125 + 52 * row] as const;
const QUICK_ADD = [400, 756] as const;
const DONE_STRIP = [240, 645, 400] as const;
// The caption buttons at the right end of the title bar of a window this wide.
const windowControls = (width: number) => [width - 120, 15, 110] as const;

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
    // The frame: the navigation tree, the profile row above it, the title bar's caption buttons.
    await until('the side bar of the signed-in page', () =>
      run.inked(SIDEBAR_ENTRY[0] - 24, SIDEBAR_ENTRY[1], 56),
    );
    await until('the profile row', () => run.inked(...PROFILE_ROW));
    expect(run.inked(...windowControls(run.geometry().width))).toBe(true);
    run.shot('a-2-signed-in');

    expect(
      service.log
        .filter((r) => r.headers.authorization)
        .every((r) => r.headers.authorization === `Bearer ${TOKEN}`),
    ).toBe(true);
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
  await until(
    `row ${row} to change on the screen`,
    () => run.strip(x - 16, y, 300).join() !== before,
    10_000,
  );
}

/** Another window takes the focus and ours takes it back, which refreshes the page's data; waits for that refresh. */
async function refocus(run: AppRun) {
  const seen = service.log.length;
  const other = await otherWindow(run.env);
  run.activate();
  other.kill();
  await until('the refresh on focus', () => service.log.slice(seen).some((r) => r.method === 'GET'), 30_000);
}

const writes = () =>
  service.log.filter((r) => r.method !== 'GET' && r.path.startsWith('/api/connected/notion/'));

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
    expect(writes().map((r) => `${r.method} ${r.path}`)).toEqual([
      `PATCH /api/connected/notion/${TEN_DB}/item/ten-0`,
    ]);
    expect(run.output).not.toMatch(/fatal error/);
  });

  it("(b) the detail edits an item's title, then its quantity: the service receives both, the second PATCH carries both", async () => {
    const { run } = await signedIn('b-detail');
    await until('the side bar to draw "Groceries"', () =>
      run.inked(GROCERIES_ENTRY[0] - 24, GROCERIES_ENTRY[1], 56),
    );
    run.click(...GROCERIES_ENTRY);
    await until(
      'the list to load',
      () => requests('GET', new RegExp(`/notion/${GROCERIES_DB}/item$`)).length > 0,
    );
    await until('the first row to draw its tick box', () => run.inked(258, tickBox(0)[1], 24));
    run.shot('b-detail-1-list');
    // The first row is "Batteries"; its title opens the detail at the right, where the title
    // and then the quantity are edited from the keyboard, each committed when the focus moves on.
    run.click(330, tickBox(0)[1]);
    await until('the detail to draw the title', () => run.inked(...DETAIL_TITLE));
    run.shot('b-detail-2-open');
    run.click(DETAIL_TITLE[0] + 76, DETAIL_TITLE[1]);
    run.key('ctrl+a');
    run.type('AA batteries');
    run.key('Tab');
    const first = await until('the title PATCH', () => requests('PATCH', /\/item\/gr-misc$/)[0]);
    expect((first.body as any).properties.Name.title[0].text.content).toBe('AA batteries');
    run.key('Tab');
    run.key('Tab');
    run.key('ctrl+a');
    run.type('12');
    run.key('Tab');
    const both = await until('the quantity PATCH', () => requests('PATCH', /\/item\/gr-misc$/)[1]);
    expect((both.body as any).properties.Name.title[0].text.content).toBe('AA batteries');
    expect((both.body as any).properties.Qty.number).toBe(12);
    run.shot('b-detail-3-edited');
    expect(writes()).toHaveLength(2);
    expect(run.output).not.toMatch(/fatal error/);
  });

  it('(c) changes made while the service is away survive a restart and reach it once each, in order', async () => {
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
    // Offline first: the list and the changes made to it show from what this device kept.
    await until('the list to show offline', () => again.inked(240, tickBox(7)[1], 400));
    await stillScreen(again.env, again.window);
    again.shot('c-4-restarted-offline');
    await service.start(servicePort);
    await until('the four changes', () => writes().length >= 4, 60_000);
    await refocus(again);
    again.shot('c-5-service-back');
    await stillScreen(again.env, again.window);
    again.shot('c-6-service-back-still');
    const item = `/api/connected/notion/${TEN_DB}/item`;
    expect(writes().map((r) => `${r.method} ${r.path}`)).toEqual([
      `PATCH ${item}/ten-9`,
      `PATCH ${item}/ten-8`,
      `PATCH ${item}/ten-7`,
      `POST ${item}`,
    ]);
    expect(JSON.stringify(writes()[3].body)).toContain('Milk');
  });

  it('(d) a 401 signs the user out and the sign-in page shows', async () => {
    const env = newProfile('d');
    const run = start(env);
    await run.shown();
    const signInPage = run.strip(0, 400, 1200).join();
    run.shot('d-1-sign-in-page');
    expect(secondLaunch(env, [`tovemark://auth?code=${TOKEN}`]).status).toBe(0);
    await until('the side bar to draw its list', () =>
      run.inked(SIDEBAR_ENTRY[0] - 24, SIDEBAR_ENTRY[1], 56),
    );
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
    await until(
      'the window to take its new place',
      () => JSON.stringify(run.geometry()) === JSON.stringify(want),
    );
    await until('the page to lay itself out anew', () => run.inked(...windowControls(want.width)));
    run.shot('e-1-moved');
    expect(await run.close()).toBe(0);

    const again = start(env);
    await again.shown();
    await until(
      'the window to come back where it was',
      () => JSON.stringify(again.geometry()) === JSON.stringify(want),
      10_000,
    );
    await until('the page to fill the window', () => again.inked(...windowControls(want.width)));
    again.shot('e-2-restarted');
  });

  it('(e) a click on the title bar leaves the window where it is; a press that moves drags it', async () => {
    const env = newProfile('e2');
    const run = start(env);
    await run.shown();
    const at = run.geometry();
    const place = () => JSON.stringify([run.geometry().x, run.geometry().y]);
    // A click on the empty middle of the title bar, then clicks elsewhere: a move begun after
    // the button is up again would carry the window along to the next click.
    run.click(at.width / 2, 12);
    await until('the title bar to take the click', () => run.isActive());
    run.click(at.width / 2 + 120, 12);
    run.click(at.width / 2 - 80, at.height / 2);
    run.x('mousemove', '--sync', String(at.x + at.width / 2 + 200), String(at.y + at.height / 2 + 60));
    // The window stays put: the move of the drag below shows that a move would have shown by now.
    const g = run.geometry();
    run.x('mousemove', '--sync', String(g.x + g.width / 2), String(g.y + 12));
    run.x('mousedown', '1');
    for (let i = 0; i < 10; i++) run.x('mousemove_relative', '--sync', '--', '6', '3');
    run.x('mouseup', '1');
    // The window manager may still be taking the last steps when the first show.
    const dragged = JSON.stringify([at.x + 60, at.y + 30]);
    await until('the drag to move the window', () => place() === dragged, 10_000).catch(() => undefined);
    expect(place()).toBe(dragged);
    expect(await run.close()).toBe(0);
  });
});

describe('faults on the way', () => {
  it('(f) the web process is killed: the program loads the page again and keeps the queued change', async () => {
    const { run } = await listOpen('f');
    await service.close();
    await tick(run, 9);
    run.shot('f-3-ticked-offline');
    const web = await until('the web process', () => webProcessOf(run.child.pid!));
    process.kill(web, 'SIGKILL');
    await until('a new web process', () => run.exit || (webProcessOf(run.child.pid!) ?? web) !== web, 15_000);
    expect(run.exit).toBeUndefined();
    // The old page never reached the service: the tick it sends now is the one the new page
    // read back from storage.
    await service.start(servicePort);
    await until('the queued tick', () => requests('PATCH', /\/item\/ten-9$/).length > 0, 60_000);
    await until('the row to show under "Done"', () => run.inked(...DONE_STRIP));
    run.shot('f-4-page-again');
    // The page answers the pointer again.
    await tick(run, 0);
    await until('the new tick', () => requests('PATCH', /\/item\/ten-0$/).length > 0);
    await refocus(run);
    const item = `/api/connected/notion/${TEN_DB}/item`;
    expect(writes().map((r) => `${r.method} ${r.path}`)).toEqual([
      `PATCH ${item}/ten-9`,
      `PATCH ${item}/ten-0`,
    ]);
    expect(run.output).not.toMatch(/fatal error/);
  });
});
