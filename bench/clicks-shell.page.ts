// Clicks in the real shell (WebKitGTK under Xvfb) with real pointer input (xdotool), two lists of
// 5 000 items both loaded: the time from the pointer's press (the event's own time stamp, page
// clock) to the first painted frame that shows the click's first visible change, for a side-bar
// entry of the other list (its entry highlighted; and to the list's heading and rows painted), an
// item (its row marked active or its detail open; and to the detail's form painted), the list
// menu's button (the menu shown) and its entry "View settings" (the dialog shown; and to its form
// painted). A tick of a zero-delay timer is printed beside them, the floor a frame leaves any
// change, and the open menu and the open dialog each shown again with no script: the web view's
// own painting of them, against which the click is also judged where that painting alone takes
// longer than the aim. BENCH_TRACE=1 also prints, per click, when its handler ran, the frames and
// timer turns after it and the styles it inserted.
// Run: bash bench/clicks-shell.sh (or `make bench`).
import { afterAll, it } from 'vitest';
import { startService, type StandInService } from '../tests/service/server';
import { richText, TEST_TOKEN, type Dataset } from '../tests/service/fixtures/index';
import { bigListData } from '../tests/service/fixtures/bigList';
import { endRuns, newProfile, PageShellRun, servicePort } from '../shell/tests/e2e/harness';
import { allItemsListed } from './checklistProbes';
import { figure, median } from './figures';

const ITEMS = 5000;
const LISTS = ['db-click-a', 'db-click-b'];
const TITLES = ['Groceries at home', 'Groceries at the cabin'];
const RUNS = Number(process.env.BENCH_RUNS ?? 3);

let service: StandInService | undefined;
const runs: PageShellRun[] = [];
afterAll(() => endRuns(runs, service));

/** Two lists of `ITEMS` items each. */
function twoLists(d: Dataset): void {
  const connected: Dataset['connected'] = [];
  const databases: Dataset['databases'] = {};
  LISTS.forEach((db, i) => {
    bigListData(d, db, ITEMS);
    connected.push(...d.connected);
    const fixture = d.databases[db];
    databases[db] = { ...fixture, database: { ...fixture.database, title: [richText(TITLES[i])] } };
  });
  d.connected = connected;
  d.databases = databases;
}

type Watch =
  | { kind: 'side bar'; title: string }
  | { kind: 'list'; db: string; title: string }
  | { kind: 'item'; id: string; title: string }
  | { kind: 'detail'; title: string }
  | { kind: 'menu' }
  | { kind: 'view settings' }
  | { kind: 'settings form' };

// Probes sent to the page as source text: each uses nothing from outside its own body.

/** Where to click for `what` (client coordinates, which are the window's), once it is on screen. */
const target = async (
  _b: unknown,
  what: { kind: string; title?: string },
): Promise<{ x: number; y: number; id?: string; title?: string | null }> => {
  const onScreen = (e: Element | null | undefined) => {
    if (!e) return undefined;
    const r = e.getBoundingClientRect();
    if (r.width === 0 || r.top < 60 || r.bottom > innerHeight - 100) return undefined;
    return { x: Math.round(r.left + Math.min(r.width / 2, 60)), y: Math.round(r.top + r.height / 2) };
  };
  const find = () => {
    if (what.kind === 'side bar')
      return onScreen(
        [...document.querySelectorAll('.nav-tree .ant-tree-title')].find((e) => e.textContent === what.title),
      );
    if (what.kind === 'item') {
      for (const row of document.querySelectorAll<HTMLElement>(`.item-row[data-item-id^="${what.title}-"]`)) {
        if (row.style.outlineStyle) continue; // the item already shown
        const at = onScreen(row.querySelector('.item-row__title'));
        if (at)
          return { ...at, id: row.dataset.itemId, title: row.querySelector('.list-item__desc')?.textContent };
      }
      return undefined;
    }
    if (what.kind === 'menu') {
      const button = document.querySelector('[aria-label="List menu"]');
      if (!button) return undefined;
      const r = button.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    }
    return onScreen(
      [
        ...document.querySelectorAll(
          '.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-title-content',
        ),
      ].find((e) => e.textContent === 'View settings' && e.getClientRects().length > 0),
    );
  };
  for (let frame = 0; frame < 600; frame++) {
    const at = find();
    if (at) return at;
    await new Promise((r) => requestAnimationFrame(r));
  }
  throw new Error(`nothing to click for ${what.kind}`);
};

/**
 * Arms the watch of the next press: records the press's time stamp and the first frame after it
 * whose document satisfies `first`, and then `full` (when given): each frame is looked at in its
 * animation-frame turn, so a change seen there is in that frame's picture, whose end is the timer
 * turn after it (page clock).
 */
