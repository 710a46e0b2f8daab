// A long use of the app as a person would: the real shell with the real page against the
// stand-in service, every step by the real pointer and keyboard (xdotool). The page is only
// looked at, to find where things are drawn and what they say; after each step the test checks
// what the user sees and what the service received (each write once, in order).
import { spawnSync } from 'node:child_process';
import { afterAll, afterEach, expect, it } from 'vitest';
import { startService, type StandInService } from '../../../tests/service/server';
import { TEST_TOKEN, database } from '../../../tests/service/fixtures/index';
import { ALL_TYPES_DB, EMPTY_DB, WORKSPACE_ID } from '../../../tests/service/fixtures/databases';
import { checklistData, GROCERIES_DB, TEN_DB } from '../../../tests/service/fixtures/checklist';
import {
  newProfile,
  pageShellExe,
  pageShellLaunches,
  servicePort,
  stillScreen,
  until,
  type PageShellRun,
} from './harness';

// A database the service finds in the search but refuses to give.
const BROKEN_DB = '4b0c2d3e4f5a4b6c8d7e9f0a1b2c3d4e';

let service: StandInService | undefined;
const launch = pageShellLaunches();
let current: PageShellRun | undefined;
afterEach((ctx) => {
  if (ctx.task.result?.state === 'fail') {
    current?.shot('use-failed');
    console.log(`service writes:\n${writes().join('\n')}`);
  }
});
afterAll(async () => {
  await service?.close();
});

/** The service's writes so far, as "METHOD path". */
const writes = () =>
  service!.log
    .filter((r) => r.method !== 'GET' && r.path.startsWith('/api/'))
    .map((r) => `${r.method} ${r.path}`);

/**
 * Where the element matching `selector` (with `text` in it, when given) is drawn, in window
 * pixels: the middle of its box, once it is drawn in the window and not moving. "A >> B" is the
 * element B inside the A that holds the text.
 */
/** Run in the page: where the element of `spot` is drawn, as "x,y"; nothing while it is not. */
const drawnAt = (_b: unknown, a: { selector: string; text: string | null }) => {
  const [outer, inner] = a.selector.split(' >> ');
  const holder = [...document.querySelectorAll<HTMLElement>(outer)].find(
    (e) =>
      (a.text === null || (e.textContent ?? '').includes(a.text)) &&
      e.getClientRects().length > 0 &&
      getComputedStyle(e).visibility !== 'hidden',
  );
  const found = inner ? holder?.querySelector<HTMLElement>(inner) : holder;
  const box = found?.getBoundingClientRect();
  const inside = box && box.width > 0 && box.height > 0 && box.top >= 0 && box.bottom <= innerHeight;
  return inside ? `${Math.round(box.left + box.width / 2)},${Math.round(box.top + box.height / 2)}` : '';
};

async function spot(shell: PageShellRun, selector: string, text?: string): Promise<[number, number]> {
  const arg = { selector, text: text ?? null };
  let where = await shell.until(`${selector} ${text ?? ''} on the screen`, drawnAt, arg);
  // Still: the same place twice (rows glide and grow for 300 ms).
  for (;;) {
    await new Promise((r) => setTimeout(r, 150));
    const now = await shell.until(`${selector} ${text ?? ''} on the screen`, drawnAt, arg);
    if (now === where) return where.split(',').map(Number) as [number, number];
    where = now;
  }
}

async function click(shell: PageShellRun, selector: string, text?: string) {
  const [x, y] = await spot(shell, selector, text);
  shell.click(x, y);
}

/** Moves the pointer over an element (menus that open by hovering). */
async function hover(shell: PageShellRun, selector: string, text?: string) {
  const [x, y] = await spot(shell, selector, text);
  const g = shell.geometry();
  shell.x('mousemove', '--sync', String(g.x + x - 10), String(g.y + y));
  shell.x('mousemove', '--sync', String(g.x + x), String(g.y + y));
}

/** Run in the page: whether the side-bar entry titled `a.title` has the tree's class `a.mark`. */
const treeNodeMarked = (_b: unknown, a: { title: string; mark: string }) =>
  [...document.querySelectorAll<HTMLElement>('.sider .ant-tree-treenode')].some(
    (n) => n.classList.contains(a.mark) && (n.textContent ?? '').includes(a.title),
  );

/**
 * Drags the side-bar entry `from` onto the entry `to` with the real pointer. The tree drags by
 * the web view's own drag and drop, which follows the pointer only as it moves: the pointer goes
 * in small steps, and waits at each stage until the page has seen it (the entry dragging, the
 * target marked as where it would drop), moving by a pixel while it waits, before the release.
 */
