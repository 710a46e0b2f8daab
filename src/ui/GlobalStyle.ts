import { createGlobalStyle } from 'styled-components';
import { lightSurfaceColor } from './theme';

/** The page-wide style sheet. */
export const GlobalStyle = createGlobalStyle`
  .first-screen * {
    transition: none !important;
  }
  html,
  body {
    margin: 0;
    height: 100vh;
    width: 100vw;
    overflow: hidden;
  }
  *,
  *::before,
  *::after {
    box-sizing: border-box;
  }
  #root {
    height: 100%;
  }
  .simplebar-content-wrapper {
    outline: 0;
  }
  .ant-message-notice-content,
  .ant-notification-notice-wrapper {
    border: 1px solid rgba(160, 160, 160, 0.1);
  }
  .theme--light .ant-modal-header,
  .theme--light .ant-modal-content {
    background: ${lightSurfaceColor};
  }
`;
