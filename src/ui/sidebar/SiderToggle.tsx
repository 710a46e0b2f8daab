import { Badge } from 'antd';
import styled from 'styled-components';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { useVisibleUpdate } from '../../update/updaterStore';
import { SiderIcon } from '../icons';

const Toggle = styled.div`
  display: flex;
  align-items: center;
  cursor: pointer;
  position: relative;
  top: -2px;
  .anticon {
    font-size: 20px;
    opacity: 0.6;
    transition: opacity 0.2s ease-out;
  }
  &:hover .anticon {
    opacity: 1;
  }
  .invert &.expanded .anticon {
    filter: none;
  }
`;

/** Opens and collapses the side bar. */
export function SiderToggle() {
  const collapsed = layoutStore((s) => s.siderCollapsed);
  const update = useVisibleUpdate();
  const className = `sider-toggle app-nodrag-region need-invert-btn${collapsed ? '' : ' expanded'}`;
  return (
    <Toggle
      className={className}
      role="button"
      aria-label={collapsed ? 'Show side bar' : 'Hide side bar'}
      onClick={() => layoutStore.getState().set({ siderCollapsed: !collapsed })}
    >
      {collapsed && update ? (
        <Badge dot color="green" offset={[0, 4]}>
          <SiderIcon />
        </Badge>
      ) : (
        <SiderIcon />
      )}
    </Toggle>
  );
}
