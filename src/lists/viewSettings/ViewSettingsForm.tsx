// The sections of the view settings: base, item, group, calculate and default values. Each
// hands its new part to the form, which passes on a new working copy.
import { useMemo, type ReactNode } from 'react';
import { Flex, Segmented, Switch } from 'antd';
import styled from 'styled-components';
import type { BlockConfig } from '../../notion/blockTypes';
import type { NotionDatabase } from '../../notion/types';
import {
  dateFormatTypeOptions,
  defaultDateFormatType,
  notionPalette,
  type CalculateScheme,
  type DateFormatType,
} from '../../notion/vocabulary';
import { ListRow } from '../../ui/ListRow';
import { RoundCheckbox } from '../../ui/RoundCheckbox';
import { Section } from '../../ui/Section';
import { aggregationOptions } from '../aggregation';
import { PlainSelect, PlainTextArea } from '../form/editors';
import { CustomDisplayEditor } from './CustomDisplayEditor';
import { DefaultValuesEditor } from './DefaultValuesEditor';
import {
  NO_FIELD,
  customDisplayOn,
  groupsByDate,
  nonTitleOptions,
  propertyOptions,
  setCalculateField,
  setCalculateFormat,
  setCalculateScheme,
  setCheckable,
  setCustomDisplay,
  setGroupDateFormat,
  setGroupKey,
  setGroupScheme,
  setLayouts,
  setRenderAsLink,
  setTheme,
  setTitle,
  themeColor,
  type Calculate,
  type GroupBy,
  type OnOff,
  type PropertyOption,
} from './model';

const Body = styled.div`
  padding: 24px 0;
  .theme--dark & .ant-segmented {
    background: #2b2b2b;
  }
  .view-settings__select {
    min-width: 160px;
    margin-right: -8px;
    text-align: right;
  }
  .view-settings__select .ant-select-selection-item {
    text-align: right;
  }
  .view-settings__title.ant-input {
    width: 200px;
    text-align: right;
  }
  .view-settings__format.ant-input {
    width: 160px;
    text-align: right;
    resize: none;
  }
`;

const capitalised = (name: string) => name.charAt(0).toUpperCase() + name.slice(1);

const themeChoices = (Object.keys(notionPalette) as (keyof typeof notionPalette)[]).map((name) => ({
  value: name,
  label: (
    <Flex align="center" gap={8} style={{ display: 'inline-flex' }}>
      <RoundCheckbox
        size={14}
        checked={false}
        primaryColor={notionPalette[name]}
        uncheckColor={notionPalette[name]}
        style={{ pointerEvents: 'none' }}
        tabIndex={-1}
      />
      {capitalised(name)}
    </Flex>
  ),
}));

const onOffOptions = [
  { label: 'Off', value: 'never' },
  { label: 'Auto', value: 'auto' },
];

const Row = ({ title, children }: { title: string; children: ReactNode }) => (
  <ListRow className="view-settings__row" title={title} extra={children} />
);

interface WholeProps {
  data: BlockConfig;
  onChange: (config: BlockConfig) => void;
}

export function BaseSection({ data, onChange, title }: WholeProps & { title: string }) {
  return (
    <Section title="Base">
      <Row title="Title">
        <PlainTextArea
          className="view-settings__title"
          aria-label="Title"
          autoSize
          placeholder={title}
          value={data.display?.title?.content ?? ''}
          onChange={(e) => onChange(setTitle(data, e.target.value))}
        />
      </Row>
      <Row title="Theme">
        <PlainSelect
          className="view-settings__select"
          aria-label="Theme"
          value={themeColor(data)}
          options={themeChoices}
          popupMatchSelectWidth={false}
          onChange={(color) => onChange(setTheme(data, String(color)))}
        />
      </Row>
    </Section>
  );
}

export function ItemSection({ data, onChange, options }: WholeProps & { options: PropertyOption[] }) {
  const custom = customDisplayOn(data);
  return (
    <Section title="Item">
      <Row title="Checkable">
        <Segmented
          aria-label="Checkable"
          value={data.checkable?.scheme ?? 'auto'}
          options={onOffOptions}
          onChange={(scheme) => onChange(setCheckable(data, scheme as OnOff))}
        />
      </Row>
      <Row title="Render as link">
        <Segmented
          aria-label="Render as link"
          value={data.renderAsLink?.scheme ?? 'auto'}
          options={onOffOptions}
          onChange={(scheme) => onChange(setRenderAsLink(data, scheme as OnOff))}
        />
      </Row>
      <Row title="Custom display">
        <Switch
          aria-label="Custom display"
          checked={custom}
          onChange={(on) => onChange(setCustomDisplay(data, on))}
        />
      </Row>
      {custom ? (
        <CustomDisplayEditor
          layouts={data.item?.layouts}
          options={options}
          onChange={(layouts) => onChange(setLayouts(data, layouts))}
        />
      ) : null}
    </Section>
  );
}

