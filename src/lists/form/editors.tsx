// The editors of the property form, one per editor kind, drawn borderless like a property sheet.
import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useState,
  type ComponentType,
  type CSSProperties,
  type ReactElement,
  type ReactNode,
} from 'react';
import {
  Checkbox,
  DatePicker,
  Flex,
  Form,
  Input,
  InputNumber,
  Select,
  Switch,
  Tag,
  Tooltip,
  Typography,
} from 'antd';
import styled from 'styled-components';
import { openExternal } from '../../foundation/openExternal';
import dayjs, { type Dayjs } from 'dayjs';
import { lookUpUser } from '../../notion/display';
import { formatNumber, parseNumber } from '../../notion/numberFormat';
import { peopleStore } from '../../notion/peopleStore';
import type { NotionDateValue, NotionFile, NotionProperty, UserReference } from '../../notion/types';
import { notionPalette, timestampDisplayFormat } from '../../notion/vocabulary';
import { CachedAvatar } from '../../ui/CachedImage';
import {
  chosenRecords,
  committableNumber,
  hasTime,
  isEditableRichText,
  pickRange,
  pickStart,
  richTextEditText,
  richTextPlainText,
  statusGroups,
  storedRecords,
  toMoment,
  type ChoiceEntry,
} from './model';

/** What every editor receives; the kinds read the inputs that concern them. */
export interface EditorProps {
  label?: ReactNode;
  value?: unknown;
  /** The value under the type key before extraction (rich-text runs, user references). */
  rawValue?: unknown;
  help?: string;
  onChange?: (value: unknown) => void;
  options?: ChoiceEntry[];
  multiple?: boolean;
  optionNoColor?: boolean;
  disabled?: boolean;
  format?: string;
  schemaType?: string;
  dateFormat?: string;
  prompt?: ReactNode;
  onClick?: () => void;
  fieldRender?: FieldRender;
  config?: NotionProperty;
  placeholder?: string;
  style?: CSSProperties;
}

export type FieldRender = (property: NotionProperty, editor: ReactElement, inputs: EditorProps) => ReactNode;
export type Widgets = Record<string, ComponentType<EditorProps>>;

interface WidgetContextValue {
  workspaceId: string;
  widgets: Widgets;
}

const NothingField: ComponentType<EditorProps> = () => null;

export const WidgetContext = createContext<WidgetContextValue>({
  workspaceId: '',
  widgets: { notSupport: NothingField },
});

/** The editor of a kind in the context's table: "rich" falls back to "display", any other to "notSupport". */
export function useWidget(kind: string): ComponentType<EditorProps> {
  const { widgets } = useContext(WidgetContext);
  return (
    widgets[kind] ?? (kind === 'rich' ? widgets.display : undefined) ?? widgets.notSupport ?? NothingField
  );
}

// ---- row ------------------------------------------------------------------------------------

const Row = styled(Form.Item)`
  margin-bottom: 12px;
  .ant-form-item-label {
    padding-bottom: 2px;
  }
  .ant-form-item-label > label {
    font-size: 12px;
    opacity: 0.8;
    padding-left: 4px;
    height: auto;
  }
  .ant-form-item-explain {
    padding-left: 4px;
  }
  .ant-picker {
    border-color: transparent;
    background: transparent;
    padding: 0 4px;
    box-shadow: none;
  }
`;

export function FormRow({
  label,
  help,
  prompt,
  children,
}: {
  label?: ReactNode;
  help?: string;
  prompt?: ReactNode;
  children: ReactNode;
}) {
  const shownLabel =
    label != null && help ? (
      <Tooltip title={help} overlayInnerStyle={{ whiteSpace: 'pre-wrap' }}>
        <span>{label}</span>
      </Tooltip>
    ) : (
      label
    );
  return (
    <Row label={shownLabel ?? undefined} help={prompt ?? undefined} colon={false}>
      {children}
    </Row>
  );
}

// ---- texts ----------------------------------------------------------------------------------

