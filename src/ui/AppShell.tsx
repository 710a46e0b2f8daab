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

// The body's geometry, shared with its shadow.
const bodyBox = `
  position: absolute;
  top: 0;
  left: 0;
  right: 0;
  height: 100%;
  transition: background-color, left, right 0.3s ease-out;
`;

export const ShellBody = styled.div`
  ${bodyBox}
  overflow: hidden;
  background: ${lightSurfaceColor};
  .theme--dark & {
    background: ${darkSurfaceColor};
  }
`;

// The body's shadow, drawn by an element of its own right behind the (opaque) body: on the body
// itself, WebKitGTK paints the shadow again with every scroll inside the body, which took most
// of a scrolling frame there. The shadow is cast by two narrow strips along the body's sides
// rather than by the whole box: WebKitGTK blurs the whole shadowed box with every repaint that
// reaches it (about 45 ms for a full-window repaint with the detail open), a strip only its own
// few pixels. Only the sides show a shadow: the body spans the window's full height. A strip
// wider than the blur leaves the same pixels beside the body as the whole box would; what it
// casts inwards lies under the body.
const ShellBodyShadow = styled.div`
  ${bodyBox}
  pointer-events: none;
  &::before,
  &::after {
    content: '';
    position: absolute;
    top: 0;
    bottom: 0;
    width: 8px;
    box-shadow: 0 0 2px rgba(0, 0, 0, 0.2);
  }
  &::before {
    left: 0;
  }
  &::after {
    right: 0;
  }
  .theme--dark &::before,
  .theme--dark &::after {
    box-shadow: 0 0 2px rgba(0, 0, 0, 1);
  }
`;

function pick(style: CSSProperties, keys: (keyof CSSProperties)[]): CSSProperties {
  const out: Record<string, unknown> = {};
  for (const key of keys) if (style[key] !== undefined) out[key] = style[key];
  return out;
}

interface AppShellProps {
  /** The layer behind the body: title bar, side bar, detail panel. */
  extra?: ReactNode;
  bodyStyle?: CSSProperties;
  children?: ReactNode;
}

export function AppShell({ extra, bodyStyle, children }: AppShellProps) {
  const dark = themeStore((s) => s.theme !== 'light');
  const primaryColor = appStateStore((s) => s.primaryColor);
  const shadowStyle = bodyStyle && pick(bodyStyle, ['top', 'left', 'right', 'height', 'zIndex']);
  const background = dark
    ? isMac
      ? 'rgba(0, 0, 0, .95)'
      : 'rgba(0, 0, 0, .85)'
    : 'rgba(255, 255, 255, .95)';
  return (
    <ConfigProvider theme={buildUiTheme(dark, primaryColor)}>
      <GlobalStyle />
      <App
        className="app-shell"
        style={{ width: '100vw', height: '100vh', background, position: 'relative' }}
      >
        {extra}
        <ShellBodyShadow className="app-shell__shadow" style={shadowStyle} aria-hidden />
        <ShellBody className="app-shell__body" style={bodyStyle}>
          {children}
        </ShellBody>
      </App>
    </ConfigProvider>
  );
}
