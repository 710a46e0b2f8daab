// The connected list page: the list's rows under their group headings, the "Done" group,
// the quick-add bar, the item detail and the moment check.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';
import { useParams } from 'react-router-dom';
import { Tooltip, Typography } from 'antd';
import { CloseOutlined } from '@ant-design/icons';
import { appStateStore } from '../../foundation/appStateStore';
import { markOnce } from '../../foundation/markOnce';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { networkStore } from '../../foundation/stores/networkStore';
import { PlaceholderRow } from '../../account/PlaceholderRow';
import { databaseTitle, resolveRenderAsLink } from '../../notion/recordFields';
import { notionStore } from '../../notion/notionStore';
import { peopleStore } from '../../notion/peopleStore';
import type { NotionPage } from '../../notion/types';
import { useRelationOptions } from '../../notion/useRelationOptions';
import { notionPalette } from '../../notion/vocabulary';
import { ScrollArea } from '../../ui/ScrollArea';
import { PageHeader } from '../../ui/slots/PageHeader';
import { TitleBarButton } from '../../ui/slots/TitleBarButton';
import { defaultPrimaryColor, isMac } from '../../ui/theme';
import { connectedBlockStore } from '../connectedBlockStore';
import { resolveCheckable } from '../doneState';
import { FadeInTitle } from '../FadeInTitle';
import { scrollStore } from '../scrollStore';
import type { ChecklistRow } from '../types';
import { useChecklistByFrame } from '../useChecklist';
import { useInvertColor } from '../useInvertColor';
import { ViewSettingsDialog } from '../viewSettings/ViewSettingsDialog';
import { AnimatedRow, Rows } from './AnimatedRow';
import { BlockMenu } from './BlockMenu';
import { GroupSubtitle } from './GroupSubtitle';
import { ItemDetail } from './ItemDetail';
import { LazyItemRow } from './LazyItemRow';
import { ListTitleDropdown } from './ListTitleDropdown';
import { MomentCheckCounter } from './MomentCheckCounter';
import { QuickAddBar } from './QuickAddBar';
import { StyleWarmup } from './StyleWarmup';
import { useDrawnRows } from './useDrawnRows';
import { useFocusRefresh } from './useFocusRefresh';
import { useRowLayout } from './useRowLayout';
import { useRowSlots } from './useRowSlots';
import { useScrollRestore } from './useScrollRestore';
import { useStableRelationMap } from './useStableRelationMap';
import { useViewport } from './useViewport';

const noop = () => undefined;

// They read what they show from the stores: a drawing of the rows need not draw them again.
const ListSettings = memo(ViewSettingsDialog);
const ListQuickAdd = memo(QuickAddBar);