const arm = (_b: unknown, a: { first: Watch; full?: Watch }) => {
  const shown = (e: Element | null) =>
    !!e?.getClientRects().length && getComputedStyle(e).visibility === 'visible';
  const holds = (w: Watch): boolean => {
    switch (w.kind) {
      case 'side bar':
        return [...document.querySelectorAll('.nav-tree .ant-tree-treenode-selected .ant-tree-title')].some(
          (e) => e.textContent === w.title,
        );
      case 'list':
        return (
          !!document.querySelector(`.item-row[data-item-id^="${w.db}-"]`) &&
          [...document.querySelectorAll('.connected-detail-title__btn')].some((e) =>
            e.textContent?.includes(w.title),
          )
        );
      case 'item':
        return (
          !!(document.querySelector(`.item-row[data-item-id="${w.id}"]`) as HTMLElement | null)?.style
            .outlineStyle ||
          (!state.hadPanel && !!document.querySelector('.connected-block-item-detail')) ||
          holds({ kind: 'detail', title: w.title })
        );
      case 'detail': {
        const form = document.querySelector('.connected-block-item-detail .property-form');
        return (
          !!form &&
          (form.textContent?.includes(w.title) ||
            [...form.querySelectorAll('textarea')].some((e) => e.value === w.title))
        );
      }
      case 'menu':
        // A menu drawn ahead of its first opening is there unseen (not displayed).
        return [
          ...document.querySelectorAll('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu'),
        ].some((e) => {
          const r = e.getBoundingClientRect();
          return r.width > 0 && r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth;
        });
      // A dialog drawn ahead of its opening is there unseen (hidden).
      case 'view settings':
        return shown(document.querySelector('.view-settings-dialog .ant-modal-content'));
      case 'settings form':
        return shown(document.querySelector('.view-settings-dialog .view-settings'));
    }
  };
  const state = {
    down: 0,
    first: 0,
    full: 0,
    hadPanel: false,
    // Where the time went: the click's handler, each frame (its time stamp, and the time its
    // callback ran, negated), the timer turns after the handler and the styles inserted.
    click: 0,
    clickEnd: 0,
    frames: [] as number[],
    turns: [] as number[],
    styles: 0,
    styleText: 0,
    opacity: '',
  };
  (window as any).__click = state;
  const styles = new MutationObserver((changes) => {
    for (const c of changes)
      for (const n of c.addedNodes)
        if (n.nodeName === 'STYLE') {
          state.styles++;
          state.styleText += n.textContent?.length ?? 0;
        }
  });
  styles.observe(document.head, { childList: true });
  addEventListener('click', () => (state.click = performance.now()), { capture: true, once: true });
  addEventListener(
    'click',
    () => {
      state.clickEnd = performance.now();
      const turn = () => {
        state.turns.push(performance.now());
        if (state.turns.length < 30 && !state.first) setTimeout(turn, 0);
      };
      setTimeout(turn, 0);
    },
    { once: true },
  );
  const end = performance.now() + 60_000;
  const painted = (field: 'first' | 'full') =>
    setTimeout(() => {
      state[field] = performance.now();
      if (field === (a.full ? 'full' : 'first')) styles.disconnect();
    }, 0);
  addEventListener(
    'pointerdown',
    (e) => {
      // A stamp later than its own dispatch is a clock mismatch, not a press: the dispatch is then
      // the earliest time known to be after the press.
      state.down = Math.min(e.timeStamp, performance.now());
      state.hadPanel = !!document.querySelector('.connected-block-item-detail');
    },
    { capture: true, once: true },
  );
  requestAnimationFrame(function look(at) {
    if (state.down) {
      if (state.frames.length < 40) state.frames.push(at, -performance.now());
      if (!state.first && holds(a.first)) {
        // How opaque the overlay is in that frame (its open animation may start transparent).
        const dialog = document.querySelector('.view-settings-dialog');
        state.opacity = [
          document.querySelector('.list-menu'),
          dialog?.closest('.ant-modal-root')?.querySelector('.ant-modal-mask'),
          dialog,
        ]
          .map((e) => (e ? getComputedStyle(e).opacity : '-'))
          .join('/');
        painted('first');
        if (!a.full) return;
      }
      if (a.full && !state.full && holds(a.full)) {
        painted('full');
        if (state.first || holds(a.first)) return;
      }
    }
    if (performance.now() < end) requestAnimationFrame(look);
  });
  return true;
};

