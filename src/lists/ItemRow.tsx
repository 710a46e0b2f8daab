// One item of a connected list as a row: tick box, title or link, and the placed values.
import { memo, useCallback, useLayoutEffect, useMemo, useRef, type MouseEvent, type ReactNode } from 'react';
import { Button, Typography } from 'antd';
import { MinusCircleFilled, PlusCircleFilled } from '@ant-design/icons';
import { appStateStore } from '../foundation/appStateStore';
import { openExternal } from '../foundation/openExternal';
import { pageTitle } from '../notion/recordFields';
import { notionStore } from '../notion/notionStore';
import type { NotionPage, RelationOption } from '../notion/types';
import { PositionType } from '../notion/vocabulary';
import { CoverBox } from '../ui/CoverBox';
import { ListRow } from '../ui/ListRow';
import { RoundCheckbox } from '../ui/RoundCheckbox';
import { FieldRenderer, drawsSomething } from './FieldRenderer';
import {
  elementValue,
  groupSlots,
  itemLink,
  rowMoment,
  safeHref,
  toggledMomentChecked,
  toggledMomentExcluded,
} from './itemRowModel';
import type { ItemLayout } from './types';

export interface ItemRowProps {
  blockId: string;
  data: NotionPage;
  checked: boolean;
  active: boolean;
  hasStatus: boolean;
  isUrl: boolean;
  urlKey: string;
  displayConfig?: { scheme?: string; layouts?: ItemLayout[] };
  relationMap?: Record<string, Record<string, RelationOption>>;
  onClick?: () => void;
  onCheckChange?: (checked: boolean) => void;
}

const stop = (event: MouseEvent) => event.stopPropagation();

const TickBox = memo(function TickBox({
  checked,
  primaryColor,
  onTick,
}: {
  checked: boolean;
  primaryColor: string;
  onTick: (next: boolean) => void;
}) {
  return (
    <span onClick={stop} className="item-row__check">
      <RoundCheckbox
        size={22}
        checked={checked}
        primaryColor={primaryColor}
        onChange={(event) => onTick(event.target.checked)}
      />
    </span>
  );
});
const noFields: Record<string, string> = {};

export const ItemRow = memo(function ItemRow({
  blockId,
  data,
  checked,
  active,
  hasStatus,
  isUrl,
  urlKey,
  displayConfig,
  relationMap,
  onClick,
  onCheckChange,
}: ItemRowProps) {
  const primaryColor = appStateStore((s) => s.primaryColor);
  const moment = appStateStore((s) => s.momentCheckMap[blockId]);
  const fieldMap = notionStore((s) => s.databaseFieldIdToFieldKeyMap[blockId]) ?? noFields;
  const slots = useMemo(() => groupSlots(displayConfig), [displayConfig]);
  const title = useMemo(() => pageTitle(data.properties), [data]);
  const id = data.id;
  const link = itemLink(data.properties, urlKey);
  const { enabled, inChecked, inExcluded, shownChecked } = rowMoment(moment, id, checked);
  const linkRow = isUrl && !!link && !enabled;

  const toggle = useCallback(
    (next: boolean) => {
      const state = appStateStore.getState();
      const current = state.momentCheckMap[blockId];
      if (current?.enabled) {
        const updated = toggledMomentChecked(current, id, next);
        if (updated) state.setMomentCheck(blockId, { checked: updated });
        return;
      }
      onCheckChange?.(next);
    },
    [blockId, id, onCheckChange],
  );

  // The row may be drawn for another item later (its holder is handed on as the list scrolls);
  // the fields of each item are drawn anew, as images are fetched when they are first drawn.
  const place = (slot: PositionType): ReactNode[] =>
    slots[slot].map((layout, index) => (
      <FieldRenderer
        key={`${id}-${index}`}
        data={elementValue(data.properties, fieldMap, layout.field)}
        layout={layout}
        title={title}
        block={slot === PositionType.BODY}
        relationMap={relationMap?.[layout.field]}
        itemId={id}
      />
    ));
  const some = (nodes: ReactNode[]) => (nodes.length > 0 ? nodes : undefined);

  // The tick box's handler stays the same from drawing to drawing, so that a row drawn for
  // another item in the same state leaves its tick box as it is.
  const latestToggle = useRef(toggle);
  useLayoutEffect(() => {
    latestToggle.current = toggle;
  });
  const onTick = useCallback((next: boolean) => latestToggle.current(next), []);
  const tickBox =
    hasStatus || enabled ? (
      <TickBox checked={shownChecked} primaryColor={primaryColor} onTick={onTick} />
    ) : null;
  const left = place(PositionType.LEFT);
  const icon =
    tickBox || left.length > 0 ? (
      <>
        {tickBox}
        {left}
      </>
    ) : undefined;

  const titleSlot = place(PositionType.TITLE);
  const titleContent = titleSlot.length > 0 ? titleSlot : title;
  const titleStyle = { color: 'inherit', textDecoration: shownChecked ? 'line-through' : undefined };
  const href = linkRow ? safeHref(link) : undefined;
  const titleNode = linkRow ? (
    <Typography.Link
      className="item-row__title"
      style={titleStyle}
      type={shownChecked ? 'secondary' : undefined}
      target="_blank"
      href={href}
      onClick={(event) => {
        event.preventDefault();
        event.stopPropagation();
        if (link) void openExternal(link).catch(() => undefined);
      }}
    >
      {titleContent}
    </Typography.Link>
  ) : (
    <Typography.Text
      className="item-row__title"
      style={titleStyle}
      type={shownChecked ? 'secondary' : undefined}
    >
      {titleContent}
    </Typography.Text>
  );

  const right = place(PositionType.RIGHT);
  const excludeButton =
    enabled && !inChecked ? (
      <Button
        type="text"
        size="small"
        className="item-row__exclude"
        style={{ marginRight: -8 }}
        icon={
          inExcluded ? (
            <PlusCircleFilled style={{ opacity: 1 }} />
          ) : (
            <MinusCircleFilled style={{ opacity: 0.5 }} />
          )
        }
        onClick={(event) => {
          event.stopPropagation();
          const state = appStateStore.getState();
          state.setMomentCheck(blockId, {
            excluded: toggledMomentExcluded(state.momentCheckMap[blockId], id),
          });
        }}
      />
    ) : null;
  const coverShown = slots[PositionType.COVER].some((layout) =>
    drawsSomething(elementValue(data.properties, fieldMap, layout.field), layout, title),
  );
  const cover = coverShown ? place(PositionType.COVER) : [];

  return (
    <ListRow
      className={`item-row${shownChecked ? ' item-row--done' : ''}`}
      data-item-id={id}
      style={{
        outline: active ? `2px solid ${primaryColor}` : undefined,
        outlineOffset: active ? -2 : undefined,
        marginBottom: 0,
        opacity: enabled && inExcluded ? 0.5 : 1,
      }}
      icon={icon}
      title={titleNode}
      extra={
        right.length > 0 || excludeButton ? (
          <>
            {right}
            {excludeButton}
          </>
        ) : undefined
      }
      body={some(place(PositionType.BODY))}
      header={some(place(PositionType.HEADER))}
      footer={some(place(PositionType.FOOTER))}
      cover={cover.length > 0 ? <CoverBox>{cover}</CoverBox> : undefined}
      onClick={() => {
        if (appStateStore.getState().momentCheckMap[blockId]?.enabled) toggle(!inChecked);
        else onClick?.();
      }}
    />
  );
});
