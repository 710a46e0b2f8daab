import { describe, expect, it } from 'vitest';
import type { MomentCheck } from '../foundation/appStateStore';
import { type Action, ActionTargetType, ActionType, SyncStatus } from '../sync/types';
import {
  enterAdds,
  fadeOpacity,
  momentCounter,
  pathAfterDisconnect,
  DEFAULT_HEIGHTS,
  anchorRow,
  drawnBand,
  estimatedHeights,
  inBand,
  learntDrawCost,
  measuredDrawCost,
  FIRST_MOUNTS,
  mountBudget,
  rowKey,
  rowBuffers,
  rowPositions,
  rowsToMount,
  rowSlots,
  syncStatusText,
} from './listPageModel';

describe('fadeOpacity', () => {
  it.each([
    [0, 0],
    [20, 0],
    [30, 0.25],
    [40, 0.5],
    [60, 1],
    [500, 1],
    [-10, 0],
  ])('at %i px is %d', (scrollTop, opacity) => {
    expect(fadeOpacity(scrollTop)).toBe(opacity);
  });
});

describe('row placement', () => {
  it('stacks rows by their measured heights, or the estimate where unmeasured; a leaving row takes no room', () => {
    const kinds = ['title', 'item', 'item', 'item', 'subtitle', 'item'] as const;
    const heights = [70, undefined, 60, 0, undefined, 40];
    const leaving = [false, false, true, false, false, false];
    expect(rowPositions(kinds, heights, leaving, { ...DEFAULT_HEIGHTS, item: 54, subtitle: 60 })).toEqual({
      ys: [0, 70, 124, 124, 124, 184],
      hs: [70, 54, 60, 0, 60, 40],
      total: 224,
    });
  });

  it('places the same into kept room as into new lists, and the room grows only for a longer list', () => {
    const kinds = ['title', 'item', 'item', 'placeholder'] as const;
    const heights = [70, 54, undefined, 56];
    const leaving = [false, true, false, false];
    const estimates = estimatedHeights(kinds, heights);
    const fresh = rowPositions(kinds, heights, leaving, estimates);
    // Room left with the values of a longer list placed before.
    const room = rowBuffers(undefined, 100);
    room.ys.fill(999);
    room.hs.fill(999);
    expect(rowBuffers(room, kinds.length)).toBe(room);
    const kept = rowPositions(kinds, (i) => heights[i], leaving, estimates, room);
    expect(Array.from(kept.ys).slice(0, kinds.length)).toEqual(fresh.ys);
    expect(Array.from(kept.hs).slice(0, kinds.length)).toEqual(fresh.hs);
    expect(kept.total).toBe(fresh.total);
    expect(rowBuffers(room, 101).ys.length).toBeGreaterThanOrEqual(101);
  });

  it('estimates each kind by the mean of its measured rows, else by its default', () => {
    expect(estimatedHeights(['item', 'item', 'item', 'title'], [54, 101, undefined, 70])).toEqual({
      ...DEFAULT_HEIGHTS,
      item: 78,
      title: 70,
    });
    expect(estimatedHeights([], [])).toEqual(DEFAULT_HEIGHTS);
  });

  it.each([
    // scroll position, viewport → band; the band moves by half screens and reaches a screen past both edges
    [0, 800, { from: -800, to: 2000 }],
    [399, 800, { from: -800, to: 2000 }],
    [400, 800, { from: -400, to: 2400 }],
    [10_000, 800, { from: 9200, to: 12_000 }],
  ])('at %i px with a %i px viewport the drawn band is %o', (top, viewport, band) => {
    expect(drawnBand(top, viewport)).toEqual(band);
    expect(band.from).toBeLessThanOrEqual(top - viewport);
    expect(band.to).toBeGreaterThanOrEqual(top + 2 * viewport);
  });

  it('draws a row that overlaps the band, and none that only touches it', () => {
    const band = { from: 100, to: 500 };
    expect([
      inBand(band, 46, 54),
      inBand(band, 47, 54),
      inBand(band, 499, 54),
      inBand(band, 500, 54),
    ]).toEqual([false, true, true, false]);
  });

  it('holds the first staying row under the top edge, and nothing at the top', () => {
    const rows = [
      { y: 0, h: 70 },
      { y: 70, h: 54, leaving: true },
      { y: 70, h: 54 },
      { y: 124, h: 54 },
    ];
    expect([
      anchorRow(rows, 0),
      anchorRow(rows, 69),
      anchorRow(rows, 70),
      anchorRow(rows, 124),
      anchorRow(rows, 500),
    ]).toEqual([-1, 0, 2, 3, -1]);
  });
});

