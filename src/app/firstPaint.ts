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

type Outcome = { theme: WindowTheme | null } | { error: unknown };

/** How long the reveal waits for the window's theme before showing the window anyway. */
const THEME_ANSWER_TIMEOUT_MS = 1_000;

// Whether the reveal has begun on this page load, and the window's theme asked before the first
// render with when it was asked; a store, so that the store registry's reset lets a next load
// reveal again.
const revealState = registerStore(
  createStore<{
    started: boolean;
    earlyTheme?: Promise<WindowTheme | null>;
    askedAt?: number;
    /** The early question's outcome, once it came. */
    earlyOutcome?: Outcome;
  }>(() => ({ started: false })),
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
  earlyTheme.then(
    (theme) =>
      revealState.getState().earlyTheme === earlyTheme && revealState.setState({ earlyOutcome: { theme } }),
    (error) =>
      revealState.getState().earlyTheme === earlyTheme && revealState.setState({ earlyOutcome: { error } }),
  );
  revealState.setState({ earlyTheme, askedAt: performance.now() });
}

/** Settles once `answer` has, or after `ms`. */
function answeredWithin(answer: Promise<unknown>, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    answer.then(noop, noop).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

/**
 * Settles once the theme asked early is answered or refused, or once the reveal would stop
 * waiting for it; at once when none was asked. The boot draws the first screen after it: the
 * answer then waits for no drawing, and the reveal starts as the first screen mounts.
 */
export function earlyThemeSettled(): Promise<void> {
  const { earlyTheme, askedAt = 0 } = revealState.getState();
  if (!earlyTheme) return Promise.resolve();
  return answeredWithin(earlyTheme, askedAt + THEME_ANSWER_TIMEOUT_MS - performance.now());
}

/**
 * The early question's answer, once, with how long the reveal still waits for it; later runs of
 * the scheme effect ask again.
 */
function windowTheme(): { answer: Promise<WindowTheme | null>; waitMs: number; came?: Outcome } {
  const { earlyTheme, askedAt = 0, earlyOutcome } = revealState.getState();
  if (!earlyTheme) return { answer: appWindow.theme(), waitMs: THEME_ANSWER_TIMEOUT_MS };
  revealState.setState({ earlyTheme: undefined, earlyOutcome: undefined });
  return {
    answer: earlyTheme,
    waitMs: askedAt + THEME_ANSWER_TIMEOUT_MS - performance.now(),
    came: earlyOutcome,
  };
}
let endFirstScreen!: () => void;
let windowShown!: () => void;

/** Settles once the reveal has asked the shell to show the window, once per page load. */
export const shownAsked = new Promise<void>((resolve) => (windowShown = resolve));

/** Settles on the frame that ends the first screen, once per page load. */
export const firstScreenEnded = new Promise<void>((resolve) => (endFirstScreen = resolve));

/** Restores the window state, shows the window and ends the first screen; once per page load. */
async function reveal(): Promise<void> {
  if (revealState.getState().started) return;
  revealState.setState({ started: true });
  performance.mark('reveal: theme known');
  await sleep(50);
  void restoreWindowState(currentWindowLabel(), StateFlags.ALL);
  performance.mark('reveal: restore asked');
  await sleep(50);
  void showMainWindow();
  performance.mark('reveal: shown');
  windowShown();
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
    const { answer, waitMs, came } = windowTheme();
    const take = (outcome: Outcome) => {
      if ('error' in outcome) console.error('window theme unavailable', outcome.error);
      else if (active) setScheme('auto', outcome.theme || undefined);
    };
    if (came) {
      // Answered before the first screen was drawn: the reveal starts with its mount.
      take(came);
      void reveal();
    } else {
      answer.then(
        (theme) => take({ theme }),
        (error) => take({ error }),
      );
      // A question that fails or hangs must not keep the window hidden.
      void answeredWithin(answer, waitMs).then(reveal);
    }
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
