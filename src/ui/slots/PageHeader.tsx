// A page's header: a frosted band under the title bar, and the heading and actions that it puts
// into the title bar.
import type { ReactNode } from 'react';
import styled from 'styled-components';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { actionsSlot, titleSlot } from './portalSlot';

// The z-index is set on the element itself: a list page's changes with every row, and a style
// rule made for each value would have the web view work out every element's style again.
export const HeaderBackdrop = styled.div<{ $height: number; $border: boolean }>`
  position: sticky;
  top: 0;
  width: 100%;
  height: ${(p) => p.$height}px;
  display: flex;
  align-items: center;
  justify-content: center;
  overflow: hidden;
  border-bottom: 1px solid transparent;
  background: transparent;
  transition: all 0.3s ease-out;
  &.active {
    backdrop-filter: saturate(180%) blur(20px);
    -webkit-backdrop-filter: saturate(180%) blur(20px);
    background: rgba(241, 241, 243, 0.3);
    border-bottom: ${(p) => (p.$border ? '1px solid rgba(0, 0, 0, .1)' : '1px solid transparent')};
  }
  .theme--dark &.active {
    background: rgba(22, 22, 23, 0.3);
  }
`;

interface PageHeaderProps {
  title?: ReactNode;
  children?: ReactNode;
  extra?: ReactNode;
  actions?: ReactNode;
  showBackground?: boolean;
  hideBackgroundBorder?: boolean;
  backZIndex?: number;
}

export function PageHeader({
  title,
  children,
  extra,
  actions,
  showBackground,
  hideBackgroundBorder,
  backZIndex,
}: PageHeaderProps) {
  const titlebarHeight = layoutStore((s) => s.titlebarHeight);
  const collapsed = layoutStore((s) => s.siderCollapsed);
  return (
    <>
      <HeaderBackdrop
        className={showBackground ? 'page-header active' : 'page-header'}
        $height={titlebarHeight}
        style={{ zIndex: backZIndex ?? 10 }}
        $border={!hideBackgroundBorder}
      >
        {title}
      </HeaderBackdrop>
      <titleSlot.Source>
        <div
          className="page-header__title"
          style={{ display: 'flex', alignItems: 'flex-start', flex: 1, height: titlebarHeight, minWidth: 0 }}
        >
          <div style={{ flex: '1 1 100px', minWidth: 0 }}>{children}</div>
          {extra}
        </div>
      </titleSlot.Source>
      <actionsSlot.Source>
        <div
          className="page-header__actions"
          style={{
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'flex-end',
            height: '100%',
            minWidth: collapsed ? 120 : undefined,
          }}
        >
          {actions}
        </div>
      </actionsSlot.Source>
    </>
  );
}
