import { forwardRef } from 'react';
import { Button, type ButtonProps } from 'antd';
import styled from 'styled-components';

const Styled = styled(Button)`
  &.ant-btn {
    opacity: 0.6;
    padding: 0 6px;
    pointer-events: all;
  }
  &.ant-btn .anticon {
    font-size: 1.2em;
  }
  &.ant-btn.active {
    color: rgba(0, 0, 0, 0.88);
    background: rgba(0, 0, 0, 0.06);
  }
  .theme--dark &.ant-btn.active {
    color: rgba(255, 255, 255, 0.85);
    background: rgba(255, 255, 255, 0.12);
  }
`;

interface TitleBarButtonProps extends ButtonProps {
  isActive?: boolean;
}

/** A small text button of the title bar and the side bar. */
export const TitleBarButton = forwardRef<HTMLButtonElement, TitleBarButtonProps>(function TitleBarButton(
  { isActive, className, ...rest },
  ref,
) {
  const classes = [className, isActive ? 'active' : ''].filter(Boolean).join(' ') || undefined;
  return <Styled type="text" size="small" {...rest} className={classes} ref={ref} />;
});
