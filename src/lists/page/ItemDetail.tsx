// The item detail: the item's property form, its header (close, open in Notion), deletion and
// its synchronisation state, docked at the right or in the bottom drawer.
import { memo, useMemo, useState, type ReactNode } from 'react';
import { Form, Popconfirm, Tooltip, Typography } from 'antd';
import { DeleteFilled, ExportOutlined, RightSquareOutlined } from '@ant-design/icons';
import styled from 'styled-components';
import { appStateStore } from '../../foundation/appStateStore';
import { openExternal } from '../../foundation/openExternal';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { useAsyncCall } from '../../foundation/useAsyncCall';
import { notionStore } from '../../notion/notionStore';
import { useRelationOptions } from '../../notion/useRelationOptions';
import { actionStore } from '../../sync/actionStore';
import { localPageStore } from '../../sync/localStores';
import { detailHeaderSlot, detailSlot } from '../../ui/slots/portalSlot';
import { ScrollArea, useScrollPosition } from '../../ui/ScrollArea';
import { TitleBarButton } from '../../ui/slots/TitleBarButton';
import { isMac } from '../../ui/theme';
import { usePaintedOnce } from '../../ui/usePaintedOnce';
import { syncStatusText } from '../listPageModel';
import { PropertyForm, editorRegistry, type ChangeMap } from '../form/PropertyForm';

const emptyChanges: ChangeMap = {};

/** The item's synchronisation state: "Syncing", "Need sync(n)", conflicts and errors, or nothing. */
export const PageSyncStatus = memo(function PageSyncStatus({ pageId }: { pageId: string }) {
  const entry = localPageStore((s) => s.localPageMap[pageId]);
  const idToActionMap = actionStore((s) => s.idToActionMap);
  const text = entry ? syncStatusText(entry.actions.map((id) => idToActionMap[id])) : undefined;
  return text ? (
    <Typography.Text type="secondary" className="page-sync-status">
      {text}
    </Typography.Text>
  ) : null;
});

/** Close and "Open in Notion", in the title bar while docked, in the drawer while floating. */
export function DetailHeaderActions() {
  const floatDetail = layoutStore((s) => s.floatDetail);
  return (
    <div style={{ flex: 1, display: 'flex', alignItems: 'center' }}>
      <div style={{ flex: 1 }}>
        <TitleBarButton
          aria-label="Close detail"
          icon={<RightSquareOutlined style={{ transform: floatDetail ? 'rotate(90deg)' : undefined }} />}
          onClick={() => {
            layoutStore.getState().set({ detailOpened: false });
            appStateStore.getState().set({ currentPageId: undefined });
          }}
        />
      </div>
      <Tooltip title="Open in Notion">
        <TitleBarButton
          aria-label="Open in Notion"
          icon={<ExportOutlined />}
          onClick={() => {
            const id = appStateStore.getState().currentPageId;
            const url = id ? notionStore.getState().databaseItemMap.get(id)?.url : undefined;
            if (url) void openExternal(url).catch(() => undefined);
          }}
        />
      </Tooltip>
    </div>
  );
}

const Panel = styled.div`
  position: absolute;
  top: 0;
  right: 0;
  height: 100%;
  overflow: hidden;
  background: rgba(160, 160, 160, 0.1);
  &.show-in-drawer {
    left: 0;
    bottom: 0;
    background: rgba(255, 255, 255, 0.5);
  }
  .theme--dark &.show-in-drawer {
    background: rgba(160, 160, 160, 0.1);
  }
  .connected-block-item-detail__header,
  .connected-block-item-detail__footer {
    display: flex;
    align-items: center;
    position: absolute;
    left: 0;
    right: 0;
    z-index: 2;
    transition: all 0.3s ease-out;
    border: 0 solid transparent;
  }
  .connected-block-item-detail__header {
    top: 0;
    min-height: 32px;
    padding: 3px 20px;
    border-bottom-width: 1px;
    pointer-events: none;
    button {
      pointer-events: all;
    }
  }
  .connected-block-item-detail__footer {
    bottom: 0;
    padding: 12px 24px 12px 20px;
    border-top-width: 1px;
  }
  .connected-block-item-detail__header.active,
  .connected-block-item-detail__footer.active {
    border-color: rgba(160, 160, 160, 0.05);
    ${
      isMac
        ? 'backdrop-filter: saturate(180%) blur(20px); -webkit-backdrop-filter: saturate(180%) blur(20px);'
        : 'background: rgba(250, 250, 250, 0.9);'
    }
  }
  ${
    isMac
      ? ''
      : `.theme--dark & .connected-block-item-detail__header.active,
  .theme--dark & .connected-block-item-detail__footer.active {
    background: rgba(30, 30, 30, 0.9);
  }`
  }
`;