const clicked = (_b: unknown, full: boolean) => {
  const s = (window as any).__click as { down: number; first: number; full: number };
  return s.first > 0 && (!full || s.full > 0) ? s : false;
};

/**
 * The open overlay `root` (the dialog's root, the menu) hidden and shown again with no script,
 * its layout kept (visibility): the web view's own painting of a frame with it over the page
 * (median of 5, ms). `transparent`: the elements at or below `root` drawn fully transparent
 * meanwhile, as the open animations begin (the frame a click is judged by).
 */
const repaint = async (_b: unknown, { root, transparent }: { root: string; transparent: string[] }) => {
  const frame = () =>
    new Promise<number>((r) => {
      const from = performance.now();
      requestAnimationFrame(() => setTimeout(() => r(performance.now() - from), 0));
    });
  const overlay = document.querySelector<HTMLElement>(root);
  if (!overlay?.getClientRects().length) throw new Error(`${root} is not open`);
  const clear = transparent.map((q) =>
    overlay.matches(q) ? overlay : overlay.querySelector<HTMLElement>(q),
  );
  if (clear.includes(null)) throw new Error(`not all of ${transparent.join(', ')} are in ${root}`);
  for (const e of clear) e!.style.opacity = '0';
  const times: number[] = [];
  for (let n = 0; n < 5; n++) {
    overlay.style.visibility = 'hidden';
    await frame();
    await frame();
    overlay.style.visibility = '';
    times.push(await frame());
  }
  for (const e of clear) e!.style.opacity = '';
  return times.sort((a, b) => a - b)[2];
};

/** Answers once no frame has changed the document for 500 ms: rows done moving and fading. */
const settled = async () => {
  let last = performance.now();
  const seen = new MutationObserver(() => (last = performance.now()));
  seen.observe(document.documentElement, { childList: true, subtree: true, attributes: true });
  while (performance.now() - last < 500) await new Promise((r) => requestAnimationFrame(r));
  seen.disconnect();
  return true;
};

/** The longest of 50 turns of a zero-delay timer followed by a frame: the floor of any painted change. */
const tick = async () => {
  const turns: number[] = [];
  for (let n = 0; n < 50; n++) {
    const from = performance.now();
    await new Promise((r) => setTimeout(r, 0));
    await new Promise((r) => requestAnimationFrame(r));
    await new Promise((r) => setTimeout(r, 0));
    turns.push(performance.now() - from);
  }
  return turns.sort((a, b) => a - b)[Math.floor(turns.length / 2)];
};

