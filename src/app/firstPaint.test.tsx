// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installStandIn, type StandInControl } from '../../tests/support/installStandIn';
import { themeStore } from '../foundation/stores/themeStore';
import { askWindowThemeEarly, earlyThemeSettled, useFirstPaint } from './firstPaint';

let shell: StandInControl;
beforeAll(() => {
  shell = installStandIn();
});

function Probe() {
  useFirstPaint();
  return null;
}

const html = document.documentElement;
const revealCalls = () =>
  shell.calls
    .filter(
      (c) =>
        c.cmd === 'plugin:window-state|restore_state' ||
        c.cmd === 'show_main_window' ||
        c.cmd === 'plugin:window|theme',
    )
    .map((c) => [c.cmd, Math.round(c.at - t0)]);
let t0 = 0;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: [
      'setTimeout',
      'clearTimeout',
      'setInterval',
      'clearInterval',
      'requestAnimationFrame',
      'performance',
    ],
  });
  shell.calls.length = 0;
  shell.state.window.theme = 'light';
  html.className = 'first-screen';
  t0 = performance.now();
});
afterEach(() => {
  shell.setOverride('plugin:window|theme', null);
  vi.useRealTimers();
});

async function mount(strict = false) {
  const view = render(
    strict ? (
      <StrictMode>
        <Probe />
      </StrictMode>
    ) : (
      <Probe />
    ),
  );
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  return view;
}

describe('useFirstPaint', () => {
  it('with a saved scheme: no theme question, restore at 50 ms, show at 100 ms, then the first screen ends', async () => {
    themeStore.setState({ scheme: 'dark' });
    await mount();
    expect(html.classList.contains('theme--dark')).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(49));
    expect(revealCalls()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(shell.calls.at(-1)).toMatchObject({
      cmd: 'plugin:window-state|restore_state',
      args: { label: 'main', flags: 63 },
    });
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(revealCalls()).toEqual([
      ['plugin:window-state|restore_state', 50],
      ['show_main_window', 100],
    ]);
    expect(html.classList.contains('first-screen')).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(html.classList.contains('first-screen')).toBe(false);
  });

  it('under "auto" asks the window theme first and follows its changes; reveals once under strict mode', async () => {
    shell.state.window.theme = 'dark';
    const view = await mount(true);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(themeStore.getState()).toMatchObject({ scheme: 'auto', theme: 'dark' });
    expect(html.classList.contains('theme--dark')).toBe(true);
    const calls = revealCalls();
    expect(calls.filter((c) => c[0] === 'show_main_window')).toHaveLength(1);
    expect(calls.filter((c) => c[0] === 'plugin:window-state|restore_state')).toHaveLength(1);
    expect(calls.findIndex((c) => c[0] === 'plugin:window|theme')).toBeLessThan(
      calls.findIndex((c) => c[0] === 'plugin:window-state|restore_state'),
    );

    act(() => shell.emitWindow('theme-changed', 'light'));
    expect(html.classList.contains('theme--light')).toBe(true);
    expect(html.classList.contains('theme--dark')).toBe(false);

    // A later change of the scheme does not reveal again.
    act(() => themeStore.getState().setScheme('dark'));
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(revealCalls().filter((c) => c[0] === 'show_main_window')).toHaveLength(1);
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(shell.listenerCount('window://theme-changed')).toBe(0);
  });

  // Strict mode runs the scheme effect twice: its second run asks again, as it would without
  // the early question; the first takes the early answer.
  const [theme, restore, show] = [
    'plugin:window|theme',
    'plugin:window-state|restore_state',
    'show_main_window',
  ];
  it.each([
    ['auto', [theme, theme, restore, show], 'dark'],
    ['light', [restore, show], 'light'],
  ] as const)(
    'with the theme asked early under "%s": the reveal takes that one answer',
    async (scheme, order, shown) => {
      shell.state.window.theme = 'dark';
      themeStore.setState({ scheme });
      askWindowThemeEarly();
      askWindowThemeEarly();
      expect(revealCalls().map((c) => c[0])).toEqual(scheme === 'auto' ? [theme] : []);
      await mount(true);
      await act(() => vi.advanceTimersByTimeAsync(200));
      expect(themeStore.getState().theme).toBe(shown);
      expect(revealCalls().map((c) => c[0])).toEqual(order);
      expect(html.classList.contains('first-screen')).toBe(false);
    },
  );

  // The boot draws once the early question settled: answered, the reveal starts with the mount;
  // never answered, the window shows 1 s after the question however late the mount came.
  it.each([
    ['answered', null, 300, 400],
    ['never answered', { hang: true }, 1_000, 1_100],
  ])(
    'with the theme asked early and %s before the first screen is drawn',
    async (_n, override, mountAt, showAt) => {
      shell.state.window.theme = 'dark';
      if (override) shell.setOverride('plugin:window|theme', override);
      themeStore.setState({ scheme: 'auto' });
      askWindowThemeEarly();
      let settled = false;
      void earlyThemeSettled().then(() => (settled = true));
      await act(() => vi.advanceTimersByTimeAsync(mountAt - 1));
      expect(settled).toBe(!override);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(settled).toBe(true);
      render(<Probe />);
      await act(() => vi.advanceTimersByTimeAsync(200));
      expect(themeStore.getState().theme).toBe(override ? 'light' : 'dark');
      expect(revealCalls().filter((c) => c[0] !== 'plugin:window|theme')).toEqual([
        ['plugin:window-state|restore_state', showAt - 50],
        ['show_main_window', showAt],
      ]);
    },
  );

  it.each([
    ['refused', { error: 'Command plugin:window|theme not allowed by ACL' }, 100],
    ['never answered', { hang: true }, 1_100],
  ])('reveals the window when the theme question is %s', async (_name, override, showAt) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.setOverride('plugin:window|theme', override);
    await mount();
    await act(() => vi.advanceTimersByTimeAsync(1_200));
    const show = revealCalls().find((c) => c[0] === 'show_main_window');
    expect(show?.[1]).toBe(showAt);
    expect(themeStore.getState().theme).toBe('light');
    expect(html.classList.contains('first-screen')).toBe(false);
  });
});
