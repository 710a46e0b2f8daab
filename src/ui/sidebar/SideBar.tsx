// The side bar: profile row, navigation tree, import menu. It also keeps the connected lists and
// their database information fresh.
import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { Dropdown } from 'antd';
import { PlusOutlined } from '@ant-design/icons';
import styled from 'styled-components';
import { appStateStore } from '../../foundation/appStateStore';
import { listenerCleanup } from '../../foundation/bridge';
import { appWindow } from '../../foundation/shell';
import { markOnce } from '../../foundation/markOnce';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { accountInfoStore } from '../../account/accountInfoStore';
import { ProfileRow } from '../../account/ProfileRow';
import { connectedBlockStore } from '../../lists/connectedBlockStore';
import { NavTree } from '../../nav/NavTree';
import { notionStore } from '../../notion/notionStore';
import { UpdatePopover } from '../../update/UpdatePopover';
import { CachedAvatar } from '../CachedImage';
import { ScrollArea } from '../ScrollArea';
import { IMPORT_BUTTON_ID, PROFILE_BUTTON_ID } from '../slots/frameIds';
import { TitleBarButton } from '../slots/TitleBarButton';

/** Collapses the side bar on a narrow window. */
export function collapseSiderIfShrinking(): void {
  const layout = layoutStore.getState();
  if (!layout.openSiderWithShrink) layout.set({ siderCollapsed: true });
}

const SiderFrame = styled.div<{ $width: number; $top: number }>`
  width: ${(p) => p.$width}px;
  padding: ${(p) => p.$top}px 8px 8px;
  display: flex;
  flex-direction: column;
  flex-shrink: 0;
  height: 100%;
  user-select: none;
  .sider__profile {
    margin: 2px;
  }
  .sider__profile.selected,
  .sider__profile:hover,
  .sider__profile:focus,
  .sider__profile:active {
    background: rgba(100, 100, 100, 0.12);
  }
  .theme--dark & .sider__profile.selected,
  .theme--dark & .sider__profile:hover,
  .theme--dark & .sider__profile:focus,
  .theme--dark & .sider__profile:active {
    background: rgba(255, 255, 255, 0.12);
  }
  .sider__tree {
    flex: 1;
    min-height: 0;
    overflow: hidden;
    margin-right: -10px;
  }
`;

const IMPORT_MENU = [
  { key: 'import', label: 'Import from Notion' },
  { key: 'create-group', label: 'Create group' },
] as const;

/** Fetches the lists on mount and on every focus while no view-settings dialog is open. */
function useBlockListRefresh(): void {
  useEffect(() => {
    void connectedBlockStore.getState().fetchBlockList();
    return listenerCleanup(
      appWindow.onFocusChanged((focused) => {
        if (focused && !appStateStore.getState().editingConnectedBlockConfig) {
          void connectedBlockStore.getState().fetchBlockList();
        }
      }),
    );
  }, []);
}

/** Asks for the database information of each list id not asked for before. */
function useDatabaseInfoForNewLists(): void {
  const blockIdList = connectedBlockStore((s) => s.blockIdList);
  const requested = useRef<string[]>([]);
  useEffect(() => {
    if (!blockIdList || blockIdList.length === 0) {
      requested.current = [];
      return;
    }
    const before = requested.current;
    const known = new Set(before);
    const fresh = blockIdList.filter((id) => !known.has(id));
    requested.current = blockIdList;
    if (fresh.length === 0) return;
    notionStore
      .getState()
      .fetchDatabasesInfo(fresh, connectedBlockStore.getState().blockMap)
      .catch(() => {
        requested.current = before;
      });
  }, [blockIdList]);
}

export function SideBar() {
  markOnce('frame: side bar drawn');
  const navigate = useNavigate();
  const location = useLocation();
  const siderWidth = layoutStore((s) => s.siderWidth);
  const titlebarHeight = layoutStore((s) => s.titlebarHeight);
  const profile = accountInfoStore((s) => s.profile);
  useEffect(() => markOnce('frame: side bar mounted'), []);
  useBlockListRefresh();
  useDatabaseInfoForNewLists();

  // The menu closes when a dialog opens from it, and opens again only once that has closed.
  const [menuOpen, setMenuOpen] = useState(false);
  const dialogOpen = appStateStore((s) => s.importDatabasesOpened);

  const onSettings = location.pathname === '/settings';
  return (
    <SiderFrame className="sider" $width={siderWidth} $top={titlebarHeight}>
      <div id={PROFILE_BUTTON_ID}>
        <ProfileRow
          className={onSettings ? 'sider__profile selected' : 'sider__profile'}
          tabIndex={0}
          role="button"
          avatar={<CachedAvatar size="small" src={profile?.image} cacheName={profile?.id || 'profile'} />}
          onClick={() => {
            collapseSiderIfShrinking();
            navigate('/settings');
          }}
        />
      </div>
      <div className="sider__tree">
        <ScrollArea style={{ paddingRight: 10 }}>
          <NavTree onClick={collapseSiderIfShrinking} />
        </ScrollArea>
      </div>
      <Dropdown
        open={menuOpen && !dialogOpen}
        onOpenChange={(next) => setMenuOpen(next && !appStateStore.getState().importDatabasesOpened)}
        menu={{
          items: IMPORT_MENU.map((item) => ({ ...item })),
          onClick: ({ key }) => {
            setMenuOpen(false);
            appStateStore
              .getState()
              .set({ importDatabasesOpened: true, importModalType: key as 'import' | 'create-group' });
          },
        }}
      >
        <TitleBarButton id={IMPORT_BUTTON_ID} block icon={<PlusOutlined />} style={{ marginBottom: 8 }}>
          Import or create
        </TitleBarButton>
      </Dropdown>
      <UpdatePopover />
    </SiderFrame>
  );
}
