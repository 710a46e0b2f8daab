// @vitest-environment jsdom
import { act, render, screen } from '@testing-library/react';
import { lazy, Suspense } from 'react';
import { describe, expect, it } from 'vitest';
import { type ModuleLoader, opensOnList, screenOf } from './screens';

it.each([
  ['#/connected/db-1', undefined, true],
  ['#/connected/db-1', 'db-2', true],
  ['', 'db-2', true],
  ['#/', 'db-2', true],
  ['#/', undefined, false],
  ['', undefined, false],
  ['#/settings', 'db-2', true],
  ['#/settings', undefined, false],
  ['#/connectedness', undefined, false],
])('the page at %j with the last list %j opens on a list: %s', (hash, last, onList) => {
  expect(opensOnList(hash, last)).toBe(onList);
});

/** A loader whose module arrives when the test says so. */
function heldLoader() {
  let arrive!: () => void;
  let loads = 0;
  let module: { Screen: () => JSX.Element } | undefined;
  const arrived = new Promise<void>((resolve) => (arrive = resolve));
  const load = Object.assign(
    () => {
      loads += 1;
      return arrived.then(() => (module = { Screen: () => <p>the screen</p> }));
    },
    { loaded: () => module },
  ) as ModuleLoader<{ Screen: () => JSX.Element }>;
  return { load, arrive, loads: () => loads };
}

const shown = (container: HTMLElement) => container.textContent;

describe('a lazy screen', () => {
  it('whose code is loaded renders in the same pass; one still loading shows the fallback until it comes', async () => {
    const early = heldLoader();
    early.arrive();
    await early.load();
    const Early = lazy(() => screenOf(early.load, (m) => m.Screen));
    const first = render(<Suspense fallback="waiting">{<Early />}</Suspense>);
    expect(shown(first.container)).toBe('the screen');
    first.unmount();

    const late = heldLoader();
    const Late = lazy(() => screenOf(late.load, (m) => m.Screen));
    const second = render(<Suspense fallback="waiting">{<Late />}</Suspense>);
    expect(shown(second.container)).toBe('waiting');
    await act(async () => late.arrive());
    await screen.findByText('the screen');
    expect(late.loads()).toBe(1);
  });
});
