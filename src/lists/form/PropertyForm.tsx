// The properties of one item as labelled rows, one editor per Notion type. The form stores
// nothing: every change goes to the caller as the whole change map.
import { memo, useCallback, useMemo, useRef, type ReactNode } from 'react';
import type { NotionProperty, PropertyValueRecord, RelationOption } from '../../notion/types';
import {
  CheckboxEditor,
  DateEditor,
  DisplayField,
  FilesField,
  FormulaField,
  NotSupportedField,
  NumberEditor,
  PeopleEditor,
  RelationEditor,
  RichTextEditor,
  SelectEditor,
  StatusEditor,
  TextEditor,
  TitleEditor,
  WidgetContext,
  useWidget,
  type EditorProps,
  type FieldRender,
  type Widgets,
} from './editors';
import {
  editorValue,
  rawFieldValue,
  sortedSchemaEntries,
  typeRules,
  uniqueIdText,
  valueRecord,
  type ChoiceEntry,
  type SchemaEntry,
} from './model';

export const editorRegistry: Widgets = {
  string: TextEditor,
  number: NumberEditor,
  select: SelectEditor,
  display: DisplayField,
  notSupport: NotSupportedField,
  date: DateEditor,
  title: TitleEditor,
  checkbox: CheckboxEditor,
  formula: FormulaField,
  relation: RelationEditor,
  files: FilesField,
  rich: RichTextEditor,
};

export type ChangeMap = Record<string, PropertyValueRecord>;
type LabelRender = (
  entries: SchemaEntry[],
  property: NotionProperty,
  fieldKey: string,
  propertyId: string,
) => ReactNode;

interface PropertyFieldProps {
  fieldKey: string;
  property: NotionProperty;
  entries: SchemaEntry[];
  changed?: PropertyValueRecord;
  stored?: PropertyValueRecord;
  relationOptionsMap?: Record<string, RelationOption[] | undefined>;
  dateFormat?: string;
  labelRender?: LabelRender;
  fieldRender?: FieldRender;
  onChange: (fieldKey: string, record: PropertyValueRecord) => void;
}

const adapters: Record<string, typeof StatusEditor> = { status: StatusEditor, people: PeopleEditor };

export const PropertyField = memo(function PropertyField({
  fieldKey,
  property,
  entries,
  changed,
  stored,
  relationOptionsMap,
  dateFormat,
  labelRender,
  fieldRender,
  onChange,
}: PropertyFieldProps) {
  const type = property.type;
  const rule = typeRules[type];
  const Widget = useWidget(rule?.kind ?? 'notSupport');
  const raw = rawFieldValue(type, changed, stored);
  const write = rule?.readOnly ? undefined : rule?.write;
  const handleChange = useCallback(
    (next: unknown) => {
      if (write) onChange(fieldKey, valueRecord(property, write(next, raw)));
    },
    [write, onChange, fieldKey, property, raw],
  );
  const selectOptions = property.select?.options ?? property.multi_select?.options;
  const relationOptions = relationOptionsMap?.[property.id];
  const options = useMemo<ChoiceEntry[] | undefined>(() => {
    if (type === 'select' || type === 'multi_select') return (selectOptions ?? []) as ChoiceEntry[];
    if (type === 'relation') return (relationOptions ?? []).map((o) => ({ id: o.id, name: o.name ?? '' }));
    return undefined;
  }, [type, selectOptions, relationOptions]);
  if (!rule) return null;

  const label: ReactNode = labelRender
    ? labelRender(entries, property, fieldKey, property.id)
    : property.name;
  const inputs: EditorProps = {
    label,
    value: editorValue(type, raw),
    rawValue: raw,
    help: property.description,
    onChange: write ? handleChange : undefined,
    config: property,
  };
  switch (type) {
    case 'title':
      inputs.label = undefined;
      break;
    case 'number':
      inputs.format = property.number?.format;
      break;
    case 'select':
    case 'multi_select':
    case 'relation':
      inputs.options = options;
      inputs.multiple = type !== 'select';
      inputs.optionNoColor = type === 'relation';
      break;
    case 'created_by':
    case 'last_edited_by':
      inputs.disabled = true;
      break;
    case 'created_time':
    case 'last_edited_time':
      inputs.schemaType = type;
      inputs.dateFormat = dateFormat;
      break;
    case 'unique_id':
      inputs.value = uniqueIdText(raw);
      break;
    case 'rich_text':
      inputs.value = raw ?? [];
      break;
    case 'date':
      inputs.fieldRender = fieldRender;
      break;
  }
  const Adapter = adapters[rule.kind];
  return Adapter ? <Adapter {...inputs} /> : <Widget {...inputs} />;
});

interface PropertyFormProps {
  properties: Record<string, NotionProperty> | null | undefined;
  widgets: Widgets;
  workspaceId: string;
  basedValue?: Record<string, PropertyValueRecord | null | undefined> | null;
  changedValue?: ChangeMap | null;
  relationOptionsMap?: Record<string, RelationOption[] | undefined>;
  labelRender?: LabelRender;
  fieldRender?: FieldRender;
  dateFormat?: string;
  onChange: (changes: ChangeMap) => void;
}

export function PropertyForm({
  properties,
  widgets,
  workspaceId,
  basedValue,
  changedValue,
  relationOptionsMap,
  labelRender,
  fieldRender,
  dateFormat,
  onChange,
}: PropertyFormProps) {
  const entries = useMemo(() => sortedSchemaEntries(properties), [properties]);
  const context = useMemo(() => ({ widgets, workspaceId }), [widgets, workspaceId]);
  // Fields call the latest handler and map, never those of an earlier render.
  const latest = useRef({ onChange, changedValue });
  latest.current = { onChange, changedValue };
  const fieldChange = useCallback((fieldKey: string, record: PropertyValueRecord) => {
    const { onChange: handler, changedValue: changes } = latest.current;
    handler({ ...(changes ?? {}), [fieldKey]: record });
  }, []);
  return (
    <WidgetContext.Provider value={context}>
      {entries.map(([fieldKey, property]) => (
        <PropertyField
          key={fieldKey}
          fieldKey={fieldKey}
          property={property}
          entries={entries}
          changed={changedValue?.[fieldKey] ?? undefined}
          stored={basedValue?.[fieldKey] ?? undefined}
          relationOptionsMap={relationOptionsMap}
          dateFormat={dateFormat}
          labelRender={labelRender}
          fieldRender={fieldRender}
          onChange={fieldChange}
        />
      ))}
    </WidgetContext.Provider>
  );
}
