// What both first-screen floors (bench/first-screen-libraries.tsx, bench/signed-in-libraries.tsx)
// set up as the page's entry does, with none of the page's own code: the error SDK at once with
// the page's options, a persisted store, the page's reveal in the shell, and the root drawn under
// the router in the UI library's theme and app frame.
import * as Sentry from '@sentry/browser';
import { createElement, StrictMode, useEffect, useLayoutEffect, type ComponentType } from 'react';
import { createRoot } from 'react-dom/client';
import { createHashRouter, RouterProvider } from 'react-router-dom';
import { App, ConfigProvider } from 'antd';
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { useShallow } from 'zustand/react/shallow';
import { buildUiTheme } from '../src/ui/theme';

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
      performance.mark('reveal: theme known');
      await wait(50);
      void bridge.invoke('plugin:window-state|restore_state', { label: 'main', flags: 63 });
      performance.mark('reveal: restore asked');
      await wait(50);
      void bridge.invoke('show_main_window');
      performance.mark('reveal: shown');
      requestAnimationFrame(() => document.documentElement.classList.remove('first-screen'));
    });
}

/** Draws `Screen` as the page draws its layout: under the router, in the theme and the app frame. */
export function renderFloor(Screen: ComponentType, Global: ComponentType): void {
  function Layout() {
    useLayoutEffect(() => void performance.mark('boot: root layout committed'), []);
    useEffect(() => void performance.mark('boot: root layout mounted'), []);
    const { dark } = layout(useShallow((s) => ({ dark: s.dark })));
    return createElement(
      ConfigProvider,
      { theme: buildUiTheme(dark) },
      createElement(Global),
      createElement(App, null, createElement(Screen)),
    );
  }
  const router = createHashRouter([
    { path: '/', element: createElement(Layout), children: [{ index: true, element: null }] },
  ]);
  performance.mark('boot: render');
  createRoot(document.getElementById('root')!).render(
    createElement(StrictMode, null, createElement(RouterProvider, { router })),
  );
}
