// The values new items of a list receive: one row per pair of property and value, each a
// property form limited to that property.
import { useMemo, type ReactElement } from 'react';
import { Button, Flex, Form, Select } from 'antd';
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import dayjs from 'dayjs';
import styled from 'styled-components';
import { notionStore } from '../../notion/notionStore';
import { useRelationOptions } from '../../notion/useRelationOptions';
import type { DefaultValuePair, NotionDatabase, NotionDateValue, NotionProperty } from '../../notion/types';
import { DynamicDate, dateOnlyFormat, dynamicDateOptions } from '../../notion/vocabulary';
import { ListRow } from '../../ui/ListRow';
import { Section } from '../../ui/Section';
import { PlainSelect, type EditorProps } from '../form/editors';
import { PropertyForm, editorRegistry } from '../form/PropertyForm';
import {
  addDefault,
  canAddDefault,
  changeDefaultProperty,
  changeDefaultValue,
  defaultChoices,
  removeDefault,
  type PropertyOption,
} from './model';

const JoinedSelects = styled(Flex)`
  width: 100%;
  .ant-select .ant-select-selector {
    background: transparent !important;
  }
  .ant-select:hover,
  .ant-select-focused {
    z-index: 1;
  }
  .dynamic-date__mode {
    width: 100px;
    flex: none;
  }
  .dynamic-date__mode .ant-select-selector {
    border-top-right-radius: 0;
    border-bottom-right-radius: 0;
  }
  .dynamic-date__value {
    flex: 1;
    margin-left: -1px;
  }
  .dynamic-date__value .ant-select-selector,
  .dynamic-date__value.ant-picker {
    border-top-left-radius: 0;
    border-bottom-left-radius: 0;
  }
`;

interface DynamicDateFieldProps {
  property: NotionProperty;
  picker: ReactElement;
  value: NotionDateValue | null | undefined;
  onChange?: (value: unknown) => void;
}

/** A date default: "Dynamic" (today, tomorrow, resolved when an item is made) or "Fixed". */
export function DynamicDateField({ picker, value, onChange }: DynamicDateFieldProps) {
  const dynamic = !value || (typeof value.start === 'string' && value.start.startsWith('$'));
  return (
    <JoinedSelects className="dynamic-date">
      <Select
        className="dynamic-date__mode"
        aria-label="Date mode"
        value={dynamic ? 'var' : 'fixed'}
        options={[
          { value: 'var', label: 'Dynamic' },
          { value: 'fixed', label: 'Fixed' },
        ]}
        onChange={(mode) =>
          onChange?.(
            mode === 'fixed' ? { start: dayjs().format(dateOnlyFormat) } : { start: DynamicDate.TODAY },
          )
        }
      />
      {dynamic ? (
        <Select
          className="dynamic-date__value"
          aria-label="Dynamic date"
          value={value?.start}
          placeholder="Not set"
          options={dynamicDateOptions}
          onChange={(start) => onChange?.({ start })}
        />
      ) : (
        <div className="dynamic-date__value">{picker}</div>
      )}
    </JoinedSelects>
  );
}

const dateFieldRender = (property: NotionProperty, picker: ReactElement, inputs: EditorProps) => (
  <DynamicDateField
    property={property}
    picker={picker}
    value={inputs.value as NotionDateValue | null | undefined}
    onChange={inputs.onChange}
  />
);

const Rows = styled.div`
  .default-values-form__item .ant-form-item {
    margin-bottom: 0;
  }
  .default-values-form__item .ant-form-item-label {
    flex: 0 0 240px;
    max-width: 240px;
    text-align: left;
    padding: 0;
  }
  .default-values-form__item .ant-form-item-label > label {
    display: flex;
    gap: 6px;
    padding-left: 0;
    font-size: inherit;
    opacity: 1;
    width: 100%;
  }
  .default-values-form__item .ant-form-item-control {
    flex: 1;
    min-width: 0;
  }
  .default-values-form__select {
    width: 240px;
  }
`;

interface DefaultValuesEditorProps {
  blockId: string;
  workspaceId: string;
  defaultValues: DefaultValuePair[] | undefined;
  databaseInfo: NotionDatabase | undefined;
  options: PropertyOption[];
  onChange: (defaultValues: DefaultValuePair[]) => void;
}

export function DefaultValuesEditor({
  blockId,
  workspaceId,
  defaultValues,
  databaseInfo,
  options,
  onChange,
}: DefaultValuesEditorProps) {
  const pairs = useMemo(() => (Array.isArray(defaultValues) ? defaultValues : []), [defaultValues]);
  const relationOptionsMap = useRelationOptions(blockId);
  const fieldKeys = notionStore((s) => s.databaseFieldIdToFieldKeyMap[blockId]);
  const schema = databaseInfo?.properties;
  const entryOf = (id: string): [string, NotionProperty] | undefined => {
    const key = fieldKeys?.[id];
    if (key !== undefined && schema?.[key]) return [key, schema[key]];
    const found = Object.entries(schema ?? {}).find(([, p]) => p?.id === id);
    return found;
  };

  return (
    <Section
      title={
        <Flex align="center" justify="space-between" style={{ width: '100%' }}>
          <span>Default values</span>
          <Button
            type="text"
            size="small"
            icon={<PlusOutlined />}
            style={{ borderRadius: 10, margin: '2px 0' }}
            disabled={!canAddDefault(pairs, options)}
            onClick={() => onChange(addDefault(pairs, options))}
          >
            Add
          </Button>
        </Flex>
      }
    >
      <Rows>
        {pairs.map((pair, index) => {
          const [id, value] = pair;
          const entry = entryOf(id);
          const choices = defaultChoices(pairs, index, options).map((o) => ({
            value: o.value,
            label: o.label,
          }));
          return (
            <ListRow
              key={`${index}-${id}`}
              className="default-values-form__item"
              title={
                entry ? (
                  <Form component="div" layout="horizontal" colon={false}>
                    <PropertyForm
                      properties={{ [entry[0]]: entry[1] }}
                      widgets={editorRegistry}
                      workspaceId={workspaceId}
                      basedValue={value ? { [entry[0]]: value } : {}}
                      changedValue={{}}
                      relationOptionsMap={relationOptionsMap}
                      labelRender={() => (
                        <PlainSelect
                          className="default-values-form__select"
                          aria-label="Default value property"
                          value={id}
                          options={choices}
                          onChange={(next) => onChange(changeDefaultProperty(pairs, index, String(next)))}
                        />
                      )}
                      fieldRender={dateFieldRender}
                      onChange={(changes) => onChange(changeDefaultValue(pairs, index, changes[entry[0]]))}
                    />
                  </Form>
                ) : null
              }
              extra={
                <Button
                  type="text"
                  size="small"
                  aria-label="Remove default value"
                  icon={<DeleteOutlined />}
                  onClick={() => onChange(removeDefault(pairs, index))}
                />
              }
            />
          );
        })}
      </Rows>
    </Section>
  );
}
