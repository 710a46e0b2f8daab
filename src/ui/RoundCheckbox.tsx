import { Checkbox, type CheckboxProps } from 'antd';
import styled from 'styled-components';
import { defaultPrimaryColor } from './theme';

const DISABLED = 'rgba(160, 160, 160, .6)';

interface Look {
  $size: number;
  $primary: string;
  $uncheck: string;
}

const RoundBox = styled(Checkbox)<Look>`
  .ant-checkbox,
  .ant-checkbox-inner {
    width: ${(p) => p.$size}px;
    height: ${(p) => p.$size}px;
    border-radius: 50%;
  }
  .ant-checkbox .ant-checkbox-inner {
    border: 2px solid ${(p) => p.$uncheck};
    background: transparent;
  }
  .ant-checkbox .ant-checkbox-inner::after {
    width: ${(p) => (p.$size * 5) / 16}px;
    height: ${(p) => (p.$size * 8) / 16}px;
    margin-left: 0.5px;
  }
  &:not(.ant-checkbox-wrapper-disabled):hover .ant-checkbox-inner,
  .ant-checkbox:not(.ant-checkbox-disabled):hover .ant-checkbox-inner {
    border-color: ${(p) => p.$primary};
  }
  .ant-checkbox-checked .ant-checkbox-inner,
  &:not(.ant-checkbox-wrapper-disabled):hover .ant-checkbox-checked .ant-checkbox-inner {
    border-color: ${(p) => p.$primary};
    background: ${(p) => p.$primary};
  }
  .ant-checkbox-checked::after {
    border-radius: 50%;
    border-color: ${(p) => p.$primary};
  }
  .ant-checkbox-disabled:not(.ant-checkbox-checked) .ant-checkbox-inner {
    border-color: ${DISABLED};
    background: ${DISABLED};
  }
  .ant-checkbox-disabled.ant-checkbox-checked .ant-checkbox-inner {
    border-color: ${(p) => p.$primary};
    background: ${(p) => p.$primary};
  }
  .ant-checkbox-disabled.ant-checkbox-checked .ant-checkbox-inner::after {
    border-color: #fff;
  }
`;

interface RoundCheckboxProps extends CheckboxProps {
  size?: number;
  primaryColor?: string;
  uncheckColor?: string;
}

/** A check box drawn as a circle. */
export function RoundCheckbox({
  size = 24,
  primaryColor = defaultPrimaryColor,
  uncheckColor = '#999',
  ...rest
}: RoundCheckboxProps) {
  return <RoundBox {...rest} $size={size} $primary={primaryColor} $uncheck={uncheckColor} />;
}