describe('rowsToMount', () => {
  // Ten rows of 50 px; the viewport shows rows 4 and 5.
  const rows = Array.from({ length: 10 }, (_, i) => ({ key: `r${i}`, y: i * 50, h: 50 }));
  const view = { top: 200, height: 100 };
  const mount = (mounted: string[], budget: number) => {
    const { keys, pending } = rowsToMount(rows, view, new Set(mounted), budget);
    return { keys: [...keys].sort(), pending };
  };

  it.each<[string, string[], number, string[], number]>([
    ['nothing drawn: the rows in view first, then the nearest', [], 4, ['r3', 'r4', 'r5', 'r6'], 6],
    ['rows drawn stay, beside the budget', ['r0', 'r9'], 2, ['r0', 'r4', 'r5', 'r9'], 6],
    ['a budget beyond the band draws it all', ['r4'], 20, rows.map((r) => r.key).sort(), 0],
    ['no budget draws only what was drawn', ['r1'], 0, ['r1'], 9],
  ])('%s', (_, mounted, budget, keys, pending) => {
    expect(mount(mounted, budget)).toEqual({ keys, pending });
  });

  it.each<[string, number, number, string[], number]>([
    ['urgent rows in the viewport first, then others while the budget lasts', 3, 0, ['r3', 'r4', 'r5'], 7],
    ['urgent rows in the viewport take the budget before any other', 1, 0, ['r4'], 9],
    ['rows that grow in have a budget of their own', 1, 2, ['r4', 'r5'], 8],
    ['the urgent rows outside the viewport wait like others', 0, 5, ['r4', 'r5'], 8],
  ])('%s', (_, budget, enterBudget, keys, pending) => {
    const urgent = (key: string) => ['r4', 'r5', 'r8'].includes(key);
    const drawn = rowsToMount(rows, view, new Set(), budget, urgent, enterBudget);
    expect({ keys: [...drawn.keys].sort(), pending: drawn.pending }).toEqual({ keys, pending });
  });

  it('drops a drawn row that left the band', () => {
    expect([...rowsToMount(rows.slice(0, 3), view, new Set(['r0', 'r7']), 0).keys]).toEqual(['r0']);
  });
});

describe('rowSlots', () => {
  const slots = (last: [string, string][], drawn: string[]) => [...rowSlots(new Map(last), drawn, 'h')];

  it.each<[string, [string, string][], string[], [string, string][]]>([
    [
      'first drawing: new holders in order',
      [],
      ['a', 'b'],
      [
        ['a', 'h~0'],
        ['b', 'h~1'],
      ],
    ],
    [
      'rows that stay keep their holders; new ones take those given up',
      [
        ['a', 'h~0'],
        ['b', 'h~1'],
        ['c', 'h~2'],
      ],
      ['b', 'c', 'd', 'e'],
      [
        ['b', 'h~1'],
        ['c', 'h~2'],
        ['d', 'h~0'],
        ['e', 'h~3'],
      ],
    ],
    [
      'a screen scrolled: every holder handed on, none made',
      [
        ['a', 'h~0'],
        ['b', 'h~1'],
      ],
      ['c', 'd'],
      [
        ['c', 'h~0'],
        ['d', 'h~1'],
      ],
    ],
    [
      'fewer rows: the holders left over are dropped',
      [
        ['a', 'h~0'],
        ['b', 'h~1'],
      ],
      ['b'],
      [['b', 'h~1']],
    ],
    [
      'a new holder takes no name still in use',
      [['a', 'h~1']],
      ['a', 'b', 'c'],
      [
        ['a', 'h~1'],
        ['b', 'h~0'],
        ['c', 'h~2'],
      ],
    ],
  ])('%s', (_, last, drawn, expected) => {
    const got = slots(last, drawn);
    expect(got).toEqual(expected);
    expect(new Set(got.map(([, slot]) => slot)).size).toBe(got.length);
  });
});