export const PlainTextArea = styled(Input.TextArea)`
  &.ant-input {
    border-color: transparent;
    background: transparent;
    padding: 4px 4px 0;
    box-shadow: none;
    resize: none;
  }
`;

/** The secondary text "Not set" at half opacity. */
export function NotSetText({ style }: { style?: CSSProperties }) {
  return (
    <Typography.Text type="secondary" style={{ opacity: 0.5, ...style }}>
      Not set
    </Typography.Text>
  );
}

/** Keeps typing local: takes the incoming value whenever it changes, commits once per blur. */
function usePending<T>(incoming: T): [T, (next: T) => void] {
  const [pending, setPending] = useState(incoming);
  useEffect(() => setPending(incoming), [incoming]);
  return [pending, setPending];
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : value == null ? '' : String(value));

export function TextEditor({ label, value, help, onChange, placeholder, style, disabled }: EditorProps) {
  const incoming = textOf(value);
  const [pending, setPending] = usePending(incoming);
  return (
    <FormRow label={label} help={help}>
      <PlainTextArea
        autoSize
        value={pending}
        disabled={disabled || !onChange}
        placeholder={placeholder ?? 'Not set'}
        style={style}
        onChange={(e) => setPending(e.target.value)}
        onBlur={() => {
          if (pending !== incoming) onChange?.(pending);
        }}
      />
    </FormRow>
  );
}

const titleStyle: CSSProperties = { marginTop: 16, fontSize: 24, fontWeight: 'bold' };
const RICH_PROMPT = 'Sorry, Tovemark does not support Mention, Equation and complex text editing yet.';

/** Read-only rich text: the runs' plain text; a click explains why it cannot be edited. */
function ReadOnlyRichText({ label, help, rawValue, style }: EditorProps) {
  const [prompted, setPrompted] = useState(false);
  return (
    <DisplayField
      label={label}
      help={help}
      value={richTextPlainText(rawValue)}
      style={style}
      prompt={prompted ? RICH_PROMPT : undefined}
      onClick={() => setPrompted(true)}
    />
  );
}

export function TitleEditor(props: EditorProps) {
  if (props.rawValue !== undefined && !isEditableRichText(props.rawValue)) {
    return <ReadOnlyRichText {...props} label={undefined} style={{ ...titleStyle, paddingLeft: 4 }} />;
  }
  return <TextEditor {...props} label={undefined} placeholder="Untitled" style={titleStyle} />;
}

export function RichTextEditor(props: EditorProps) {
  if (!isEditableRichText(props.value)) return <ReadOnlyRichText {...props} rawValue={props.value} />;
  return <TextEditor {...props} value={richTextEditText(props.value)} placeholder="Not set" />;
}

// ---- number ---------------------------------------------------------------------------------

const PlainNumber = styled(InputNumber)`
  &.ant-input-number {
    width: 100%;
    border-color: transparent;
    background: transparent;
    box-shadow: none;
  }
  .ant-input-number-input {
    padding: 4px;
  }
`;

export function NumberEditor({ label, value, help, onChange, format }: EditorProps) {
  const incoming = committableNumber(value) ?? null;
  const [pending, setPending] = usePending<number | null>(incoming);
  return (
    <FormRow label={label} help={help}>
      <PlainNumber
        controls={false}
        placeholder="Not set"
        disabled={!onChange}
        value={pending}
        formatter={(shown, info) => (info.userTyping ? info.input : formatNumber(shown, format))}
        parser={(text) => {
          const parsed = parseNumber(text ?? '', format);
          return parsed === '' ? '' : (parsed as unknown as string);
        }}
        onChange={(next) => {
          const number = committableNumber(next);
          // Text that reads as no number leaves the pending value as it was.
          if (number !== undefined) setPending(number);
        }}
        onBlur={() => {
          if (pending !== incoming) onChange?.(pending);
        }}
      />
    </FormRow>
  );
}

// ---- select ---------------------------------------------------------------------------------

