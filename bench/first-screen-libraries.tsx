// The libraries the page's first screen cannot go without, set up and drawn as the page's entry
// does it, with none of the page's own code: bench/code-size.sh builds it as the entry chunk's
// floor. The error SDK starts at once with the same options, the router draws a layout with the
// sign-in screen's UI-library parts (app frame, theme, button, text, toast, confirmation), the
// styles come from the CSS-in-JS library and the state from persisted stores. It takes the page's
// UI-library theme, to which the styles the build renders into the entry document are keyed.
import { useEffect, useSyncExternalStore } from 'react';
import { Outlet, useMatch, useNavigate } from 'react-router-dom';
import { App, Button, Modal, message, Typography } from 'antd';
import styled, { createGlobalStyle } from 'styled-components';
import { createStore } from 'zustand/vanilla';
import { layout, renderFloor, reveal, startErrorCapture } from './floorSetup';

startErrorCapture();

const flags = createStore<{ shown: boolean }>(() => ({ shown: false }));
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

renderFloor(Screen, Global);
