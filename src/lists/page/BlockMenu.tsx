// The list menu in the title bar: moment check, open in Notion, view settings, disconnect.
import { Dropdown, type MenuProps } from 'antd';
import { CheckSquareOutlined, DisconnectOutlined, ExportOutlined, SettingOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router-dom';
import { appStateStore } from '../../foundation/appStateStore';
import { openExternal } from '../../foundation/openExternal';
import { notionStore } from '../../notion/notionStore';
import { appModal } from '../../ui/AppShell';
import { MoreIcon } from '../../ui/icons';
import { TitleBarButton } from '../../ui/slots/TitleBarButton';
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

export function BlockMenu({ blockId }: { blockId: string }) {
  const navigate = useNavigate();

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
    <Dropdown trigger={['click']} placement="bottomRight" menu={{ items, onClick }}>
      <TitleBarButton className="need-invert-btn" icon={<MoreIcon />} aria-label="List menu" />
    </Dropdown>
  );
}