describe('mountBudget', () => {
  it.each<[string, { fixed: number; perRow: number }, number]>([
    ['no row measured yet: a few', { fixed: 0, perRow: 0 }, FIRST_MOUNTS],
    ['cheap rows: the cap', { fixed: 3, perRow: 0.5 }, 8],
    ['as many as fit the budget', { fixed: 3, perRow: 2.5 }, 3],
    ['rows dearer than the budget: still one', { fixed: 3, perRow: 20 }, 1],
  ])('%s', (_, cost, rows) => {
    expect(mountBudget(cost, 8, 8)).toBe(rows);
  });

  it("learns the fixed cost from drawings without new rows and a row's cost from the rest", () => {
    let cost = { fixed: 0, perRow: 0 };
    cost = measuredDrawCost(cost, 4, 0);
    expect(cost).toEqual({ fixed: 4, perRow: 0 });
    cost = measuredDrawCost(cost, 24, 5);
    expect(cost).toEqual({ fixed: 4, perRow: 4 });
    // Later drawings move the means a quarter of the way.
    cost = measuredDrawCost(cost, 8, 0);
    expect(cost.fixed).toBe(5);
    cost = measuredDrawCost(cost, 5 + 4 * 8, 4);
    expect(cost.perRow).toBe(5);
    // A drawing cheaper than the fixed cost counts its rows as free.
    expect(measuredDrawCost({ fixed: 10, perRow: 4 }, 2, 2).perRow).toBe(3);
  });

  it("a list's first drawing, which brings its heading, teaches nothing: the first items still come several at a time", () => {
    const first = learntDrawCost({ fixed: 0, perRow: 0 }, 60, ['title', 'placeholder']);
    expect(first).toEqual({ fixed: 0, perRow: 0 });
    expect(mountBudget(first)).toBe(FIRST_MOUNTS);
    // Rows drawn later do teach their cost.
    expect(learntDrawCost({ fixed: 4, perRow: 0 }, 10, ['subtitle', 'item', 'item']).perRow).toBe(2);
  });

  it('learns what a change of the list costs apart, and counts new rows beyond it', () => {
    let cost = measuredDrawCost({ fixed: 4, perRow: 0 }, 30, 0, true);
    expect(cost).toEqual({ fixed: 4, listed: 30, perRow: 0 });
    cost = measuredDrawCost(cost, 50, 5, true);
    expect(cost.perRow).toBe(4);
    // Before a change alone has been measured, the fixed cost stands for it.
    expect(measuredDrawCost({ fixed: 4, perRow: 0 }, 24, 5, true).perRow).toBe(4);
  });
});

describe('rowKey', () => {
  it.each<[string, Parameters<typeof rowKey>[1], string]>([
    ['heading row', { type: 'title', extra: '3' }, 'b-title'],
    ['group heading by id, not text', { type: 'subtitle', id: 'done', text: 'Done' }, 'b-done'],
    ['item', { id: 'p1', data: { id: 'p1', properties: {} } }, 'b-p1'],
    ['placeholder', { id: 'placeholder0', type: 'placeholder' }, 'b-placeholder0'],
  ])('%s', (_name, row, key) => {
    expect(rowKey('b', row)).toBe(key);
  });
});

