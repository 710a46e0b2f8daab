// What both first-screen floors (bench/first-screen-libraries.tsx, bench/signed-in-libraries.tsx)
// set up as the page's entry does, with none of the page's own code: the error SDK at once with
// the page's options, a persisted store, and the page's reveal in the shell.
import * as Sentry from '@sentry/browser';
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

/** The error SDK, started as the page starts it. */
export function startErrorCapture(): void {
  Object.assign(window, {
    Sentry: { captureException: Sentry.captureException, setContext: Sentry.setContext },
  });
  Sentry.init({
    dsn: 'https://00000000000000000000000000000000@errors.invalid/0',
    autoSessionTracking: false,
    sendClientReports: false,
    beforeSend: () => null,
    beforeBreadcrumb: () => null,
  });
}

/** A persisted store read from local storage, as the page's layout store is. */
export const layout = create<{ width: number; dark: boolean }>()(
  persist(() => ({ width: 220, dark: false as boolean }), {
    name: 'layout',
    storage: createJSONStorage(() => localStorage),
  }),
);

/** The page's reveal in the shell: the window's theme, 50 ms, restore, 50 ms, show, then the frame after. */
export function reveal(): void {
  const bridge = (
    window as { __TOVEMARK_BRIDGE__?: { invoke: (cmd: string, args?: object) => Promise<unknown> } }
  ).__TOVEMARK_BRIDGE__;
  if (!bridge) return;
  const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  void bridge
    .invoke('plugin:window|theme', { label: 'main' })
    .then((answer) => layout.setState({ dark: answer === 'dark' }))
    .finally(async () => {
      await wait(50);
      void bridge.invoke('plugin:window-state|restore_state', { label: 'main', flags: 63 });
      await wait(50);
      void bridge.invoke('show_main_window');
      requestAnimationFrame(() => document.documentElement.classList.remove('first-screen'));
    });
}
