// The navigation tree: lists and groups, drag and drop, and the group menu.
import {
  lazy,
  Suspense,
  useEffect,
  useMemo,
  useState,
  type DragEvent,
  type MouseEvent,
  type ReactNode,
} from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { Button, Dropdown, Tree } from 'antd';
import type { DataNode } from 'antd/es/tree';
import { DownOutlined, HolderOutlined, UpOutlined } from '@ant-design/icons';
import styled from 'styled-components';
import { sleep } from '../foundation/sleep';
import { networkStore } from '../foundation/stores/networkStore';
import { preferencesStore } from '../foundation/stores/preferencesStore';
import { notionPalette } from '../notion/display';
import { pageMessage, pageModal } from '../foundation/pageHandles';
import { PageIcon, type NotionIcon } from '../ui/CachedImage';
import { GroupIcon, ListIcon, MoreIcon } from '../ui/icons';
import { defaultPrimaryColor } from '../ui/theme';
import { accountSettingsStore, completeNavList } from './accountSettingsStore';
import { dropMove, entryIdOfKey, type DropPosition } from './dropRules';
import { isGroupNode, type NavGroupNode, type NavListNode } from './navTreeModel';
import { MOVE_FAILED } from './messages';
import { useNavTree } from './useNavTree';

const LIST_KEY_PREFIX = '/connected/';
export { MOVE_FAILED, RENAME_FAILED } from './messages';

// The rename dialog's code loads when a group is first renamed.
const RenameGroupDialog = lazy(() =>
  import('./RenameGroupDialog').then((m) => ({ default: m.RenameGroupDialog })),
);

const HIGHLIGHT = 'rgba(160, 160, 160, 0.2)';

const TreeFrame = styled.div`
  flex: 1;
  min-height: 0;
  /* On the side bar's own surface, not on the tree's box (black in the dark theme). */
  .ant-tree {
    background: transparent;
  }
  .ant-tree .ant-tree-switcher {
    display: none;
  }
  .ant-tree .ant-tree-indent-unit {
    width: 12px;
  }
  .ant-tree .ant-tree-indent-unit:first-child {
    margin-inline-start: 10px;
  }
  .ant-tree.ant-tree-directory .ant-tree-treenode::before {
    border-radius: 8px;
  }
  .ant-tree.ant-tree-directory .ant-tree-treenode-selected::before,
  .ant-tree.ant-tree-directory .ant-tree-treenode-selected:hover::before {
    background: ${HIGHLIGHT};
  }
  .ant-tree.ant-tree-directory .ant-tree-treenode-selected .ant-tree-node-content-wrapper,
  .ant-tree.ant-tree-directory .ant-tree-treenode .ant-tree-node-content-wrapper.ant-tree-node-selected {
    color: inherit;
  }
  .ant-tree .ant-tree-treenode-draggable {
    cursor: default;
  }
  .ant-tree .ant-tree-treenode-draggable .ant-tree-draggable-icon {
    width: 16px;
    line-height: 30px;
    margin: 0 -10px 0 -8px;
    opacity: 0;
    cursor: grab;
    position: relative;
    z-index: 2;
  }
  .ant-tree .ant-tree-treenode-draggable:hover .ant-tree-draggable-icon {
    opacity: 0.45;
  }
  .ant-tree .ant-tree-node-content-wrapper {
    min-height: 30px;
    line-height: 30px;
    display: flex;
    align-items: center;
    min-width: 0;
    overflow: hidden;
  }
  .ant-tree .ant-tree-iconEle {
    display: inline-flex;
    flex: none;
    align-items: center;
    justify-content: center;
    width: 20px;
    margin-inline-end: 6px;
  }
  .ant-tree .ant-tree-title {
    flex: 1;
    min-width: 0;
    font-size: 12px;
    white-space: nowrap;
    overflow: hidden;
    text-overflow: ellipsis;
    padding-right: 8px;
  }
  .ant-tree .ant-tree-drop-indicator {
    margin-left: 12px;
  }
`;

