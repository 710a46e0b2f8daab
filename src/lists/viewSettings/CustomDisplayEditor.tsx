// The custom arrangement of a list's rows: a preview row with one block per slot; a block's
// popover adds or updates an item of that slot.
import { useMemo, useState, type ReactNode } from 'react';
import { Button, Flex, Form, Popover, Segmented, Switch, Tag } from 'antd';
import { CloseOutlined } from '@ant-design/icons';
import styled from 'styled-components';
import { appStateStore } from '../../foundation/appStateStore';
import { pageModal } from '../../foundation/pageHandles';
import { allowsFit, allowsPlaceholder, allowsSecondary, allowsSize } from '../../notion/display';
import type { ItemLayout } from '../../notion/blockTypes';
import {
  FitType,
  PositionType,
  SizeType,
  displayTypeLabels,
  fitTypeLabels,
  sizeTypeLabels,
  type DisplayType,
} from '../../notion/vocabulary';
import { ListRow } from '../../ui/ListRow';
import { PlainSelect } from '../form/editors';
import {
  addLayout,
  changePending,
  displayChoices,
  newPendingItem,
  removeLayout,
  slotItems,
  slotMap,
  updateLayout,
  type PropertyOption,
} from './model';

const Block = styled.div<{ $primary: string; $stack: boolean; $full: boolean }>`
  position: relative;
  display: flex;
  flex-direction: ${(p) => (p.$stack ? 'column' : 'row')};
  flex-wrap: wrap;
  align-items: flex-start;
  gap: 4px;
  padding: 4px;
  min-height: 36px;
  min-width: 80px;
  ${(p) => (p.$full ? 'width: 100%;' : '')}
  border: 1px dashed rgba(160, 160, 160, 0.4);
  border-radius: 6px;
  cursor: pointer;
  transition: border-color 0.2s ease-out;
  &:hover,
  &.open {
    border-color: ${(p) => p.$primary};
  }
  .custom-display__slot-name {
    position: absolute;
    inset: 0;
    display: flex;
    align-items: center;
    justify-content: center;
    opacity: 0.3;
    pointer-events: none;
  }
  .ant-tag {
    position: relative;
    height: 24px;
    line-height: 22px;
    margin: 0;
  }
  .ant-tag .anticon-close {
    margin-left: 8px;
  }
`;

const slotNames: Record<PositionType, string> = {
  [PositionType.HEADER]: 'Header',
  [PositionType.COVER]: 'Cover',
  [PositionType.LEFT]: 'Left',
  [PositionType.TITLE]: 'Title',
  [PositionType.BODY]: 'Body',
  [PositionType.RIGHT]: 'Right',
  [PositionType.FOOTER]: 'Footer',
};

const optionsOf = <T extends string>(labels: Record<T, string>) =>
  (Object.keys(labels) as T[]).map((value) => ({ value, label: labels[value] }));

interface Editing {
  slot: PositionType;
  item: ItemLayout;
  index: number;
}

function ItemForm({
  editing,
  options,
  onChange,
  onCancel,
  onDone,
}: {
  editing: Editing;
  options: PropertyOption[];
  onChange: (change: Partial<ItemLayout>) => void;
  onCancel: () => void;
  onDone: () => void;
}) {
  const { item, index } = editing;
  const displayOptions = displayChoices(item, options).map((value) => ({
    value,
    label: displayTypeLabels[value],
  }));
  const fieldOptions = options.map((o) => ({ value: o.value, label: o.label }));
  return (
    <Form
      labelCol={{ span: 7 }}
      wrapperCol={{ span: 17 }}
      labelAlign="left"
      colon={false}
      style={{ width: 340, margin: '24px 0 8px' }}
      className="custom-display__form"
    >
      <Form.Item label="Field" style={{ marginBottom: 16 }}>
        <PlainSelect
          showSearch
          optionFilterProp="label"
          aria-label="Field"
          value={item.field || undefined}
          options={fieldOptions}
          onChange={(field) => onChange({ field: String(field) })}
        />
      </Form.Item>
      <Form.Item label="Display" style={{ marginBottom: 16 }}>
        <PlainSelect
          showSearch
          optionFilterProp="label"
          aria-label="Display"
          value={item.displayType}
          options={displayOptions}
          onChange={(displayType) => onChange({ displayType: displayType as DisplayType })}
        />
      </Form.Item>
      {allowsSize(item.displayType) ? (
        <Form.Item label="Size" style={{ marginBottom: 16 }}>
          <Segmented
            block
            value={item.size ?? SizeType.SIZE_MEDIUM}
            options={optionsOf(sizeTypeLabels)}
            onChange={(size) => onChange({ size: size as SizeType })}
          />
        </Form.Item>
      ) : null}
      {allowsFit(item.displayType) ? (
        <Form.Item label="Fit" style={{ marginBottom: 16 }}>
          <Segmented
            block
            value={item.fit ?? FitType.COVER}
            options={optionsOf(fitTypeLabels)}
            onChange={(fit) => onChange({ fit: fit as FitType })}
          />
        </Form.Item>
      ) : null}
      {allowsSecondary(item.displayType) ? (
        <Form.Item label="Secondary" style={{ marginBottom: 16 }}>
          <Switch
            aria-label="Secondary"
            checked={item.secondary === true}
            onChange={(secondary) => onChange({ secondary })}
          />
        </Form.Item>
      ) : null}
      {allowsPlaceholder(item.displayType) ? (
        <Form.Item label="Placeholder" style={{ marginBottom: 16 }}>
          <Switch
            aria-label="Placeholder"
            checked={item.placeholder === true}
            onChange={(placeholder) => onChange({ placeholder })}
          />
        </Form.Item>
      ) : null}
      <Flex justify="flex-end" gap={8}>
        <Button onClick={onCancel}>Cancel</Button>
        <Button type="primary" disabled={!item.field} onClick={onDone}>
          {index < 0 ? 'Add' : 'Update'}
        </Button>
      </Flex>
    </Form>
  );
}

