// The signed-in first screen drawn from static data with the libraries alone, set up as the
// page's entry sets them up: the floor of the signed-in start-up (bench/startup-shell.page.ts).
// The frame (title bar, side bar with the profile, the lists' tree and its button, the list with
// its title and the item rows the product draws first, the quick-add row) is drawn with the UI
// library's components and the page's own presentational parts (its theme, page-wide styles,
// row, round check box, page icon, scroll area, title-bar button), so its fonts and boxes are the
// product's; the lists and items are the stand-in service's. None of the page's stores, records,
// synchronisation or list logic runs. The reveal is the page's.
import { useEffect } from 'react';
import { Outlet } from 'react-router-dom';
import { animated, useSpring } from '@react-spring/web';
import { Avatar, Button, Tree, Typography } from 'antd';
import {
  ArrowLeftOutlined,
  ArrowRightOutlined,
  EllipsisOutlined,
  HolderOutlined,
  MenuOutlined,
  PlusOutlined,
  SwapOutlined,
  UpOutlined,
} from '@ant-design/icons';
import styled from 'styled-components';
import { PageIcon, type NotionIcon } from '../src/ui/CachedImage';
import { GlobalStyle } from '../src/ui/GlobalStyle';
import { ListRow } from '../src/ui/ListRow';
import { RoundCheckbox } from '../src/ui/RoundCheckbox';
import { ScrollArea } from '../src/ui/ScrollArea';
import { TitleBarButton } from '../src/ui/slots/TitleBarButton';
import { FIRST_MOUNTS, ROW_PITCH } from '../src/lists/listPageModel';
import { profile } from '../tests/service/fixtures/account';
import { allTypesDatabase, taskItems, tasksDatabase } from '../tests/service/fixtures/databases';
import { version } from '../package.json';
import { layout, renderFloor, reveal, startErrorCapture } from './floorSetup';

startErrorCapture();

/**
 * Item rows drawn: the rows the product draws in full in its list's first drawing, before it has
 * measured a row. It has drawn these and more by the time its first rows are painted (5 to 10
 * here, fewer under load), so the floor never draws more than the product shows.
 */
const FLOOR_ROWS = FIRST_MOUNTS;
const TITLE_BAR = 32;

type Text = { plain_text?: string };
const titleOf = (texts: unknown) => ((texts ?? []) as Text[]).map((t) => t.plain_text ?? '').join('');
const listTitle = (db: { title?: unknown }) => titleOf(db.title);
const lists = [tasksDatabase(), allTypesDatabase()].map((db) => ({
  key: String(db.id),
  title: listTitle(db as { title?: unknown }),
  icon: (db.icon ?? null) as NotionIcon | null,
}));
type Item = { id: string; properties: { Name: { title: unknown }; Done: { checkbox: boolean } } };
const items = (taskItems() as unknown as Item[])
  .filter((item) => !item.properties.Done.checkbox)
  .slice(0, FLOOR_ROWS)
  .map((item) => ({ id: item.id, title: titleOf(item.properties.Name.title) }));
const person = profile() as { name: string };

const Bar = styled.div`
  position: absolute;
  top: 0;
  left: 0;
  right: 0;
  height: ${TITLE_BAR}px;
  display: flex;
  align-items: center;
  gap: 4px;
  padding-left: 16px;
  z-index: 2;
`;
const Sider = styled.div<{ $width: number }>`
  position: absolute;
  top: ${TITLE_BAR}px;
  bottom: 0;
  left: 0;
  width: ${(p) => p.$width}px;
  display: flex;
  flex-direction: column;
  padding: 0 8px 8px;
`;
const Body = styled.div<{ $left: number }>`
  position: absolute;
  inset: 0 0 0 ${(p) => p.$left}px;
`;
const Rows = styled.div`
  position: relative;
  margin: ${TITLE_BAR}px 24px 0;
`;

/** A row placed as the product places it, through the animation library's element. */
function Placed({ y, children }: { y: number; children: React.ReactNode }) {
  const style = useSpring({ y, immediate: true });
  return (
    <animated.div className="js-animated" style={{ ...style, position: 'absolute', left: 0, right: 0 }}>
      {children}
    </animated.div>
  );
}

function Screen() {
  const width = layout((s) => s.width);
  useEffect(reveal, []);
  const tree = [
    {
      key: 'home',
      title: (
        <span style={{ display: 'flex' }}>
          <span style={{ flex: 1 }}>Home</span>
          <Button type="text" size="small" icon={<EllipsisOutlined />} />
          <UpOutlined style={{ fontSize: 10 }} />
        </span>
      ),
      icon: <MenuOutlined />,
      children: lists.map((l) => ({
        key: l.key,
        title: l.title,
        icon: <PageIcon data={l.icon} cacheKey={l.key} />,
        isLeaf: true,
      })),
    },
  ];
  return (
    <>
      <Bar>
        <MenuOutlined style={{ fontSize: 20 }} />
        <div style={{ marginLeft: width - 40 }}>
          <TitleBarButton icon={<ArrowLeftOutlined />} />
          <TitleBarButton icon={<ArrowRightOutlined />} />
        </div>
        <div style={{ flex: 1 }} />
        <TitleBarButton icon={<EllipsisOutlined />} />
      </Bar>
      <Sider $width={width}>
        <ListRow icon={<Avatar size="small">{person.name[0]}</Avatar>} title={person.name} />
        <div style={{ flex: 1, minHeight: 0 }}>
          <ScrollArea style={{ height: '100%' }}>
            <Tree.DirectoryTree
              style={{ fontSize: 12 }}
              treeData={tree}
              blockNode
              draggable={{ icon: <HolderOutlined /> }}
              showIcon
              switcherIcon={() => null}
              selectedKeys={[lists[0].key]}
              expandedKeys={['home']}
            />
          </ScrollArea>
        </div>
        <Button type="text" size="small" block icon={<PlusOutlined />}>
          Import or create
        </Button>
        <Typography.Text type="secondary">V {version}</Typography.Text>
      </Sider>
      <Body $left={width}>
        <ScrollArea style={{ height: '100%' }}>
          <Rows style={{ height: 70 + items.length * ROW_PITCH }}>
            <Placed y={0}>
              <Button type="text" size="large">
                <Typography.Title level={3} style={{ margin: 0, fontWeight: 'normal' }}>
                  <span>{lists[0].title}</span>
                  <SwapOutlined style={{ fontSize: 18 }} />
                </Typography.Title>
              </Button>
            </Placed>
            {items.map((item, i) => (
              <Placed key={item.id} y={70 + i * ROW_PITCH}>
                <ListRow
                  className="item-row"
                  icon={<RoundCheckbox size={22} checked={false} />}
                  title={<Typography.Text className="item-row__title">{item.title}</Typography.Text>}
                />
              </Placed>
            ))}
          </Rows>
        </ScrollArea>
        <div style={{ position: 'absolute', bottom: 0, left: 0, right: 0, padding: 16 }}>
          <ListRow icon={<PlusOutlined />} title={<input placeholder="Add data" style={{ border: 0 }} />} />
        </div>
      </Body>
      <Outlet />
    </>
  );
}

renderFloor(Screen, GlobalStyle);
