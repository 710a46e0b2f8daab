// The list menu in the title bar: moment check, open in Notion, view settings, disconnect.
import { Dropdown, type MenuProps } from 'antd';
import { CheckSquareOutlined, DisconnectOutlined, ExportOutlined, SettingOutlined } from '@ant-design/icons';
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { appStateStore } from '../../foundation/appStateStore';
import { openExternal } from '../../foundation/openExternal';
import { notionStore } from '../../notion/notionStore';
import { appModal } from '../../ui/AppShell';
import { MoreIcon } from '../../ui/icons';
import { TitleBarButton } from '../../ui/slots/TitleBarButton';
import { whenIdle } from '../../ui/whenIdle';
import { connectedBlockStore } from '../connectedBlockStore';
import { pathAfterDisconnect } from '../listPageModel';

const items: MenuProps['items'] = [
  { key: 'moment-check', icon: <CheckSquareOutlined />, label: 'Moment check' },
  { key: 'open', icon: <ExportOutlined />, label: 'Open in Notion' },
  { type: 'divider' },
  { key: 'edit', icon: <SettingOutlined />, label: 'View settings' },
  { type: 'divider' },
  { key: 'disconnect', icon: <DisconnectOutlined />, label: 'Disconnect', danger: true },
];

const MENU_CLASS = 'list-menu';

/**
 * The menu is drawn, not shown, in an idle turn, and laid out unseen in the next: the first
 * click then only shows it, instead of drawing it and meeting its text styles for the first time.
 */
function useMenuAhead(): boolean {
  const [ahead, setAhead] = useState(false);
  useEffect(() => {
    if (!ahead) return whenIdle(() => setAhead(true));
    return whenIdle(() => {
      const menu = document.querySelector<HTMLElement>(`.${MENU_CLASS}`);
      // Only while it has never been open: undisplayed by the library, not yet by a class.
      if (!menu || menu.style.display !== 'none') return;
      menu.style.display = 'block';
      menu.style.visibility = 'hidden';
      menu.getBoundingClientRect();
      menu.style.display = 'none';
      menu.style.visibility = '';
    });
  }, [ahead]);
  return ahead;
}

export function BlockMenu({ blockId }: { blockId: string }) {
  const navigate = useNavigate();
  const ahead = useMenuAhead();

  const disconnect = () => {
    appModal?.confirm({
      title: 'Disconnect database',
      content: 'Will disconnect from Notion, and your database settings (stored on Tovemark) will be deleted',
      onOk: async () => {
        const index = connectedBlockStore.getState().blockIdList.indexOf(blockId);
        await connectedBlockStore.getState().disconnectBlock(blockId);
        navigate(pathAfterDisconnect(index, connectedBlockStore.getState().blockIdList), { replace: true });
      },
    });
  };

  const onClick: MenuProps['onClick'] = ({ key }) => {
    switch (key) {
      case 'moment-check':
        appStateStore
          .getState()
          .setMomentCheck(blockId, { enabled: true, checked: new Set(), excluded: new Set() });
        break;
      case 'open': {
        const url = notionStore.getState().databaseInfoMap[blockId]?.url;
        if (url) void openExternal(url).catch(() => undefined);
        break;
      }
      case 'edit':
        appStateStore.getState().set({ editingConnectedBlockConfig: true });
        break;
      case 'disconnect':
        disconnect();
        break;
    }
  };

  return (
    <Dropdown
      trigger={['click']}
      placement="bottomRight"
      menu={{ items, onClick }}
      forceRender={ahead}
      overlayClassName={MENU_CLASS}
    >
      <TitleBarButton className="need-invert-btn" icon={<MoreIcon />} aria-label="List menu" />
    </Dropdown>
  );
}