interface CustomDisplayEditorProps {
  layouts: ItemLayout[] | undefined;
  options: PropertyOption[];
  onChange: (layouts: ItemLayout[]) => void;
}

export function CustomDisplayEditor({ layouts, options, onChange }: CustomDisplayEditorProps) {
  const primaryColor = appStateStore((s) => s.primaryColor);
  const map = useMemo(() => slotMap(layouts, options), [layouts, options]);
  const [editing, setEditing] = useState<Editing | undefined>();
  const labelOf = (field: string) => options.find((o) => o.value === field)?.label ?? '';

  const toggle = (slot: PositionType, start: () => Editing) =>
    setEditing((open) => (open?.slot === slot ? undefined : start()));

  const confirmRemove = (slot: PositionType, index: number) => {
    pageModal().confirm({
      title: 'Confirm remove display config item',
      okText: 'OK',
      cancelText: 'Cancel',
      onOk: () => onChange(removeLayout(map, slot, index)),
    });
  };

  const block = (slot: PositionType): ReactNode => {
    const open = editing?.slot === slot;
    const items = slotItems(map, slot);
    return (
      <Popover
        open={open}
        trigger={[]}
        destroyTooltipOnHide
        overlayInnerStyle={{ padding: 24 }}
        title={
          editing && open
            ? editing.index < 0
              ? 'Add display config item'
              : 'Update display config item'
            : undefined
        }
        content={
          editing && open ? (
            <ItemForm
              editing={editing}
              options={options}
              onChange={(change) =>
                setEditing({ ...editing, item: changePending(editing.item, change, options) })
              }
              onCancel={() => setEditing(undefined)}
              onDone={() => {
                onChange(
                  editing.index < 0
                    ? addLayout(layouts, editing.item, options)
                    : updateLayout(map, editing.index, editing.item),
                );
                setEditing(undefined);
              }}
            />
          ) : null
        }
      >
        <Block
          className={`custom-display__block custom-display__block--${slot}${open ? ' open' : ''}`}
          $primary={primaryColor}
          $stack={slot === PositionType.LEFT || slot === PositionType.RIGHT}
          $full={slot !== PositionType.LEFT && slot !== PositionType.RIGHT}
          onClick={() => toggle(slot, () => ({ slot, item: newPendingItem(slot, options), index: -1 }))}
        >
          <span className="custom-display__slot-name">{slotNames[slot]}</span>
          {items.map((item, index) => (
            <Tag
              key={`${index}-${item.field}`}
              className="custom-display__item"
              onClick={(e) => {
                e.stopPropagation();
                toggle(slot, () => ({ slot, item: { ...item }, index }));
              }}
            >
              {labelOf(item.field)}
              <CloseOutlined
                aria-label="Remove"
                onClick={(e) => {
                  e.stopPropagation();
                  confirmRemove(slot, index);
                }}
              />
            </Tag>
          ))}
        </Block>
      </Popover>
    );
  };

  return (
    <ListRow
      className="custom-display"
      header={block(PositionType.HEADER)}
      cover={block(PositionType.COVER)}
      icon={block(PositionType.LEFT)}
      title={block(PositionType.TITLE)}
      body={block(PositionType.BODY)}
      extra={block(PositionType.RIGHT)}
      footer={block(PositionType.FOOTER)}
    />
  );
}
