// Draws one placed property value of an item row from its display data.
import { memo, useMemo, type CSSProperties, type MouseEvent, type ReactNode } from 'react';
import { Avatar, Carousel, Space, Tag, Typography } from 'antd';
import styled from 'styled-components';
import { openExternal } from '../foundation/openExternal';
import { paletteColor, toDisplayData, type DisplayData } from '../notion/display';
import type { PropertyValueRecord, RelationOption } from '../notion/types';
import { DisplayType, FitType } from '../notion/vocabulary';
import { CachedAvatar, CachedImage } from '../ui/CachedImage';
import {
  avatarSizes,
  dotColor,
  dotSizes,
  fallbackLetter,
  peopleAvatarSizes,
  sized,
  textScales,
} from './itemRowModel';
import type { ItemLayout } from './types';

export const ColorDot = styled.span<{ $color: string; $size?: number }>`
  display: inline-block;
  flex: none;
  border-radius: 50%;
  background: ${(p) => p.$color};
  width: ${(p) => p.$size ?? 6}px;
  height: ${(p) => p.$size ?? 6}px;
`;

const CarouselBox = styled.div`
  border-radius: 6px;
  overflow: hidden;
  height: 100%;
  .slick-slider,
  .slick-list,
  .slick-track,
  .slick-slide,
  .slick-slide > div,
  img {
    height: 100%;
  }
  img {
    width: 100%;
    display: block;
  }
`;

const ImageStrip = styled.div`
  overflow: auto;
  height: 100%;
  & > div {
    display: flex;
    gap: 8px;
    height: 100%;
  }
  img {
    height: 100%;
    border-radius: 6px;
    flex: none;
  }
`;

const grey: CSSProperties = { filter: 'grayscale(1)' };
const stop = (event: MouseEvent) => event.stopPropagation();

interface FieldRendererProps {
  data?: PropertyValueRecord;
  layout?: ItemLayout;
  title?: string;
  block?: boolean;
  relationMap?: Record<string, RelationOption>;
  /** The item the value belongs to: its pictures are cached under names that include it. */
  itemId?: string;
}

function SmallText({ layout, children }: { layout: ItemLayout; children: ReactNode }) {
  return (
    <Typography.Text
      type={layout.secondary ? 'secondary' : undefined}
      style={{ fontSize: `${sized(textScales, layout)}em` }}
    >
      {children}
    </Typography.Text>
  );
}

