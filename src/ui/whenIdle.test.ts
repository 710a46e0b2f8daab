// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A page clock and frames the test draws itself, each `gap` ms after the last; zero-delay timers
// are faked and run after each frame.
let now = 0;
let frames = new Map<number, FrameRequestCallback>();
let nextFrame = 1;
function frame(gap = 16) {
  now += gap;
  const due = [...frames.values()];
  frames = new Map();
  for (const fn of due) fn(now);
  vi.advanceTimersByTime(0);
}
function framesFor(ms: number, gap = 16) {
  for (let t = 0; t < ms; t += gap) frame(gap);
}

beforeEach(() => {
  now = 0;
  frames = new Map();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => {
    frames.set(nextFrame, fn);
    return nextFrame++;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
  vi.resetModules();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const load = async () => await import('./whenIdle');

describe('work put off until the page is idle', () => {
  it('runs once six frames in a row came on time; a late frame starts the count again', async () => {
    const { whenIdle } = await load();
    const job = vi.fn();
    whenIdle(job);
    for (let n = 0; n < 5; n++) frame();
    frame(60); // a long task ran between these frames
    for (let n = 0; n < 5; n++) frame();
    expect(job).not.toHaveBeenCalled();
    frame();
    expect(job).toHaveBeenCalledTimes(1);
    expect(frames.size).toBe(0);
  });

  it.each([
    [
      'a scroll of an element in the page',
      () => document.getElementById('list')!.dispatchEvent(new Event('scroll')),
    ],
    ['a wheel turn', () => document.body.dispatchEvent(new WheelEvent('wheel', { bubbles: true }))],
    ['a press', () => document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))],
    ['a click', () => document.body.click()],
    ['a key', () => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true }))],
  ])('waits while the user acts and a while after: %s', async (_what, act) => {
    document.body.innerHTML = '<div id="list"></div>';
    const { whenIdle, INPUT_QUIET_MS } = await load();
    const job = vi.fn();
    whenIdle(job);
    // Frames on time all along, the user acting every few of them.
    for (let n = 0; n < 4; n++) {
      framesFor(64);
      act();
    }
    framesFor(INPUT_QUIET_MS);
    expect(job).not.toHaveBeenCalled();
    framesFor(6 * 16);
    expect(job).toHaveBeenCalledTimes(1);
  });

  it('runs one piece of work per idle turn, in the order asked; a cancelled one never runs', async () => {
    const { whenIdle } = await load();
    const ran: string[] = [];
    whenIdle(() => ran.push('a'));
    const cancelB = whenIdle(() => ran.push('b'));
    whenIdle(() => ran.push('c'));
    whenIdle(() => ran.push('d'));
    cancelB();
    for (let n = 0; n < 6; n++) frame();
    expect(ran).toEqual(['a']);
    // The next follows after two frames on time, the page still idle.
    frame();
    expect(ran).toEqual(['a']);
    frame();
    expect(ran).toEqual(['a', 'c']);
    // A late frame ends the idle stretch: the next waits for a new one.
    frame(60);
    for (let n = 0; n < 5; n++) frame();
    expect(ran).toEqual(['a', 'c']);
    frame();
    expect(ran).toEqual(['a', 'c', 'd']);
    // Nothing waits: no frame is asked for any more, and new work starts a fresh count.
    expect(frames.size).toBe(0);
    const late = vi.fn();
    const cancel = whenIdle(late);
    cancel();
    framesFor(200);
    expect(late).not.toHaveBeenCalled();
    expect(frames.size).toBe(0);
  });

  it('goes on with the next piece when one throws', async () => {
    const { whenIdle } = await load();
    const next = vi.fn();
    whenIdle(() => {
      throw new Error('broken');
    });
    whenIdle(next);
    expect(() => {
      for (let n = 0; n < 6; n++) frame();
    }).toThrow('broken');
    for (let n = 0; n < 2; n++) frame();
    expect(next).toHaveBeenCalledTimes(1);
  });
});
