// The list's title: a drop-down of the navigation tree, closed during a moment check.
import { memo, useEffect, useRef, useState, type ReactNode } from 'react';
import { Button, Card, Dropdown, Typography } from 'antd';
import { SwapOutlined } from '@ant-design/icons';
import styled from 'styled-components';
import { appStateStore } from '../../foundation/appStateStore';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { NavTree } from '../../nav/NavTree';
import { useHeadingColor } from './useHeadingColor';

const TitleBox = styled.div`
  position: relative;
  z-index: 1;
  margin: 0;
  padding-top: 24px;
  height: 70px;
  .connected-detail-title__btn.ant-btn {
    max-width: calc(100% + 16px);
    padding: 0 8px;
    margin: 0 -8px;
    height: auto;
    &,
    &:hover,
    &:focus,
    &:active {
      background: transparent !important;
    }
  }
  .connected-detail-title__btn h3 {
    max-width: 100%;
    overflow: hidden;
    white-space: nowrap;
    text-overflow: ellipsis;
  }
  .connected-detail-title__icon {
    margin-top: 4px;
    font-size: 18px;
    margin-left: 8px;
    opacity: 0;
    transform: scale(0);
    transition: all 0.2s ease-out;
  }
  .connected-detail-title__btn:hover .connected-detail-title__icon,
  .connected-detail-title__icon.active {
    opacity: 1;
    transform: scale(1);
  }
`;

export const ListTitleDropdown = memo(function ListTitleDropdown({
  blockId,
  title,
  extra,
}: {
  blockId: string;
  title: ReactNode;
  extra?: string;
}) {
  const color = useHeadingColor();
  const momentOn = appStateStore((s) => s.momentCheckMap[blockId]?.enabled === true);
  const [open, setOpen] = useState(false);
  const holder = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (momentOn) setOpen(false);
  }, [momentOn]);
  const request = (next: boolean) => {
    if (appStateStore.getState().momentCheckMap[blockId]?.enabled) return;
    const layout = layoutStore.getState();
    if (next && layout.detailOpened && layout.floatDetail) layout.set({ detailOpened: false });
    setOpen(next);
  };
  return (
    <TitleBox ref={holder} className="connected-detail-title">
      <Dropdown
        trigger={['click']}
        placement="bottomLeft"
        open={open}
        onOpenChange={request}
        getPopupContainer={() => holder.current ?? document.body}
        overlayStyle={{ minWidth: 240 }}
        dropdownRender={() => (
          <Card styles={{ body: { padding: 8 } }} onClick={() => setOpen(false)}>
            <NavTree />
          </Card>
        )}
      >
        <Button type="text" size="large" className="connected-detail-title__btn">
          <Typography.Title
            level={3}
            style={{ display: 'flex', alignItems: 'center', color, margin: 0, fontWeight: 'normal' }}
          >
            <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{title}</span>
            {extra !== undefined ? (
              <span style={{ color, opacity: 0.8, margin: '0 8px' }}>({extra})</span>
            ) : null}
            {momentOn ? null : (
              <SwapOutlined className={`connected-detail-title__icon${open ? ' active' : ''}`} />
            )}
          </Typography.Title>
        </Button>
      </Dropdown>
    </TitleBox>
  );
});
