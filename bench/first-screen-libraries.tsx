// The libraries the page's first screen cannot go without, set up and drawn as the page's entry
// does it, with none of the page's own code: bench/code-size.sh builds it as the entry chunk's
// floor. The error SDK starts at once with the same options, the router draws a layout with the
// sign-in screen's UI-library parts (app frame, theme, button, text, toast, confirmation), the
// styles come from the CSS-in-JS library and the state from persisted stores.
import * as Sentry from '@sentry/browser';
import { StrictMode, useEffect, useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { createHashRouter, Outlet, RouterProvider, useMatch, useNavigate } from 'react-router-dom';
import { App, Button, ConfigProvider, Modal, message, theme, Typography } from 'antd';
import styled, { createGlobalStyle } from 'styled-components';
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { useShallow } from 'zustand/react/shallow';
import { createStore } from 'zustand/vanilla';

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

function Layout() {
  const navigate = useNavigate();
  const onList = useMatch('/list/:id');
  const { width, dark } = layout(useShallow((s) => ({ width: s.width, dark: s.dark })));
  const shown = useSyncExternalStore(flags.subscribe, () => flags.getState().shown);
  const { modal } = App.useApp();
  useEffect(() => flags.setState({ shown: true }), []);
  return (
    <ConfigProvider theme={{ algorithm: dark ? theme.darkAlgorithm : theme.defaultAlgorithm }}>
      <Frame style={{ left: onList ? width : 0 }}>
        <Typography.Text>{shown ? 'Sign in' : ''}</Typography.Text>
        <Button onClick={() => void message.warning('x')}>Sign in</Button>
        <Button onClick={() => (modal ?? Modal).confirm({ title: 'x', onOk: () => navigate('/') })}>x</Button>
        <Outlet />
      </Frame>
    </ConfigProvider>
  );
}

const router = createHashRouter([
  { path: '/', element: <Layout />, children: [{ index: true, element: null }] },
]);
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Global />
    <App>
      <RouterProvider router={router} />
    </App>
  </StrictMode>,
);