it('clicks in the real shell, two lists of 5 000 items', async () => {
  service = await startService({ port: servicePort, dataset: twoLists });
  const samples = new Map<string, number[]>();
  const add = (name: string, ms: number) => samples.set(name, [...(samples.get(name) ?? []), ms]);
  const floors: number[] = [];
  for (let n = 0; n < RUNS; n++) {
    const shell = new PageShellRun(newProfile(`bench-clicks-${n}`));
    runs.push(shell);
    await shell.openSignedIn(TEST_TOKEN, LISTS[0]);
    await shell.shown();
    // Both lists loaded: each opened once with every item listed.
    for (const db of [LISTS[1], LISTS[0]]) {
      await shell.run((_b, d) => ((location.hash = `#/connected/${d}`), true), db);
      await shell.until(
        `every item of ${db} listed`,
        (_b, d) =>
          !!document.querySelector(`.item-row[data-item-id^="${d.db}-"]`) &&
          Number(document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount ?? 0) >=
            d.n,
        { db, n: ITEMS },
        180_000,
      );
    }
    await shell.until('every item listed', allItemsListed, ITEMS, 60_000);
    await shell.run(settled, undefined, 60_000);
    floors.push(await shell.run(tick, undefined, 60_000));

    const press = async (what: string, at: { x: number; y: number }, first: Watch, full?: Watch) => {
      await shell.run(arm, { first, full });
      shell.click(at.x, at.y);
      const s = await shell.until(what, clicked, !!full, 60_000).catch(async (e) => {
        const seen = await shell.run(
          (_b, id) => ({
            click: (window as any).__click,
            row: document.querySelector(`.item-row[data-item-id="${id}"]`)?.outerHTML.slice(0, 300),
          }),
          (first as { id?: string }).id ?? '',
        );
        throw new Error(`${e}: ${JSON.stringify(seen)}`);
      });
      add(what, s.first - s.down);
      if (process.env.BENCH_TRACE) {
        const t = s as unknown as {
          down: number;
          click: number;
          clickEnd: number;
          frames: number[];
          styles: number;
          styleText: number;
          turns: number[];
          opacity: string;
        };
        const at = (v: number) => (v ? (v - t.down).toFixed(0) : '-');
        console.log(
          `${what}: click ${at(t.click)}-${at(t.clickEnd)}, first ${at(s.first)}, full ${full ? at(s.full) : '-'}, frames ${t.frames.map((f) => (f < 0 ? `(${at(-f)})` : at(f))).join(' ')}, turns ${t.turns.map(at).join(' ')}, styles ${t.styles} (${t.styleText} chars), opacity of the menu/mask/dialog ${t.opacity}`,
        );
      }
      if (full) add(`${what}, full`, s.full - s.down);
      await shell.run(settled, undefined, 60_000);
    };
    // The side bar: the other list, then back.
    for (const i of [1, 0]) {
      const at = await shell.run(target, { kind: 'side bar', title: TITLES[i] });
      await press(
        'side bar',
        at,
        { kind: 'side bar', title: TITLES[i] },
        { kind: 'list', db: LISTS[i], title: TITLES[i] },
      );
    }
    // Two items, one after the other.
    for (let k = 0; k < 2; k++) {
      const item = await shell.run(target, { kind: 'item', title: LISTS[0] });
      await press(
        'item',
        item,
        { kind: 'item', id: item.id!, title: item.title ?? '' },
        { kind: 'detail', title: item.title ?? '' },
      );
    }
    // The list menu, then its entry "View settings".
    await press('menu', await shell.run(target, { kind: 'menu' }), { kind: 'menu' });
    const menu = { root: '.list-menu', transparent: ['.list-menu'] };
    add('menu repaint', await shell.run(repaint, { ...menu, transparent: [] }, 60_000));
    add('menu repaint, first frame', await shell.run(repaint, menu, 60_000));
    await press(
      'view settings',
      await shell.run(target, { kind: 'view settings' }),
      { kind: 'view settings' },
      { kind: 'settings form' },
    );
    const dialog = { root: '.dialog-layer .ant-modal-root', transparent: ['.ant-modal-mask', '.ant-modal'] };
    add('dialog repaint', await shell.run(repaint, { ...dialog, transparent: [] }, 60_000));
    add('dialog repaint, first frame', await shell.run(repaint, dialog, 60_000));
    console.log(
      `run ${n + 1}: ${[...samples].map(([k, v]) => `${k} ${v.map((x) => x.toFixed(0)).join('/')} ms`).join(', ')}; tick ${floors[n].toFixed(0)} ms`,
    );
    await shell.quit();
  }
  const tickFloor = median(floors);
  const name = (what: string) => `click in the real shell, ${ITEMS} items: ${what} (median)`;
  const against = 'a zero-delay timer turn and a frame in the same page';
  const ms = (key: string, what: string, aim: { max: number } | null) =>
    figure({
      name: name(what),
      unit: 'ms',
      value: median(samples.get(key)!),
      baseline: tickFloor,
      against,
      aim,
    });
  ms('side bar', 'side-bar entry of a loaded list to its entry highlighted', { max: 100 });
  ms('side bar, full', "side-bar entry of a loaded list to the list's rows painted", null);
  ms('item', 'item to its row marked or its detail shown', { max: 100 });
  ms('item, full', "item to its detail's form painted", null);
  ms('menu', 'list menu button to the menu shown', { max: 100 });
  ms('view settings', 'menu entry "View settings" to the dialog shown', { max: 100 });
  ms('view settings, full', 'menu entry "View settings" to its form painted', null);
  const menuFloor = 'the open list menu hidden and shown again with no script (a frame painted)';
  const dialogFloor = 'the open view settings hidden and shown again with no script (a frame painted)';
  ms('menu repaint', menuFloor, null);
  ms('dialog repaint', dialogFloor, null);
  // The frame a click is judged by is the first with the overlay in place, where its open
  // animation begins fully transparent: the floor is that frame painted with no script. Where
  // it takes longer than the aim, the click is judged against it in the same run.
  const beside = (key: string, what: string, floorKey: string, overlay: string) => {
    const baseline = median(samples.get(floorKey)!);
    figure({
      name: name(`${what}, beside ${overlay} shown again with no script, fully transparent as it opens`),
      unit: 'ms',
      value: median(samples.get(key)!),
      baseline,
      against: `${overlay} hidden and shown again, fully transparent, with no script (a frame painted)`,
      aim: baseline > 100 ? { ratio: 1.15 } : null,
    });
  };
  beside('menu', 'list menu button to the menu shown', 'menu repaint, first frame', 'the open list menu');
  beside(
    'view settings',
    'menu entry "View settings" to the dialog shown',
    'dialog repaint, first frame',
    'the open view settings',
  );
}, 1_800_000);