interface ItemDetailProps {
  blockId: string;
  workspaceId: string;
  pageId: string;
}

export const ItemDetail = memo(function ItemDetail({ blockId, workspaceId, pageId }: ItemDetailProps) {
  const properties = notionStore((s) => s.databaseInfoMap[blockId]?.properties);
  const item = notionStore((s) => s.databaseItemMap.get(pageId));
  const detailWidth = layoutStore((s) => s.detailWidth);
  const floatDetail = layoutStore((s) => s.floatDetail);
  const [atTop, setAtTop] = useState(false);
  const [atBottom, setAtBottom] = useState(false);
  const relationOptionsMap = useRelationOptions(blockId);
  const remove = useAsyncCall(() => notionStore.getState().removeDatabaseItem(blockId, workspaceId, pageId));
  const update = useAsyncCall((changes: ChangeMap) =>
    notionStore.getState().updateDatabaseItem(blockId, workspaceId, pageId, changes),
  );
  // Every value edited since the detail showed this item; each edit sends them all. Another item
  // starts an empty map, so coming back to an item shows and sends what it holds now.
  const [changes, setChanges] = useState<{ pageId: string; map: ChangeMap }>({ pageId, map: {} });
  if (changes.pageId !== pageId) setChanges({ pageId, map: {} });
  const changedValue = changes.pageId === pageId ? changes.map : emptyChanges;
  const onFormChange = (received: ChangeMap) => {
    setChanges({ pageId, map: { ...changedValue, ...received } });
    void update.run(received);
  };
  // The chosen row shows itself marked in the frame of the click; the panel with its form comes
  // in the next one (the body makes room for it then).
  const painted = usePaintedOnce();
  const [scrollRef] = useScrollPosition<HTMLDivElement>(
    ({ scrollTop, scrollHeight, offsetHeight }) => {
      setAtTop(scrollTop === 0);
      setAtBottom(scrollTop + offsetHeight >= scrollHeight);
    },
    [item, painted],
  );

  const header = useMemo<ReactNode>(() => <DetailHeaderActions />, []);

  if (!painted) return null;
  return (
    <detailSlot.Source>
      <Panel
        className={`connected-block-item-detail${floatDetail ? ' show-in-drawer' : ''}`}
        style={floatDetail ? undefined : { width: detailWidth }}
      >
        <div className={`connected-block-item-detail__header${atTop ? '' : ' active'}`}>
          {floatDetail ? header : null}
        </div>
        {floatDetail ? null : <detailHeaderSlot.Source>{header}</detailHeaderSlot.Source>}
        <ScrollArea scrollableNodeProps={{ ref: scrollRef }}>
          <div style={{ padding: '36px 24px 48px' }}>
            {properties && item ? (
              <Form className="property-form" layout="vertical" style={{ marginLeft: -4 }} component="div">
                <PropertyForm
                  widgets={editorRegistry}
                  workspaceId={workspaceId}
                  properties={properties}
                  changedValue={changedValue}
                  basedValue={item.properties}
                  relationOptionsMap={relationOptionsMap}
                  onChange={onFormChange}
                />
              </Form>
            ) : null}
          </div>
        </ScrollArea>
        <div className={`connected-block-item-detail__footer${atBottom ? '' : ' active'}`}>
          <div style={{ flex: 1 }}>
            <Popconfirm
              title="Are you sure to delete this page?"
              description="Delete the page"
              placement="topRight"
              okText="OK"
              cancelText="Cancel"
              onConfirm={() => void remove.run()}
            >
              <TitleBarButton type="text" aria-label="Delete" icon={<DeleteFilled />} />
            </Popconfirm>
          </div>
          <PageSyncStatus pageId={pageId} />
        </div>
      </Panel>
    </detailSlot.Source>
  );
});
