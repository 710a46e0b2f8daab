// The outer frame: the UI library's theme and app context, the global styles, the layer behind
// the page body and the body itself.
import type { CSSProperties, ReactNode } from 'react';
import { App, ConfigProvider } from 'antd';
import styled from 'styled-components';
import { appStateStore } from '../foundation/appStateStore';
import { bindPageHandles } from '../foundation/pageHandles';
import { themeStore } from '../foundation/stores/themeStore';
import { GlobalStyle } from './GlobalStyle';
import { buildUiTheme, darkSurfaceColor, isMac, lightSurfaceColor } from './theme';

export { appMessage, appModal, pageMessage, pageModal } from '../foundation/pageHandles';

/** Binds `appMessage` and `appModal` to the enclosing antd App; call on every render. */
export function useBindMessageAndModal(): void {
  const { message, modal } = App.useApp();
  bindPageHandles(message, modal);
}

export const ShellBody = styled.div`
  position: absolute;
  top: 0;
  left: 0;
  right: 0;
  height: 100%;
  overflow: hidden;
  background: ${lightSurfaceColor};
  transition: background-color, left, right 0.3s ease-out;
  box-shadow: 0 0 2px rgba(0, 0, 0, 0.2);
  .theme--dark & {
    background: ${darkSurfaceColor};
    box-shadow: 0 0 2px rgba(0, 0, 0, 1);
  }
`;

export interface AppShellProps {
  /** The layer behind the body: title bar, side bar, detail panel. */
  extra?: ReactNode;
  bodyStyle?: CSSProperties;
  children?: ReactNode;
}

export function AppShell({ extra, bodyStyle, children }: AppShellProps) {
  const dark = themeStore((s) => s.theme !== 'light');
  const primaryColor = appStateStore((s) => s.primaryColor);
  const background = dark ? (isMac ? 'rgba(0, 0, 0, .95)' : 'rgba(0, 0, 0, .85)') : 'rgba(255, 255, 255, .95)';
  return (
    <ConfigProvider theme={buildUiTheme(dark, primaryColor)}>
      <GlobalStyle />
      <App className="app-shell" style={{ width: '100vw', height: '100vh', background, position: 'relative' }}>
        {extra}
        <ShellBody className="app-shell__body" style={bodyStyle}>
          {children}
        </ShellBody>
      </App>
    </ConfigProvider>
  );
}