export const PlainSelect = styled(Select)`
  &.ant-select .ant-select-selector {
    border-color: transparent !important;
    background: transparent !important;
    box-shadow: none !important;
    padding: 0 4px;
    color: inherit;
  }
  &.ant-select-multiple .ant-select-selection-overflow {
    gap: 2px;
    margin-left: -1px;
  }
` as unknown as typeof Select;

const tagColor = (name: string | undefined): string | undefined =>
  name && Object.prototype.hasOwnProperty.call(notionPalette, name)
    ? notionPalette[name as keyof typeof notionPalette]
    : name;

const initialOf = (name: string | null | undefined) => (name ? name.charAt(0).toUpperCase() : undefined);

function UserLabel({ entry }: { entry: ChoiceEntry }) {
  return (
    <Flex align="center" gap={8} style={{ display: 'inline-flex' }}>
      <CachedAvatar size={20} src={entry.avatar ?? undefined} cacheName={`people-${entry.id}`}>
        {initialOf(entry.name)}
      </CachedAvatar>
      <span>{entry.name}</span>
    </Flex>
  );
}

interface SelectChoice {
  value: string;
  label: ReactNode;
  name: string;
  color?: string;
  options?: SelectChoice[];
}

function toChoice(entry: ChoiceEntry, groupColor?: string): SelectChoice {
  const name = entry.name ?? '';
  if (Array.isArray(entry.options)) {
    return {
      value: entry.id,
      name,
      label: name,
      options: entry.options.map((option) => toChoice(option, entry.color)),
    };
  }
  if ('avatar' in entry) return { value: entry.id, name, label: <UserLabel entry={entry} /> };
  const color = tagColor(groupColor ?? entry.color);
  return { value: entry.id, name, color, label: <Tag color={color}>{name}</Tag> };
}

const OptionTagBox = styled(Tag)`
  margin-right: 4px;
`;