async function drag(shell: PageShellRun, from: string, to: string, by: { dx: number; dy: number }) {
  const node = '.sider .ant-tree-node-content-wrapper';
  const [x0, y0] = await spot(shell, node, from);
  const [xTo, yTo] = await spot(shell, node, to);
  const [x1, y1] = [xTo + by.dx, yTo + by.dy];
  const g = shell.geometry();
  const move = (x: number, y: number) => shell.x('mousemove', '--sync', String(g.x + x), String(g.y + y));
  /** Moves to (x, y), then by a pixel to and fro until the page shows `mark` on `title`. */
  const reach = async (x: number, y: number, title: string, mark: string) => {
    for (let i = 0; ; i++) {
      move(x, y + (i % 2));
      if (await shell.run(treeNodeMarked, { title, mark })) return;
      if (i === 100) throw new Error(`the side bar did not mark "${title}" as ${mark}`);
    }
  };
  move(x0, y0);
  shell.x('mousedown', '1');
  await reach(x0, y0 + (y1 > y0 ? 12 : -12), from, 'dragging');
  const steps = Math.max(1, Math.ceil(Math.abs(y1 - y0) / 10));
  for (let i = 1; i < steps; i++) move(x0 + ((x1 - x0) * i) / steps, y0 + ((y1 - y0) * i) / steps);
  await reach(x1, y1, to, 'drag-over');
  shell.x('mouseup', '1');
  await shell.until('the drag to end', () => !document.querySelector('.sider .ant-tree-treenode.dragging'));
}

/** Waits until the page shows `text` (in an element matching `selector`). */
const sees = (shell: PageShellRun, text: string, selector = 'body') =>
  shell.until(
    `"${text}" on the screen`,
    (_b, a) =>
      [...document.querySelectorAll<HTMLElement>(a.selector)].some(
        (e) =>
          e.getClientRects().length > 0 &&
          getComputedStyle(e).visibility !== 'hidden' &&
          (e.innerText ?? '').includes(a.text),
      ),
    { selector, text },
  );

/** Waits until no menu is drawn any more (a dialog may be open). */
const menusClosed = (shell: PageShellRun) =>
  shell.until(
    'the menu to close',
    () =>
      [...document.querySelectorAll<HTMLElement>('.ant-dropdown')].every(
        (e) =>
          e.className.includes('-hidden') ||
          getComputedStyle(e).display === 'none' ||
          e.getClientRects().length === 0,
      ),
    undefined,
    10_000,
  );

/** Waits until no menu or dialog is drawn any more. */
const noOverlays = (shell: PageShellRun) =>
  shell.until('no menu or dialog left open', () =>
    [...document.querySelectorAll<HTMLElement>('.ant-dropdown, .ant-modal-wrap, .ant-popover')].every(
      (e) =>
        e.className.includes('-hidden') ||
        getComputedStyle(e).display === 'none' ||
        getComputedStyle(e).visibility === 'hidden' ||
        e.getClientRects().length === 0,
    ),
  );

/** Waits for the writes `expected` to follow those seen before; answers them all. */
async function received(before: string[], expected: string[]) {
  await until(
    `the service to receive ${expected.join(', ')}`,
    () => writes().length >= before.length + expected.length,
    20_000,
  );
  // Nothing more arrives (a write sent twice would show now).
  await new Promise((r) => setTimeout(r, 500));
  expect(writes()).toEqual([...before, ...expected]);
  return writes();
}

const item = (db: string, id = '') => `/api/connected/notion/${db}/item${id ? `/${id}` : ''}`;

/** Opens a list from the side bar and waits for its heading and rows. */
async function openList(shell: PageShellRun, title: string) {
  await click(shell, '.sider .ant-tree-node-content-wrapper', title);
  await sees(shell, title, '.connected-detail-title h3');
  await shell.until('the rows to settle', () => {
    const rows = [...document.querySelectorAll<HTMLElement>('.js-animated')];
    return rows.length > 2 && rows.every((r) => r.style.opacity === '1');
  });
}

