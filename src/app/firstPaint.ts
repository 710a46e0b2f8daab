import { useEffect } from 'react';
import { createStore } from 'zustand/vanilla';
import { currentWindowLabel, listenerCleanup } from '../foundation/bridge';
import {
  appWindow,
  restoreWindowState,
  showMainWindow,
  StateFlags,
  type WindowTheme,
} from '../foundation/shell';
import { sleep } from '../foundation/sleep';
import { themeStore } from '../foundation/stores/themeStore';
import { registerStore } from '../foundation/testing';

/** How long the reveal waits for the window's theme before showing the window anyway. */
const THEME_ANSWER_TIMEOUT_MS = 1_000;

// Whether the reveal has begun on this page load, and the window's theme asked before the first
// render; a store, so that the store registry's reset lets a next load reveal again.
const revealState = registerStore(
  createStore<{ started: boolean; earlyTheme?: Promise<WindowTheme | null> }>(() => ({ started: false })),
);

/**
 * Asks the window's theme while the first screen is still being built, when the saved scheme
 * follows the window: the reveal then waits for an answer already on its way.
 */
export function askWindowThemeEarly(): void {
  const state = revealState.getState();
  if (state.started || state.earlyTheme || themeStore.getState().scheme !== 'auto') return;
  const earlyTheme = appWindow.theme();
  // Taken by the first paint, which reports a failure.
  earlyTheme.catch(noop);
  revealState.setState({ earlyTheme });
}

/** The early question's answer, once; later runs of the scheme effect ask again. */
function windowTheme(): Promise<WindowTheme | null> {
  const { earlyTheme } = revealState.getState();
  if (!earlyTheme) return appWindow.theme();
  revealState.setState({ earlyTheme: undefined });
  return earlyTheme;
}
let endFirstScreen!: () => void;

/** Settles on the frame that ends the first screen, once per page load. */
export const firstScreenEnded = new Promise<void>((resolve) => (endFirstScreen = resolve));

/** Restores the window state, shows the window and ends the first screen; once per page load. */
async function reveal(): Promise<void> {
  if (revealState.getState().started) return;
  revealState.setState({ started: true });
  performance.mark('reveal: theme known');
  await sleep(50);
  void restoreWindowState(currentWindowLabel(), StateFlags.ALL);
  await sleep(50);
  void showMainWindow();
  performance.mark('reveal: shown');
  requestAnimationFrame(() => {
    document.documentElement.classList.remove('first-screen');
    endFirstScreen();
    performance.mark('reveal: first screen ended');
  });
}

/** Follows the colour scheme and reveals the window once it is known. */
export function useFirstPaint(): void {
  const scheme = themeStore((s) => s.scheme);
  const theme = themeStore((s) => s.theme);
  const setScheme = themeStore((s) => s.setScheme);

  useEffect(() => {
    if (scheme !== 'auto') {
      setScheme(scheme);
      void reveal();
      return;
    }
    let active = true;
    const answer = windowTheme();
    answer.then(
      (t: WindowTheme | null) => {
        if (active) setScheme('auto', t || undefined);
      },
      (e) => console.error('window theme unavailable', e),
    );
    // A question that fails or hangs must not keep the window hidden.
    void Promise.race([answer.then(noop, noop), sleep(THEME_ANSWER_TIMEOUT_MS)]).then(reveal);
    const stopFollowing = listenerCleanup(
      appWindow.onThemeChanged((t) => setScheme('auto', t)),
      (e) => console.error('cannot follow the window theme', e),
    );
    return () => {
      active = false;
      stopFollowing();
    };
  }, [scheme, setScheme]);

  useEffect(() => {
    const cls = document.documentElement.classList;
    cls.remove('theme--light', 'theme--dark');
    cls.add(`theme--${theme}`);
  }, [theme]);
}

function noop(): void {}
