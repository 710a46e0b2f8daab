// The libraries the page's first screen cannot go without, set up and drawn as the page's entry
// does it, with none of the page's own code: bench/code-size.sh builds it as the entry chunk's
// floor. The error SDK starts at once with the same options, the router draws a layout with the
// sign-in screen's UI-library parts (app frame, theme, button, text, toast, confirmation), the
// styles come from the CSS-in-JS library and the state from persisted stores. It takes the page's
// UI-library theme, to which the styles the build renders into the entry document are keyed.
import * as Sentry from '@sentry/browser';
import { StrictMode, useEffect, useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { createHashRouter, Outlet, RouterProvider, useMatch, useNavigate } from 'react-router-dom';
import { App, Button, ConfigProvider, Modal, message, Typography } from 'antd';
import styled, { createGlobalStyle } from 'styled-components';
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { useShallow } from 'zustand/react/shallow';
import { createStore } from 'zustand/vanilla';
import { buildUiTheme } from '../src/ui/theme';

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

const flags = createStore<{ shown: boolean }>(() => ({ shown: false }));
const layout = create<{ width: number; dark: boolean }>()(
  persist(() => ({ width: 220, dark: false as boolean }), {
    name: 'layout',
    storage: createJSONStorage(() => localStorage),
  }),
);

const Global = createGlobalStyle`html.first-screen * { transition: none !important; }`;
const Frame = styled.div`
  position: absolute;
  inset: 0;
`;

function Screen() {
  const navigate = useNavigate();
  const onList = useMatch('/list/:id');
  const width = layout((s) => s.width);
  const shown = useSyncExternalStore(flags.subscribe, () => flags.getState().shown);
  const { modal } = App.useApp();
  useEffect(() => {
    flags.setState({ shown: true });
    reveal();
  }, []);
  return (
    <Frame style={{ left: onList ? width : 0 }}>
      <Typography.Text>{shown ? 'Sign in' : ''}</Typography.Text>
      <Button onClick={() => void message.warning('x')}>Sign in</Button>
      <Button onClick={() => (modal ?? Modal).confirm({ title: 'x', onOk: () => navigate('/') })}>x</Button>
      <Outlet />
    </Frame>
  );
}

function Layout() {
  const { dark } = layout(useShallow((s) => ({ dark: s.dark })));
  return (
    <ConfigProvider theme={buildUiTheme(dark)}>
      <Global />
      <App>
        <Screen />
      </App>
    </ConfigProvider>
  );
}

/** The page's reveal in the shell: the window's theme, 50 ms, restore, 50 ms, show, then the frame after. */
function reveal(): void {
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

const router = createHashRouter([
  { path: '/', element: <Layout />, children: [{ index: true, element: null }] },
]);
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>,
);
