// The frameless window's title bar: a drag area with the page's heading, buttons and the
// caption buttons.
import { useEffect, type CSSProperties, type ReactNode } from 'react';
import styled from 'styled-components';
import { appWindow } from '../../foundation/shell';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { useBindMessageAndModal } from '../AppShell';

/** Elements inside the title bar that a press does not drag by. */
const NO_DRAG = 'input, a, button, .anticon, .btn';
const TITLE_BAR_CLASS = 'global-title-bar';

const Bar = styled.div`
  position: absolute;
  top: 0;
  left: 0;
  z-index: 999;
  width: 100%;
  display: flex;
  flex-direction: row;
  align-items: center;
  user-select: none;
  & > .title {
    flex: 1;
    margin: 0 8px 0 16px;
    overflow: hidden;
    min-width: 0;
  }
  &.invert .need-invert,
  &.invert .need-invert-btn .anticon {
    filter: invert(1);
  }
`;

/** Starts a window move on a primary-button press on the title bar, outside its controls. */
export function onTitleBarMouseDown(event: MouseEvent): void {
  if (event.button !== 0) return;
  const target = event.target;
  if (!(target instanceof Element)) return;
  if (target.closest(NO_DRAG)) return;
  if (!target.closest(`.${TITLE_BAR_CLASS}`)) return;
  event.preventDefault();
  void appWindow.startDragging();
}

interface TitleBarProps {
  title?: ReactNode;
  prepend?: ReactNode;
  children?: ReactNode;
  style?: CSSProperties;
  size?: number;
  /** Inverts the icons marked for it while the page is not scrolled (a list's light colours). */
  invert?: boolean;
}

export function TitleBar({ title, prepend, children, style, size = 25, invert = false }: TitleBarProps) {
  useBindMessageAndModal();
  const scrolled = layoutStore((s) => s.scrolled);
  useEffect(() => {
    document.addEventListener('mousedown', onTitleBarMouseDown);
    return () => document.removeEventListener('mousedown', onTitleBarMouseDown);
  }, []);
  const className = invert && scrolled === false ? `${TITLE_BAR_CLASS} invert` : TITLE_BAR_CLASS;
  return (
    <Bar className={className} style={{ height: size, ...style }}>
      {prepend}
      <div className="title">{title}</div>
      {children}
    </Bar>
  );
}