const NotFound = () => (
  <div style={{ height: '100%', display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
    <Typography.Title level={1}>Not Found</Typography.Title>
  </div>
);

export const ConnectedPage = memo(function ConnectedPage() {
  // When this drawing began: the drawing's cost is measured once its rows are in the page.
  const drawStart = useRef(0);
  drawStart.current = performance.now();
  markOnce('list: page drawn');
  const { blockId = '' } = useParams();

  const block = connectedBlockStore((s) => s.blockMap[blockId]);
  const exists = !!block;
  const workspaceId = block?.workspaceId;
  const database = notionStore((s) => s.databaseInfoMap[blockId]);
  const online = networkStore((s) => s.online);
  const currentPageId = appStateStore((s) => s.currentPageId);
  const primaryColor = appStateStore((s) => s.primaryColor);
  const gradientColor = appStateStore((s) => s.gradientColor);
  const momentOn = appStateStore((s) => s.momentCheckMap[blockId]?.enabled === true);
  const maxContentWidth = layoutStore((s) => s.maxContentWidth);
  const scrolled = scrollStore((s) => s.scrollTop > 0);
  const invert = useInvertColor();
  // The shown rows follow the list one frame late: every change of a frame is drawn once.
  const { list: shown, scheme } = useChecklistByFrame(blockId);
  const relationOptions = useRelationOptions(blockId);

  const colorName = block?.config?.display?.theme?.color;
  const title = block?.config?.display?.title?.content || databaseTitle(database) || '';

  useLayoutEffect(() => markOnce('list: page committed'), []);
  useEffect(() => markOnce('list: page mounted'), []);

  // Theme colour.
  useEffect(() => {
    const known = colorName && Object.prototype.hasOwnProperty.call(notionPalette, colorName);
    appStateStore.getState().set({
      primaryColor: known ? notionPalette[colorName as keyof typeof notionPalette] : defaultPrimaryColor,
      gradientColor: undefined,
    });
  }, [colorName]);

  // Users of the workspace.
  useEffect(() => {
    if (workspaceId) peopleStore.getState().syncUsers(workspaceId).catch(noop);
  }, [workspaceId]);

  // Refresh at mount, on the network's changes and on every focus.
  useFocusRefresh(blockId, workspaceId, online);

  // Last viewed list, the scroll position of this history entry, the viewport and the rows drawn.
  const restore = useScrollRestore(blockId, exists);

  // Scrolled flag.
  useEffect(() => {
    layoutStore.getState().set({ scrolled });
  }, [scrolled]);
  useEffect(() => () => layoutStore.getState().set({ scrolled: null }), []);

  const viewport = useViewport(blockId, restore);
  const rowLayout = useRowLayout(blockId, shown);
  const { rows, layout, onLeft, observe } = rowLayout;
  const { placed, mounting, moving, isNew } = useDrawnRows(rowLayout, viewport, restore.scrollRef, drawStart);
  const slots = useRowSlots(blockId, placed, mounting.keys, rows.kinds);
  const { attachScroll } = viewport;

  const link = useMemo(() => resolveRenderAsLink(block, database), [block, database]);
  const hasStatus = useMemo(() => resolveCheckable(block, database).valid !== 'no', [block, database]);
  const displayConfig = block?.config?.item;
  const relationMap = useStableRelationMap(relationOptions);
  const groupRelationNames = scheme?.type === 'relation' ? relationMap[scheme.id] : undefined;

  if (!block) return <NotFound />;

  const count = shown.length;

  const content = (row: ChecklistRow): ReactNode => {
    if ('type' in row && row.type === 'title')
      return <ListTitleDropdown blockId={blockId} title={title} extra={row.extra} />;
    if ('type' in row && row.type === 'subtitle') {
      return (
        <GroupSubtitle
          row={row}
          extra={momentOn ? undefined : row.extra}
          scheme={scheme}
          relationNames={groupRelationNames}
        />
      );
    }
    if ('type' in row && row.type === 'placeholder') return <PlaceholderRow />;
    const item = row as { id: string; data: NotionPage; done?: boolean };
    return (
      <LazyItemRow
        blockId={blockId}
        workspaceId={workspaceId}
        data={item.data}
        checked={item.done === true}
        active={item.data.id === currentPageId}
        isUrl={link.valid}
        urlKey={link.key}
        hasStatus={hasStatus}
        displayConfig={displayConfig}
        relationMap={relationMap}
      />
    );
  };

  return (
    <div
      className="connected-page"
      style={{
        position: 'relative',
        height: '100%',
        background: invert ? primaryColor : undefined,
        backgroundImage: invert && gradientColor ? gradientColor : undefined,
      }}
    >
      <ScrollArea scrollableNodeProps={{ ref: attachScroll, style: { overflowAnchor: 'none' } }}>
        <PageHeader
          backZIndex={count + 1}
          showBackground={scrolled}
          title={
            <div style={{ color: invert ? 'inherit' : primaryColor }}>
              <FadeInTitle>{title}</FadeInTitle>
            </div>
          }
          actions={
            momentOn ? (
              <Tooltip title="Exit moment check">
                <TitleBarButton
                  icon={<CloseOutlined />}
                  aria-label="Exit moment check"
                  onClick={() => appStateStore.getState().setMomentCheck(blockId, { enabled: false })}
                />
              </Tooltip>
            ) : (
              <BlockMenu blockId={blockId} />
            )
          }
        />
        <Rows
          className={`connected-detail__body${isMac ? ' hint-will-change' : ''}`}
          style={{ height: layout.total }}
          data-item-count={rows.items}
        >
          {placed.map(({ key, row, leaving, y, h, i }) =>
            mounting.keys.has(key) ? (
              <AnimatedRow
                key={slots.get(key) ?? key}
                rowKey={key}
                y={y}
                height={h}
                leaving={leaving}
                enter={isNew(key)}
                moving={moving}
                zIndex={count - i}
                maxWidth={maxContentWidth}
                onLeft={onLeft}
                observe={observe}
              >
                {content(row)}
              </AnimatedRow>
            ) : (
              <div
                key={key}
                className={`row-pending${rows.kinds[i] === 'item' && !isNew(key) ? ' row-pending--item' : ''}`}
                style={{
                  transform: `translateY(${y}px)`,
                  height: h,
                  zIndex: count - i,
                  maxWidth: maxContentWidth,
                }}
              />
            ),
          )}
        </Rows>
        <div className="connected-detail__spacer" style={{ height: 'calc(100vh - 180px)' }} />
      </ScrollArea>
      <div
        className="connected-detail__footer"
        style={{ position: 'absolute', bottom: 0, left: 0, right: 0 }}
      >
        {momentOn ? (
          <MomentCheckCounter blockId={blockId} />
        ) : (
          <ListQuickAdd blockId={blockId} workspaceId={workspaceId ?? ''} />
        )}
      </div>
      {currentPageId ? (
        <ItemDetail blockId={blockId} workspaceId={workspaceId ?? ''} pageId={currentPageId} />
      ) : null}
      <ListSettings blockId={blockId} />
      <StyleWarmup />
    </div>
  );
});
