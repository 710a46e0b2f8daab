import type { CSSProperties } from 'react';
import { Checkbox, type CheckboxProps } from 'antd';
import styled from 'styled-components';
import { defaultPrimaryColor } from './theme';

const DISABLED = 'rgba(160, 160, 160, .6)';

// The look is the same rules for every box (their values come in custom properties), so the
// style sheet's class is made once rather than for each box drawn.
export const RoundBox = styled(Checkbox)`
  .ant-checkbox,
  .ant-checkbox-inner {
    width: var(--round-size);
    height: var(--round-size);
    border-radius: 50%;
  }
  .ant-checkbox .ant-checkbox-inner {
    border: 2px solid var(--round-uncheck);
    background: transparent;
  }
  .ant-checkbox .ant-checkbox-inner::after {
    width: calc(var(--round-size) * 5 / 16);
    height: calc(var(--round-size) * 8 / 16);
    margin-left: 0.5px;
  }
  &:not(.ant-checkbox-wrapper-disabled):hover .ant-checkbox-inner,
  .ant-checkbox:not(.ant-checkbox-disabled):hover .ant-checkbox-inner {
    border-color: var(--round-primary);
  }
  .ant-checkbox-checked .ant-checkbox-inner,
  &:not(.ant-checkbox-wrapper-disabled):hover .ant-checkbox-checked .ant-checkbox-inner {
    border-color: var(--round-primary);
    background: var(--round-primary);
  }
  .ant-checkbox-checked::after {
    border-radius: 50%;
    border-color: var(--round-primary);
  }
  .ant-checkbox-disabled:not(.ant-checkbox-checked) .ant-checkbox-inner {
    border-color: ${DISABLED};
    background: ${DISABLED};
  }
  .ant-checkbox-disabled.ant-checkbox-checked .ant-checkbox-inner {
    border-color: var(--round-primary);
    background: var(--round-primary);
  }
  .ant-checkbox-disabled.ant-checkbox-checked .ant-checkbox-inner::after {
    border-color: #fff;
  }
`;

export interface RoundCheckboxProps extends CheckboxProps {
  size?: number;
  primaryColor?: string;
  uncheckColor?: string;
}

/** The custom properties that size and colour the round look. */
export function roundLook(size = 24, primaryColor = defaultPrimaryColor, uncheckColor = '#999'): CSSProperties {
  return { '--round-size': `${size}px`, '--round-primary': primaryColor, '--round-uncheck': uncheckColor } as CSSProperties;
}

/** A check box drawn as a circle. */
export function RoundCheckbox({ size, primaryColor, uncheckColor, style, ...rest }: RoundCheckboxProps) {
  return <RoundBox {...rest} style={{ ...roundLook(size, primaryColor, uncheckColor), ...style }} />;
}