describe('momentCounter', () => {
  const ids = Array.from({ length: 10 }, (_, i) => `i${i}`);
  const moment = (checked: string[], excluded: string[]): MomentCheck => ({
    enabled: true,
    checked: new Set(checked),
    excluded: new Set(excluded),
  });
  it.each<[string, MomentCheck | undefined, string[], string]>([
    ['10 items, 2 ticked, 3 excluded', moment(['i0', 'i1'], ['i2', 'i3', 'i4']), ids, '2/7'],
    ['no moment check', undefined, ids, '0/10'],
    ['items gone from the list count no more', moment(['i0', 'gone'], ['i2', 'gone2']), ids, '1/9'],
    ['no items loaded', moment(['i0'], []), [], '0/0'],
  ])('%s', (_name, mc, list, text) => {
    expect(momentCounter(mc, list)).toBe(text);
  });
});

describe('syncStatusText', () => {
  const action = (status: SyncStatus): Action => ({
    id: `a${status}`,
    createTime: 0,
    targetId: 'p',
    targetType: ActionTargetType.NOTION_PAGE,
    type: ActionType.UPDATE,
    params: [],
    status,
  });
  const S = SyncStatus;
  it.each<[SyncStatus[], string | undefined]>([
    [[], undefined],
    [[S.SYNC_SUCCESS], undefined],
    [[S.QUEUED, S.SYNC_FAILED], 'Need sync(2)'],
    [[S.QUEUED, S.SYNCING, S.SYNC_ERROR], 'Syncing'],
    [[S.SYNC_ERROR], '1 sync error'],
    [[S.CONFLICTD, S.SYNC_ERROR, S.SYNC_ERROR], '1 sync confliced, 2 sync error'],
    [[S.CONFLICTD, S.CANCELED], '1 sync confliced'],
    [[S.QUEUED, S.SYNC_ERROR], 'Need sync(1)'],
  ])('%j reads %j', (statuses, text) => {
    expect(syncStatusText([...statuses.map(action), undefined])).toBe(text);
  });
});

describe('enterAdds', () => {
  it.each<[string, { code: string; isComposing?: boolean; keyCode?: number }, boolean]>([
    ['Enter', { code: 'Enter', keyCode: 13 }, true],
    ['the keypad Enter', { code: 'NumpadEnter', keyCode: 13 }, false],
    ['another key', { code: 'KeyA', keyCode: 65 }, false],
    [
      'Chromium: the Enter that confirms a composition',
      { code: 'Enter', isComposing: true, keyCode: 229 },
      false,
    ],
    [
      'WebKit: the Enter sent after the composition ended',
      { code: 'Enter', isComposing: false, keyCode: 229 },
      false,
    ],
  ])('%s', (_name, event, adds) => {
    expect(enterAdds(event)).toBe(adds);
  });

  it('adds with the next Enter after a composition was confirmed', () => {
    const keys = [
      { code: 'KeyN', isComposing: true, keyCode: 229 },
      { code: 'Enter', isComposing: true, keyCode: 229 },
      { code: 'Enter', isComposing: false, keyCode: 13 },
    ];
    expect(keys.map(enterAdds)).toEqual([false, false, true]);
  });
});

describe('pathAfterDisconnect', () => {
  it.each<[string, number, string[], string]>([
    ['the middle of three opens the third', 1, ['a', 'c'], '/connected/c'],
    ['the last of three opens the new last', 2, ['a', 'b'], '/connected/b'],
    ['the only list goes home', 0, [], '/'],
    ['a list not listed opens the last', -1, ['a', 'b'], '/connected/b'],
  ])('%s', (_name, index, remaining, path) => {
    expect(pathAfterDisconnect(index, remaining)).toBe(path);
  });
});
