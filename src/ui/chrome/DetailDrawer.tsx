// The bottom drawer that holds the item detail on narrow windows.
import { Drawer, type DrawerProps } from 'antd';
import { createGlobalStyle } from 'styled-components';

const DrawerStyle = createGlobalStyle`
  .detail-drawer .ant-drawer-content-wrapper {
    overflow: hidden;
    border-radius: 12px;
    margin: 0 24px 84px;
    min-height: 200px;
    background: transparent;
    backdrop-filter: saturate(180%) blur(20px);
    -webkit-backdrop-filter: saturate(180%) blur(20px);
    box-shadow: 0 0 16px 0 rgba(0, 0, 0, 0.08), 0 0 6px 0 rgba(0, 0, 0, 0.12), 0 0 28px 8px rgba(0, 0, 0, 0.05);
  }
  .detail-drawer .ant-drawer-content {
    background: transparent;
  }
  .detail-drawer .ant-drawer-header {
    display: none;
  }
  .detail-drawer .ant-drawer-body {
    position: relative;
    padding: 0;
  }
`;

export function DetailDrawer({ rootClassName, ...props }: DrawerProps) {
  return (
    <>
      <DrawerStyle />
      <Drawer {...props} rootClassName={['detail-drawer', rootClassName].filter(Boolean).join(' ')} />
    </>
  );
}
