import { createGlobalStyle } from 'styled-components';

/** Page-wide overrides of the UI library's tours and drop-down sub-menus. */
export const GlobalOverrides = createGlobalStyle`
  .ant-tour {
    max-width: 360px;
  }
  .ant-dropdown-menu-submenu {
    .ant-menu-item,
    .ant-menu-submenu-title,
    .ant-dropdown-menu-submenu-title {
      height: 30px;
      line-height: 30px;
    }
    .ant-menu-item,
    .ant-menu-submenu-title {
      padding-left: 16px;
    }
    .ant-menu-item,
    .ant-menu-submenu-title,
    .ant-dropdown-menu-submenu-title,
    .ant-dropdown-menu-item {
      margin: 2px;
      width: calc(100% - 4px);
      display: flex;
      align-items: center;
      gap: 8px;
      font-size: 12px;
    }
    .ant-menu-submenu-title,
    .ant-dropdown-menu-submenu-title {
      color: inherit;
    }
    .ant-menu-title-content {
      margin-inline-start: 0;
      flex: 1 1 100px;
      min-width: 0;
      overflow: hidden;
      white-space: nowrap;
      text-overflow: ellipsis;
    }
    .ant-menu-item-selected,
    .ant-menu-item:active,
    .ant-menu-item:focus-visible {
      background: rgba(100, 100, 100, 0.12);
    }
    &.ant-dropdown-menu .ant-dropdown-menu-item-icon,
    .ant-dropdown-menu .ant-dropdown-menu-item-icon {
      margin-inline-end: 0;
    }
  }
  .theme--dark .ant-dropdown-menu-submenu {
    .ant-menu-item-selected,
    .ant-menu-item:active,
    .ant-menu-item:focus-visible {
      background: rgba(255, 255, 255, 0.12);
    }
  }
`;