function OptionTag({
  label,
  closable,
  onClose,
  color,
}: {
  label: ReactNode;
  closable: boolean;
  onClose: () => void;
  color?: string;
}) {
  return (
    <OptionTagBox
      color={color}
      closable={closable}
      onClose={onClose}
      onMouseDown={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      {label}
    </OptionTagBox>
  );
}

const idList = (value: unknown): string[] =>
  Array.isArray(value)
    ? value.filter((v): v is string => typeof v === 'string')
    : typeof value === 'string'
      ? [value]
      : [];

/** Shown for a chosen value that is no choice and has no name in the item: never its id. */
export const NOT_LOADED = 'Not loaded';

export function SelectEditor({
  label,
  value,
  rawValue,
  help,
  onChange,
  options,
  multiple,
  optionNoColor,
  disabled,
}: EditorProps) {
  const entries = useMemo(() => options ?? [], [options]);
  const choices = useMemo(() => entries.map((entry) => toChoice(entry)), [entries]);
  const colourById = useMemo(() => {
    const map = new Map<string, { name: string; color?: string }>();
    for (const choice of choices)
      for (const c of choice.options ?? [choice]) map.set(c.value, { name: c.name, color: c.color });
    return map;
  }, [choices]);
  const stored = useMemo(() => storedRecords(rawValue), [rawValue]);
  const missingName = (id: string) => stored.get(id)?.name || NOT_LOADED;
  const ids = idList(value);
  return (
    <FormRow label={label} help={help}>
      <PlainSelect<string | string[], SelectChoice>
        mode={multiple ? 'multiple' : undefined}
        value={multiple ? ids : (ids[0] ?? undefined)}
        options={choices}
        placeholder="Not set"
        showSearch
        suffixIcon={null}
        allowClear={false}
        disabled={disabled || !onChange}
        popupMatchSelectWidth={false}
        style={{ width: '100%' }}
        filterOption={(input, option) => (option?.name ?? '').toLowerCase().includes(input.toLowerCase())}
        labelRender={(item) => item.label ?? missingName(String(item.value))}
        tagRender={
          multiple && !optionNoColor
            ? ({ value: id, closable, onClose }) => {
                const shown = colourById.get(String(id));
                return (
                  <OptionTag
                    label={shown?.name ?? missingName(String(id))}
                    color={shown?.color}
                    closable={closable}
                    onClose={onClose}
                  />
                );
              }
            : undefined
        }
        onChange={(next) => {
          const chosen = chosenRecords(entries, idList(next), stored);
          onChange?.(multiple ? chosen : chosen[0]);
        }}
      />
    </FormRow>
  );
}

/** A status: its groups, each holding its options drawn in the group's colour, one choice. */
export function StatusEditor(props: EditorProps) {
  const Select = useWidget('select');
  const status = props.config?.status;
  const groups = useMemo(() => statusGroups(status), [status]);
  return <Select {...props} options={groups} multiple={false} />;
}

/** The workspace's users in the user list's order; guests named by the value itself join them. */
export function PeopleEditor(props: EditorProps) {
  const Select = useWidget('select');
  const { workspaceId } = useContext(WidgetContext);
  const userIds = peopleStore((s) => s.userListMap[workspaceId]);
  const userMap = peopleStore((s) => s.userMap);
  const raw = props.rawValue;
  const options = useMemo(() => {
    const users: ChoiceEntry[] = (userIds ?? []).flatMap((id) => {
      const user = userMap[id];
      return user ? [{ name: user.name ?? '', id: user.id, avatar: user.avatar_url ?? null }] : [];
    });
    const known = new Set(users.map((u) => u.id));
    const references = (Array.isArray(raw) ? raw : raw ? [raw] : []) as UserReference[];
    for (const reference of references) {
      const user = lookUpUser(userMap, reference);
      if (user && !known.has(user.id)) {
        known.add(user.id);
        users.push({ name: user.name ?? '', id: user.id, avatar: user.avatar_url ?? null });
      }
    }
    return users;
  }, [userIds, userMap, raw]);
  return <Select {...props} options={options} multiple optionNoColor />;
}

export function RelationEditor(props: EditorProps) {
  const Select = useWidget('select');
  return <Select {...props} multiple optionNoColor />;
}

// ---- checkbox, date -------------------------------------------------------------------------

export function CheckboxEditor({ label, value, help, onChange }: EditorProps) {
  return (
    <FormRow label={label} help={help}>
      <Checkbox
        style={{ padding: '4px 4px 0' }}
        checked={value === true}
        disabled={!onChange}
        onChange={(e) => onChange?.(e.target.checked)}
      />
    </FormRow>
  );
}

function FooterSwitch({
  label,
  checked,
  onChange,
}: {
  label: string;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <Flex justify="space-between" align="center" style={{ padding: 4 }}>
      <span>{label}</span>
      <Switch size="small" aria-label={label} checked={checked} onChange={onChange} />
    </Flex>
  );
}

export function DateEditor(props: EditorProps) {
  const { label, value, help, onChange, fieldRender, config } = props;
  const date = (value && typeof value === 'object' ? value : null) as NotionDateValue | null;
  const [endOn, setEndOn] = useState(false);
  const [timeOn, setTimeOn] = useState(false);
  useEffect(() => {
    setEndOn(!!date?.end);
    setTimeOn(!!date && hasTime(date.start));
  }, [date]);
  const footer = () => (
    <div>
      <FooterSwitch label="End date" checked={endOn} onChange={setEndOn} />
      <FooterSwitch label="Include time" checked={timeOn} onChange={setTimeOn} />
    </div>
  );
  const common = {
    style: { width: '100%' },
    showNow: false,
    showTime: timeOn ? { format: 'HH:mm' } : false,
    format: timeOn ? 'YYYY-MM-DD HH:mm' : 'YYYY-MM-DD',
    renderExtraFooter: footer,
    disabled: !onChange,
  } as const;
  const picker = endOn ? (
    <DatePicker.RangePicker
      {...common}
      placeholder={['Not set', 'No end date']}
      allowEmpty={[false, true]}
      value={[toMoment(date?.start), toMoment(date?.end)]}
      onChange={(range) => onChange?.(pickRange(date, range as [Dayjs | null, Dayjs | null] | null, timeOn))}
    />
  ) : (
    <DatePicker
      {...common}
      placeholder="Not set"
      value={toMoment(date?.start)}
      onChange={(moment) => onChange?.(pickStart(date, moment as Dayjs | null, timeOn))}
    />
  );
  return (
    <FormRow label={label} help={help}>
      {fieldRender && config ? fieldRender(config, picker, props) : picker}
    </FormRow>
  );
}

// ---- read-only fields -----------------------------------------------------------------------

const isEmptyShown = (value: unknown) =>
  value === null || value === undefined || value === '' || (Array.isArray(value) && value.length === 0);

export function DisplayField({
  label,
  value,
  help,
  schemaType,
  dateFormat,
  prompt,
  onClick,
  style,
}: EditorProps) {
  let shown: ReactNode;
  if (isEmptyShown(value)) shown = <NotSetText />;
  else if (
    (schemaType === 'created_time' || schemaType === 'last_edited_time') &&
    typeof value === 'string'
  ) {
    const moment = dayjs(value);
    shown = moment.isValid() ? moment.format(dateFormat ?? timestampDisplayFormat) : value;
  } else shown = typeof value === 'object' ? JSON.stringify(value) : String(value);
  return (
    <FormRow label={label} help={help} prompt={prompt}>
      <div
        className="display-field"
        style={{
          paddingLeft: 4,
          wordBreak: 'break-all',
          lineHeight: 1.4,
          cursor: onClick ? 'pointer' : undefined,
          ...style,
        }}
        onClick={onClick}
      >
        {shown}
      </div>
    </FormRow>
  );
}

export function NotSupportedField({ label, help }: EditorProps) {
  return (
    <FormRow label={label} help={help}>
      <Typography.Text type="secondary" style={{ paddingLeft: 4 }}>
        Not Supported
      </Typography.Text>
    </FormRow>
  );
}

interface FormulaResult {
  type?: string;
  string?: string | null;
  number?: number | null;
  boolean?: boolean | null;
  date?: { start?: string } | null;
}

export function FormulaField({ label, value, help }: EditorProps) {
  const result = (value && typeof value === 'object' ? value : {}) as FormulaResult;
  let shown: ReactNode = <NotSetText />;
  if (result.type === 'string' && result.string) shown = result.string;
  else if (result.type === 'number' && typeof result.number === 'number') shown = String(result.number);
  else if (result.type === 'boolean') shown = <Checkbox checked={result.boolean === true} disabled />;
  else if (result.type === 'date' && result.date?.start) shown = result.date.start;
  return (
    <FormRow label={label} help={help}>
      <div style={{ paddingLeft: 4, lineHeight: 1.4 }}>{shown}</div>
    </FormRow>
  );
}

const fileTarget = (file: NotionFile): string | undefined => file.file?.url ?? file.external?.url;

/** The item's files; a click opens one through the guarded link helper. */
export function FilesField({ label, value, help }: EditorProps) {
  const files = (Array.isArray(value) ? value : []).filter(
    (f): f is NotionFile => !!f && typeof f === 'object',
  );
  return (
    <FormRow label={label} help={help}>
      {files.length === 0 ? (
        <NotSetText style={{ paddingLeft: 4 }} />
      ) : (
        <Flex vertical gap={4} align="flex-start">
          {files.map((file, index) => (
            <Tag
              key={`${index}-${file.name}`}
              style={{ cursor: 'pointer' }}
              onClick={() => {
                const url = fileTarget(file);
                if (url) void openExternal(url).catch(() => undefined);
              }}
            >
              {file.name}
            </Tag>
          ))}
        </Flex>
      )}
    </FormRow>
  );
}