it('a long use: lists, ticks, quick add, detail, delete, settings, groups, import, tokens, themes, offline', async () => {
  service = await startService({
    port: servicePort,
    dataset: (d) => {
      Object.assign(d, checklistData(d));
      d.databases[BROKEN_DB] = {
        workspaceId: WORKSPACE_ID,
        database: database(BROKEN_DB, 'Broken list', { Name: { id: 'title', type: 'title', title: {} } }),
        items: [],
      };
      d.settings = {
        navList: [
          { id: ALL_TYPES_DB, type: 'connectedBlock' },
          { id: TEN_DB, type: 'connectedBlock' },
          { id: GROCERIES_DB, type: 'connectedBlock' },
        ],
      };
    },
  });
  const env = newProfile('use');
  let shell = launch(env);
  current = shell;
  await shell.shown();
  await sees(shell, 'Connect to Notion');
  shell.shot('use-01-sign-in');

  // Sign in by link: the browser hands the link to a second launch.
  const second = spawnSync(pageShellExe, [`tovemark://auth?code=${TEST_TOKEN}`], {
    env,
    encoding: 'utf8',
    timeout: 30_000,
    input: '',
  });
  expect(second.status).toBe(0);
  await sees(shell, 'Ten things', '.sider');
  shell.shot('use-02-signed-in');
  let log: string[] = writes();

  // Every list, then back and forth between two; the rows keep answering the pointer.
  await openList(shell, 'Every property');
  shell.shot('use-03-every-property');
  // An untitled item opens from its row: a click where its title would be.
  await click(shell, '.item-row[data-item-id="item-empty"] >> .list-item__main');
  await shell.until('the detail of the untitled item', () => {
    const detail = document.querySelector<HTMLElement>('.connected-block-item-detail');
    const name = detail?.querySelector<HTMLTextAreaElement>('.property-form textarea');
    const box = detail?.getBoundingClientRect();
    const shown = box && box.width > 0 && box.left >= 0 && box.right <= innerWidth;
    return (
      shown && name?.value === '' && name.placeholder === 'Untitled' && detail!.innerText.includes('TSK-2')
    );
  });
  await stillScreen(shell.env);
  shell.shot('use-03-untitled-detail');
  const switches = [
    'Ten things',
    'Groceries',
    'Ten things',
    'Groceries',
    'Ten things',
    'Groceries',
    'Ten things',
  ];
  for (const [i, title] of switches.entries()) {
    await openList(shell, title);
    if (i === 4) {
      // Tick and untick "Thing 2".
      await click(shell, '.item-row:not(.item-row--done) >> .item-row__check', 'Thing 2');
      await sees(shell, 'Thing 2', '.item-row--done');
      log = await received(log, [`PATCH ${item(TEN_DB, 'ten-2')}`]);
      await click(shell, '.item-row--done >> .item-row__check', 'Thing 2');
      await shell.until('"Thing 2" back among the open rows', () =>
        [...document.querySelectorAll('.item-row:not(.item-row--done)')].some((e) =>
          e.textContent?.includes('Thing 2'),
        ),
      );
      log = await received(log, [`PATCH ${item(TEN_DB, 'ten-2')}`]);
      expect(
        service.log.filter((r) => r.method === 'PATCH').map((r) => (r.body as any).properties.Done.checkbox),
      ).toEqual([true, false]);
    }
  }
  // After many switches a tick still reaches the row under the pointer.
  await click(shell, '.item-row:not(.item-row--done) >> .item-row__check', 'Thing 7');
  log = await received(log, [`PATCH ${item(TEN_DB, 'ten-7')}`]);
  shell.shot('use-04-switched');

  // Quick add in the groceries.
  await openList(shell, 'Groceries');
  await click(shell, 'input[placeholder="Add data"]');
  shell.type('Eggs');
  shell.key('Return');
  await sees(shell, 'Eggs', '.item-row');
  log = await received(log, [`POST ${item(GROCERIES_DB)}`]);
  const post = service.log.filter((r) => r.method === 'POST').at(-1)!.body as any;
  expect(post.properties.Name.title[0].text.content).toBe('Eggs');
  shell.shot('use-05-quick-add');

  // The detail across items: tick "Bought" of Apples there, open Milk, untick Apples from its
  // row, back on Apples the detail shows it unticked and its next edit sends only the title.
  const bought = '.connected-block-item-detail .ant-form-item:has(label[title="Bought"]) .ant-checkbox-input';
  const title = '.connected-block-item-detail .property-form textarea';
  await click(shell, '.item-row >> .item-row__title', 'Apples');
  const [bx, by] = await spot(shell, bought);
  shell.click(bx, by);
  await sees(shell, 'Apples', '.item-row--done').catch(async (error: Error) => {
    // What lay under the pointer, and the box's state, for a click that changed nothing.
    const seen = await shell.run(
      (_b, a: { x: number; y: number; selector: string }) => {
        const at = document.elementFromPoint(a.x, a.y);
        const box = document.querySelector<HTMLInputElement>(a.selector);
        return `under the pointer: ${at?.outerHTML.slice(0, 200)}; box checked ${box?.checked}, disabled ${box?.disabled}`;
      },
      { x: bx, y: by, selector: bought },
    );
    throw new Error(`${error.message}\n${seen}`);
  });
  log = await received(log, [`PATCH ${item(GROCERIES_DB, 'gr-apples')}`]);
  await click(shell, '.item-row >> .item-row__title', 'Milk');
  await shell.until(
    'the detail of Milk',
    () =>
      (document.querySelector<HTMLTextAreaElement>('.connected-block-item-detail .property-form textarea')
        ?.value ?? '') === 'Milk',
  );
  await click(shell, '.item-row--done >> .item-row__check', 'Apples');
  log = await received(log, [`PATCH ${item(GROCERIES_DB, 'gr-apples')}`]);
  await click(shell, '.item-row >> .item-row__title', 'Apples');
  await shell.until(
    'the detail of Apples, unticked',
    (_b, sel) => {
      const box = document.querySelector<HTMLInputElement>(sel);
      const name = document.querySelector<HTMLTextAreaElement>(
        '.connected-block-item-detail .property-form textarea',
      );
      return name?.value === 'Apples' && box && !box.checked;
    },
    bought,
  );
  await click(shell, title);
  shell.key('ctrl+a');
  shell.type('Green apples');
  shell.key('Tab');
  log = await received(log, [`PATCH ${item(GROCERIES_DB, 'gr-apples')}`]);
  const edit = service.log.filter((r) => r.method === 'PATCH').at(-1)!.body as any;
  expect(Object.keys(edit.properties)).toEqual(['Name']);
  await sees(shell, 'Green apples', '.item-row:not(.item-row--done)');
  shell.shot('use-06-detail');

  // Delete the item in the detail.
  await click(shell, '.connected-block-item-detail [aria-label="Delete"]');
  await click(shell, '.ant-popconfirm .ant-btn-primary', 'OK');
  await shell.until(
    '"Green apples" gone',
    () => ![...document.querySelectorAll('.item-row')].some((e) => e.textContent?.includes('Green apples')),
  );
  log = await received(log, [`PATCH ${item(GROCERIES_DB, 'gr-apples')}`]);
  expect((service.log.filter((r) => r.method === 'PATCH').at(-1)!.body as any).in_trash).toBe(true);
  await click(shell, '[aria-label="Close detail"]');
  await noOverlays(shell);
  shell.shot('use-07-deleted');

  // View settings: a title of its own.
  await click(shell, '[aria-label="List menu"]');
  await click(shell, '.ant-dropdown-menu-item', 'View settings');
  await sees(shell, 'Settings for Groceries', '.ant-modal');
  await click(shell, '.ant-modal textarea[aria-label="Title"]');
  shell.type('Weekly shop');
  await shell.until('the title typed', () =>
    [...document.querySelectorAll<HTMLTextAreaElement>('.ant-modal textarea')].some(
      (t) => t.value === 'Weekly shop',
    ),
  );
  await click(shell, '.ant-modal-footer button', 'Apply');
  await sees(shell, 'Weekly shop', '.connected-detail-title h3');
  await noOverlays(shell);
  log = await received(log, [`PATCH /api/connected/${GROCERIES_DB}`]);
  shell.shot('use-08-view-settings');

  // A group: create it (Enter twice), rename it, drag a list in, ungroup it.
  await hover(shell, '#import-from-notion');
  await click(shell, '.ant-dropdown-menu-item', 'Create group');
  await sees(shell, 'Group name', '.ant-modal');
  await menusClosed(shell);
  shell.type('Errands');
  shell.key('Return');
  shell.key('Return');
  await sees(shell, 'Errands', '.sider');
  await noOverlays(shell);
  log = await received(log, ['PATCH /api/user/settings']);
  await hover(shell, '.nav-tree__group-menu');
  await click(shell, '.ant-dropdown-menu-item', 'Rename');
  await sees(shell, 'Rename group', '.ant-modal');
  await menusClosed(shell);
  shell.key('ctrl+a');
  shell.type('Chores');
  await click(shell, '.ant-modal button', 'OK');
  await sees(shell, 'Chores', '.sider');
  await noOverlays(shell);
  log = await received(log, ['PATCH /api/user/settings']);
  // Drag a list into the group: it becomes the group's list, and the service is told once.
  // Into a group without lists: in the lower half of its entry, a little to the right.
  await drag(shell, 'Ten things', 'Chores', { dx: 40, dy: 4 });
  log = await received(log, ['PATCH /api/user/settings']);
  const arranged = (service.log.filter((r) => r.method === 'PATCH').at(-1)!.body as any).navList as any[];
  const chores = arranged.find((e) => e.type === 'group');
  expect(arranged.find((e) => e.id === TEN_DB)?.parentId).toBe(chores.id);
  await shell.until('"Ten things" shown in the group', () =>
    [...document.querySelectorAll('.sider .ant-tree-treenode')].some(
      (n) => n.textContent?.includes('Ten things') && n.querySelector('.ant-tree-indent-unit'),
    ),
  );
  shell.shot('use-09-dragged-in');
  await hover(shell, '.nav-tree__group-menu');
  await click(shell, '.ant-dropdown-menu-item', 'Ungroup');
  await click(shell, '.ant-modal-confirm button', 'OK');
  await shell.until('the group gone', () => !document.querySelector('.nav-tree__group'));
  await noOverlays(shell);
  log = await received(log, ['PATCH /api/user/settings']);
  shell.shot('use-09-groups');

  // Import: a database the service refuses, then a good one.
  service.inject({ path: `/api/connected/notion/${BROKEN_DB}`, status: 404 });
  await hover(shell, '#import-from-notion');
  await click(shell, '.ant-dropdown-menu-item', 'Import from Notion');
  await click(shell, '.workspace-database >> .ant-checkbox', 'Broken list');
  await click(shell, '.ant-modal-footer button', 'Import');
  await sees(shell, 'Import failed');
  shell.shot('use-10-import-failed');
  await click(shell, '.workspace-database >> .ant-checkbox', 'Broken list');
  await click(shell, '.workspace-database >> .ant-checkbox', 'Nothing yet');
  await click(shell, '.ant-modal-footer button', 'Import');
  await sees(shell, 'Nothing yet', '.connected-detail-title h3');
  await noOverlays(shell);
  log = await received(log, ['POST /api/connected']);
  expect(
    (service.log.filter((r) => r.method === 'POST').at(-1)!.body as any).blocks.map((b: any) => b.blockId),
  ).toEqual([EMPTY_DB]);
  shell.shot('use-11-imported');

  // Dark and light from the settings.
  await click(shell, '.sider__profile');
  await click(shell, '.ant-segmented-item', 'Dark');
  await shell.until('the dark theme', () => document.documentElement.classList.contains('theme--dark'));
  await openList(shell, 'Ten things');
  shell.shot('use-12-dark');
  await click(shell, '.sider__profile');
  await click(shell, '.ant-segmented-item', 'Light');
  await shell.until('the light theme', () => !document.documentElement.classList.contains('theme--dark'));

  // Sign out, a wrong token, then the right one.
  await click(shell, '.ant-btn-dangerous', 'Sign out');
  await click(shell, '.ant-modal-confirm button', 'OK');
  await sees(shell, 'Connect to Notion');
  await noOverlays(shell);
  await click(shell, 'button', 'Connect to Notion');
  await click(shell, 'button', 'Enter authorization token to sign in');
  await click(shell, '.ant-modal input');
  shell.type('not-the-token');
  shell.key('Return');
  await sees(shell, 'Sign in failed');
  shell.shot('use-13-wrong-token');
  await click(shell, 'button', 'Enter authorization token to sign in');
  await click(shell, '.ant-modal input');
  shell.key('ctrl+a');
  shell.type(TEST_TOKEN);
  shell.key('Return');
  await sees(shell, 'Ten things', '.sider');
  await noOverlays(shell);
  expect(writes()).toEqual(log);

  // Offline: changes made while the service is away survive a restart and reach it once each.
  await openList(shell, 'Ten things');
  await service.close();
  await click(shell, '.item-row:not(.item-row--done) >> .item-row__check', 'Thing 4');
  await sees(shell, 'Thing 4', '.item-row--done');
  await click(shell, 'input[placeholder="Add data"]');
  shell.type('Offline thing');
  shell.key('Return');
  await sees(shell, 'Offline thing', '.item-row');
  shell.shot('use-14-offline');
  expect(await shell.quit()).toBe(0);
  shell = launch(env);
  current = shell;
  await shell.shown();
  await sees(shell, 'Offline thing', '.item-row');
  await sees(shell, 'Thing 4', '.item-row--done');
  shell.shot('use-15-restarted-offline');
  await service.start(servicePort);
  log = await received(log, [`PATCH ${item(TEN_DB, 'ten-4')}`, `POST ${item(TEN_DB)}`]);
  // And the rows still answer the pointer.
  await click(shell, '.item-row--done >> .item-row__check', 'Thing 4');
  log = await received(log, [`PATCH ${item(TEN_DB, 'ten-4')}`]);
  shell.shot('use-16-back-online');
  expect(writes()).toEqual(log);
  expect(await shell.quit()).toBe(0);
}, 600_000);