function draw(d: DisplayData, layout: ItemLayout, title: string | undefined, itemId: string): ReactNode {
  const secondary = layout.secondary === true;
  const filter = secondary ? grey : undefined;
  const letter = fallbackLetter(title);
  const itemScope = `${itemId}-${layout.field}`;
  switch (d.type) {
    case DisplayType.TEXT:
      return d.text === undefined ? null : <SmallText layout={layout}>{d.text}</SmallText>;
    case DisplayType.AVATAR:
      return (
        <CachedAvatar
          shape="square"
          size={sized(avatarSizes, layout)}
          src={d.url}
          cacheName={d.userId ? `people-${d.userId}` : `${d.pageId}-${d.name}`}
          style={filter}
        >
          {letter}
        </CachedAvatar>
      );
    case DisplayType.AVATAR_GROUP: {
      const size = sized(avatarSizes, layout);
      if (d.items && d.items.length > 0) {
        return (
          <Avatar.Group>
            {d.items.map((item, index) => (
              <CachedAvatar
                key={`${index}-${item.url}`}
                shape="square"
                size={size}
                src={item.url ?? undefined}
                cacheName={item.id ? `people-${item.id}` : `${itemScope}-${index}-${item.name}`}
                style={filter}
              />
            ))}
          </Avatar.Group>
        );
      }
      if (layout.placeholder) {
        return (
          <CachedAvatar shape="square" size={size} cacheName="placeholder" style={filter}>
            {letter}
          </CachedAvatar>
        );
      }
      return null;
    }
    case DisplayType.DOT:
      return <ColorDot $size={sized(dotSizes, layout)} $color={dotColor(d.color, secondary)} />;
    case DisplayType.DOT_LIST: {
      const size = sized(dotSizes, layout);
      if (d.colors)
        return d.colors.map((color, index) => (
          <ColorDot key={index} $size={size} $color={dotColor(color, secondary)} />
        ));
      return layout.placeholder ? <ColorDot $size={size} $color={dotColor(undefined, secondary)} /> : null;
    }
    case DisplayType.TAG:
      return <Tag color={paletteColor(d.color, secondary)}>{d.name}</Tag>;
    case DisplayType.TAG_LIST:
      return d.tagList
        ? d.tagList.map((tag, index) => (
            <Tag key={`${index}-${tag.name}`} color={paletteColor(tag.color, secondary)}>
              {tag.name}
            </Tag>
          ))
        : null;
    case DisplayType.PEOPLE_FULL:
      return d.peopleList
        ? d.peopleList.map((person, index) => (
            <Space key={`${index}-${person.name}`} size={4}>
              <CachedAvatar
                shape="square"
                size={sized(peopleAvatarSizes, layout)}
                src={person.url}
                cacheName={`people-${person.id ?? person.name}`}
              />
              <SmallText layout={layout}>{person.name}</SmallText>
            </Space>
          ))
        : null;
    case DisplayType.FILE_LIST:
    case DisplayType.FILE_GRID:
      return d.fileList
        ? d.fileList.map((file, index) => (
            <Tag
              key={`${index}-${file.name}`}
              style={file.url ? { cursor: 'pointer' } : undefined}
              onClick={
                file.url
                  ? (event) => {
                      event.stopPropagation();
                      void openExternal(file.url as string).catch(() => undefined);
                    }
                  : undefined
              }
            >
              {file.name}
            </Tag>
          ))
        : null;
    case DisplayType.IMAGE_CAROUSEL: {
      // Without pictures there is nothing to page through: an empty box would read as broken.
      if (!d.fileList?.length) return null;
      const fit = layout.fit === FitType.COVER ? 'cover' : 'contain';
      return (
        <CarouselBox onClick={stop}>
          <Carousel>
            {(d.fileList ?? []).map((file, index) => (
              <div key={`${index}-${file.name}`}>
                <CachedImage
                  src={file.url ?? undefined}
                  cacheName={`${itemScope}-${index}-${file.name}`}
                  style={{ objectFit: fit }}
                />
              </div>
            ))}
          </Carousel>
        </CarouselBox>
      );
    }
    case DisplayType.IMAGE_LIST:
      if (!d.fileList?.length) return null;
      return (
        <ImageStrip>
          <div onClick={stop}>
            {(d.fileList ?? []).map((file, index) => (
              <CachedImage
                key={`${index}-${file.name}`}
                src={file.url ?? undefined}
                cacheName={`${itemScope}-${index}-${file.name}`}
              />
            ))}
          </div>
        </ImageStrip>
      );
    case DisplayType.LIST:
      return d.list.map((entry, index) => (
        <div key={`${index}-${entry.text}`}>
          <SmallText layout={layout}>{entry.text}</SmallText>
        </div>
      ));
    default:
      return null;
  }
}

const isNothing = (drawing: ReactNode) =>
  drawing === null || drawing === undefined || (Array.isArray(drawing) && drawing.length === 0);

/** Whether a value draws anything in an element (the cover is left out when none of its values does). */
export function drawsSomething(
  data: PropertyValueRecord | undefined,
  layout: ItemLayout,
  title?: string,
): boolean {
  const display = data ? toDisplayData(data, layout) : undefined;
  return !!display && !isNothing(draw(display, layout, title, ''));
}

/** One placed property value, drawn by the type of its display data. */
export const FieldRenderer = memo(function FieldRenderer({
  data,
  layout,
  title,
  block,
  relationMap,
  itemId = '',
}: FieldRendererProps) {
  // The display model reads a formula by its result.
  const display = useMemo(
    () => (data && layout ? toDisplayData(data, layout, relationMap) : undefined),
    [data, layout, relationMap],
  );
  if (!data || !layout) return null;
  if (!display) return null;
  const drawing = draw(display, layout, title, itemId);
  if (isNothing(drawing)) return null;
  return block ? <div className="field-renderer">{drawing}</div> : <>{drawing}</>;
});