const showError = (text: string) => void pageMessage().error(text);

function listColor(color: string | undefined): string {
  return (color && (notionPalette as Record<string, string>)[color]) || defaultPrimaryColor;
}

function ListNodeIcon({ node }: { node: NavListNode }) {
  if (node.icon) return <PageIcon data={node.icon as NotionIcon} size={20} cacheKey={node.id} />;
  return (
    <span
      style={{
        display: 'inline-flex',
        width: 20,
        height: 20,
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <ListIcon style={{ fontSize: 16, color: listColor(node.color) }} />
    </span>
  );
}

function GroupTitle({
  group,
  expanded,
  dialogOpen,
  onRename,
  onUngroup,
}: {
  group: NavGroupNode;
  expanded: boolean;
  /** A dialog of a group menu is open: the menus stay closed, also under a pointer left on them. */
  dialogOpen: boolean;
  onRename: () => void;
  onUngroup: () => void;
}) {
  const stop = (e: MouseEvent) => e.stopPropagation();
  // Closed when an entry is chosen, so it does not stay over the dialog that entry opens.
  const [menuOpen, setMenuOpen] = useState(false);
  return (
    <span className="nav-tree__group" style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
      <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis' }}>
        {group.title}
      </span>
      {expanded ? (
        <span onClick={stop}>
          <Dropdown
            trigger={['hover']}
            open={menuOpen && !dialogOpen}
            onOpenChange={(next) => setMenuOpen(next && !dialogOpen)}
            menu={{
              items: [
                { key: 'rename', label: 'Rename' },
                { key: 'remove', label: 'Ungroup' },
              ],
              onClick: ({ key, domEvent }) => {
                domEvent.stopPropagation();
                setMenuOpen(false);
                if (key === 'rename') onRename();
                else onUngroup();
              },
            }}
          >
            <Button
              className="nav-tree__group-menu"
              type="text"
              size="small"
              aria-label="Group menu"
              icon={<MoreIcon style={{ opacity: 0.7 }} />}
            />
          </Dropdown>
        </span>
      ) : null}
      {expanded ? (
        <UpOutlined style={{ fontSize: 10, opacity: 0.7 }} />
      ) : (
        <DownOutlined style={{ fontSize: 10, opacity: 0.7 }} />
      )}
    </span>
  );
}

function confirmUngroup(group: NavGroupNode, onClosed: () => void): void {
  const quoted = `"${group.title ?? ''}"`;
  pageModal().confirm({
    afterClose: onClosed,
    title: `Ungroup ${quoted}`,
    content: `You are about to remove group ${quoted}. All databases under it will be placed at the top level and will not be automatically disconnected.`,
    onOk: () => accountSettingsStore.getState().ungroupNavGroup(group.id),
  });
}

function relativePosition(info: {
  dropToGap: boolean;
  dropPosition: number;
  node: { pos: string };
}): DropPosition {
  if (!info.dropToGap) return 'inside';
  const index = Number(info.node.pos.split('-').pop());
  return info.dropPosition - index === -1 ? 'before' : 'after';
}

const positions: Record<-1 | 0 | 1, DropPosition> = { [-1]: 'before', 0: 'inside', 1: 'after' };

interface NavTreeProps {
  /** Called when the user picks a list, before the navigation. */
  onClick?: () => void;
}

export function NavTree({ onClick }: NavTreeProps) {
  const tree = useNavTree();
  const navigate = useNavigate();
  const location = useLocation();
  const online = networkStore((s) => s.online);
  const collapsedGroups = preferencesStore((s) => s.collapsedGroups);
  const [renaming, setRenaming] = useState<NavGroupNode | null>(null);
  // The list picked shows as selected at once, before the navigation to it; its history entry
  // tells when the navigation has come.
  const [picked, setPicked] = useState<{ key: string; from: string } | null>(null);
  const selected = picked && picked.from === location.key ? picked.key : location.pathname;
  // Once the navigation has come, the pick is done: back on the entry it was made from, that
  // entry's own list is the one selected.
  useEffect(() => {
    setPicked((p) => (p && p.from !== location.key ? null : p));
  }, [location.key]);
  const [confirming, setConfirming] = useState(false);
  const dialogOpen = renaming !== null || confirming;

  const groupIds = useMemo(() => tree.filter(isGroupNode).map((g) => g.id), [tree]);
  const expandedKeys = useMemo(() => {
    const collapsed = new Set(collapsedGroups ?? []);
    return groupIds.filter((id) => !collapsed.has(id));
  }, [groupIds, collapsedGroups]);

  const treeData = useMemo<DataNode[]>(() => {
    const listData = (node: NavListNode): DataNode => ({
      key: LIST_KEY_PREFIX + node.id,
      // Not a bare text: the tree would repeat it as a tooltip over the entries below.
      title: <span className="nav-tree__list-title">{node.title}</span>,
      icon: <ListNodeIcon key={String(online)} node={node} />,
      isLeaf: true,
    });
    return tree.map((node): DataNode => {
      if (!isGroupNode(node)) return listData(node);
      const expanded = expandedKeys.includes(node.id);
      const title: ReactNode = (
        <GroupTitle
          group={node}
          expanded={expanded}
          dialogOpen={dialogOpen}
          onRename={() => setRenaming(node)}
          onUngroup={() => {
            setConfirming(true);
            confirmUngroup(node, () => setConfirming(false));
          }}
        />
      );
      return {
        key: node.id,
        title,
        selectable: false,
        icon: <GroupIcon style={{ fontSize: 16, opacity: 0.7, margin: '0 2px' }} />,
        children: node.children?.map(listData),
      };
    });
  }, [tree, expandedKeys, online, dialogOpen]);

  const entries = () => completeNavList(accountSettingsStore.getState().navList);

  return (
    <TreeFrame className="nav-tree" onClick={(e) => e.stopPropagation()}>
      <Tree.DirectoryTree
        treeData={treeData}
        blockNode
        draggable={{ icon: <HolderOutlined /> }}
        showIcon
        switcherIcon={() => null}
        selectedKeys={[selected]}
        expandedKeys={expandedKeys}
        multiple={false}
        style={{ background: 'transparent' }}
        onExpand={(keys) => {
          const open = new Set(keys.map(String));
          preferencesStore.getState().set({ collapsedGroups: groupIds.filter((id) => !open.has(id)) });
        }}
        onSelect={(_keys, info) => {
          const key = String(info.node.key);
          if (!key.startsWith(LIST_KEY_PREFIX)) return;
          setPicked({ key, from: location.key });
          onClick?.();
          void sleep(100).then(() => requestAnimationFrame(() => navigate(key)));
        }}
        onDragStart={(info) => {
          const event = info.event as unknown as DragEvent<HTMLElement>;
          event.dataTransfer?.setData('text/plain', (event.target as HTMLElement | null)?.id ?? '');
        }}
        allowDrop={({ dragNode, dropNode, dropPosition }) =>
          dropMove(
            entries(),
            entryIdOfKey(String(dragNode.key)),
            entryIdOfKey(String(dropNode.key)),
            positions[dropPosition],
          ) !== null
        }
        onDrop={(info) => {
          const move = dropMove(
            entries(),
            entryIdOfKey(String(info.dragNode.key)),
            entryIdOfKey(String(info.node.key)),
            relativePosition(info),
          );
          if (!move) return;
          accountSettingsStore
            .getState()
            .changeNavPosition(...move)
            .catch(() => showError(MOVE_FAILED));
        }}
      />
      {renaming ? (
        <Suspense fallback={null}>
          <RenameGroupDialog group={renaming} onClose={() => setRenaming(null)} />
        </Suspense>
      ) : null}
    </TreeFrame>
  );
}