export function GroupSection({
  groupBy,
  options,
  onChange,
}: {
  groupBy: GroupBy | undefined;
  options: PropertyOption[];
  onChange: (groupBy: GroupBy) => void;
}) {
  const scheme = groupBy?.scheme ?? 'never';
  const choices = nonTitleOptions(options).map((o) => ({ value: o.value, label: o.label }));
  return (
    <Section title="Group">
      <Row title="Scheme">
        <Segmented
          aria-label="Group scheme"
          value={scheme}
          options={[
            { label: 'None', value: 'never' },
            { label: 'Field', value: 'field' },
          ]}
          onChange={(next) => onChange(setGroupScheme(next as 'never' | 'field', options))}
        />
      </Row>
      {scheme === 'field' && groupBy ? (
        <Row title="Group By">
          <PlainSelect
            className="view-settings__select"
            aria-label="Group By"
            value={groupBy.keys?.[0]}
            options={choices}
            popupMatchSelectWidth={false}
            onChange={(id) => onChange(setGroupKey(groupBy, String(id)))}
          />
        </Row>
      ) : null}
      {scheme === 'field' && groupBy && groupsByDate(groupBy, options) ? (
        <Row title="Date format">
          <PlainSelect
            className="view-settings__select"
            aria-label="Date format"
            value={groupBy.dateFormatType ?? defaultDateFormatType}
            options={dateFormatTypeOptions}
            popupMatchSelectWidth={false}
            onChange={(type) => onChange(setGroupDateFormat(groupBy, type as DateFormatType))}
          />
        </Row>
      ) : null}
    </Section>
  );
}

export function CalculateSection({
  calculate,
  options,
  onChange,
}: {
  calculate: Calculate | undefined;
  options: PropertyOption[];
  onChange: (calculate: Calculate) => void;
}) {
  const current = calculate ?? {};
  const field = current.field ?? undefined;
  const fieldType = options.find((o) => o.value === field)?.type;
  return (
    <Section title="Calculate">
      <Row title="Field">
        <PlainSelect
          className="view-settings__select"
          aria-label="Calculate field"
          value={field ?? NO_FIELD}
          options={[
            { value: NO_FIELD, label: 'None' },
            ...nonTitleOptions(options).map((o) => ({ value: o.value, label: o.label })),
          ]}
          popupMatchSelectWidth={false}
          onChange={(id) => onChange(setCalculateField(current, String(id)))}
        />
      </Row>
      {field ? (
        <>
          <Row title="Scheme">
            <PlainSelect
              className="view-settings__select"
              aria-label="Calculate scheme"
              value={current.scheme ?? 'count-all'}
              options={aggregationOptions(fieldType)}
              popupMatchSelectWidth={false}
              placement="bottomRight"
              onChange={(scheme) => onChange(setCalculateScheme(current, scheme as CalculateScheme))}
            />
          </Row>
          <Row title="Format">
            <PlainTextArea
              className="view-settings__format"
              aria-label="Format"
              rows={1}
              placeholder="Default: %s"
              value={current.format ?? ''}
              onChange={(e) => onChange(setCalculateFormat(current, e.target.value))}
            />
          </Row>
        </>
      ) : null}
    </Section>
  );
}

interface ViewSettingsFormProps {
  blockId: string;
  workspaceId: string;
  title: string;
  data: BlockConfig;
  databaseInfo: NotionDatabase | undefined;
  onChange: (config: BlockConfig) => void;
  /** How many sections are drawn, from the first (all when absent): a form drawn ahead comes in steps. */
  sections?: number;
}

type SectionProps = Omit<ViewSettingsFormProps, 'sections'> & { options: ReturnType<typeof propertyOptions> };

// The form's sections, in order.
const SECTIONS: ((p: SectionProps) => ReactNode)[] = [
  (p) => <BaseSection key="base" data={p.data} title={p.title} onChange={p.onChange} />,
  (p) => <ItemSection key="item" data={p.data} options={p.options} onChange={p.onChange} />,
  (p) => (
    <GroupSection
      key="group"
      groupBy={p.data.groupBy}
      options={p.options}
      onChange={(groupBy) => p.onChange({ ...p.data, groupBy })}
    />
  ),
  (p) => (
    <CalculateSection
      key="calculate"
      calculate={p.data.calculate}
      options={p.options}
      onChange={(calculate) => p.onChange({ ...p.data, calculate })}
    />
  ),
  (p) => (
    <DefaultValuesEditor
      key="default-values"
      blockId={p.blockId}
      workspaceId={p.workspaceId}
      defaultValues={p.data.defaultValues}
      databaseInfo={p.databaseInfo}
      options={p.options}
      onChange={(defaultValues) => p.onChange({ ...p.data, defaultValues })}
    />
  ),
];

/** The number of sections of the form. */
export const FORM_SECTIONS = SECTIONS.length;

export function ViewSettingsForm({ sections = FORM_SECTIONS, ...props }: ViewSettingsFormProps) {
  const options = useMemo(() => propertyOptions(props.databaseInfo), [props.databaseInfo]);
  return (
    <Body className="view-settings">
      {SECTIONS.slice(0, sections).map((section) => section({ ...props, options }))}
    </Body>
  );
}
