// The UI library's look for the tick boxes and texts of list rows, looked up once per list: each
// of the library's components looks up and re-inserts its style sheet whenever one is drawn,
// which a list drawing rows as they scroll into view would pay for every row. The rows draw the
// same elements with the same classes.
import { createContext, useContext, useMemo, type ChangeEvent, type CSSProperties, type MouseEvent, type ReactNode } from 'react';
import { Checkbox, ConfigProvider, Typography, theme } from 'antd';
import { RoundBox, roundLook } from './RoundCheckbox';

export interface RowLook {
  /** The check box's class prefix, and the class of the style sheets in use. */
  checkbox: string;
  /** The text's class prefix. */
  text: string;
  hash: string;
}

// Without a list around it, a row still has the library's class names (the styles come with the
// list's look).
const RowLookContext = createContext<RowLook>({ checkbox: 'ant-checkbox', text: 'ant-typography', hash: '' });

/** Gives the rows inside it the look, looked up here once. */
export function RowLookProvider({ children }: { children: ReactNode }) {
  const { getPrefixCls } = useContext(ConfigProvider.ConfigContext);
  const { hashId } = theme.useToken();
  const checkbox = getPrefixCls('checkbox');
  const text = getPrefixCls('typography');
  const look = useMemo(() => ({ checkbox, text, hash: hashId }), [checkbox, text, hashId]);
  return (
    <RowLookContext.Provider value={look}>
      {/* The library's own check box and text, drawn once and never shown, bring their style sheets in. */}
      <div hidden aria-hidden="true">
        <Checkbox tabIndex={-1} />
        <Typography.Text />
      </div>
      {children}
    </RowLookContext.Provider>
  );
}

const classes = (...names: (string | false | undefined)[]) => names.filter(Boolean).join(' ');

/** A round tick box as the library draws its check box, in the list's look. */
export function RowTickBox({
  checked,
  onChange,
  size,
  primaryColor,
}: {
  checked: boolean;
  onChange: (event: ChangeEvent<HTMLInputElement>) => void;
  size: number;
  primaryColor: string;
}) {
  const { checkbox, hash } = useContext(RowLookContext);
  return (
    <RoundBox
      as="label"
      className={classes(`${checkbox}-wrapper`, checked && `${checkbox}-wrapper-checked`, hash)}
      style={roundLook(size, primaryColor)}
    >
      <span className={classes(checkbox, checked && `${checkbox}-checked`, hash)}>
        <input type="checkbox" className={`${checkbox}-input`} checked={checked} onChange={onChange} />
        <span className={`${checkbox}-inner`} />
      </span>
    </RoundBox>
  );
}

/** A text (or a link) as the library draws one, in the list's look. */
export function RowText({
  link,
  secondary,
  className,
  style,
  href,
  target,
  onClick,
  children,
}: {
  link?: boolean;
  secondary?: boolean;
  className?: string;
  style?: CSSProperties;
  href?: string;
  target?: string;
  onClick?: (event: MouseEvent<HTMLElement>) => void;
  children?: ReactNode;
}) {
  const { text, hash } = useContext(RowLookContext);
  const name = classes(text, secondary && `${text}-secondary`, hash, className);
  if (link) {
    return (
      <a className={name} style={style} href={href} target={target} rel={target === '_blank' ? 'noopener noreferrer' : undefined} onClick={onClick}>
        {children}
      </a>
    );
  }
  return (
    <span className={name} style={style} onClick={onClick}>
      {children}
    </span>
  );
}
