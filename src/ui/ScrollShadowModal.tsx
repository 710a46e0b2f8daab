// A modal whose body scrolls, with soft shadows at the edges that have more content beyond.
import { useEffect, useState, type ReactNode } from 'react';
import { Modal, type ModalProps } from 'antd';
import styled from 'styled-components';
import { ScrollArea, useScrollPosition } from './ScrollArea';

const ShadowedModal = styled(Modal)`
  .ant-modal-body {
    position: relative;
    overflow: hidden;
    margin: 0 -24px;
  }
  .ant-modal-body::before,
  .ant-modal-body::after {
    content: '';
    position: absolute;
    left: 12px;
    right: 12px;
    height: 20px;
    z-index: 2;
    pointer-events: none;
    box-shadow: 0 0 16px rgba(0, 0, 0, 0.3);
    opacity: 0;
    transition: opacity 0.3s ease-out;
  }
  .ant-modal-body::before {
    top: -21px;
    border-radius: 0 0 50% 50% / 0 0 100% 100%;
  }
  .ant-modal-body::after {
    bottom: -21px;
    border-radius: 50% 50% 0 0 / 100% 100% 0 0;
  }
  &.top-shadow .ant-modal-body::before,
  &.bottom-shadow .ant-modal-body::after {
    opacity: 1;
  }
  .scroll-shadow-modal__content {
    padding: 0 24px;
  }
`;

// The dialogs' own layer. A dialog put straight into the body also locks the body's scrolling,
// which measures and restyles the whole page as it opens; the page's body never scrolls.
let host: HTMLElement | undefined;
function dialogLayer(): HTMLElement {
  if (!host?.isConnected) {
    host = document.createElement('div');
    host.className = 'dialog-layer';
    document.body.appendChild(host);
  }
  return host;
}

interface ScrollShadowModalProps extends ModalProps {
  children?: ReactNode;
  /** Values whose change means the content changed height. */
  updateScrollDeps?: unknown[];
}

export function ScrollShadowModal({
  children,
  updateScrollDeps = [],
  className,
  open,
  ...rest
}: ScrollShadowModalProps) {
  const [atTop, setAtTop] = useState(false);
  const [atEnd, setAtEnd] = useState(false);
  // Measured again on the render after `open` changed, once the content has mounted.
  const [settled, setSettled] = useState(0);
  useEffect(() => setSettled((n) => n + 1), [open]);
  const [ref] = useScrollPosition<HTMLDivElement>(
    ({ scrollTop, scrollHeight, offsetHeight }) => {
      setAtTop(scrollTop === 0);
      setAtEnd(scrollTop + offsetHeight >= scrollHeight);
    },
    [open, settled, ...updateScrollDeps],
  );
  const classes = [className, atTop ? '' : 'top-shadow', atEnd ? '' : 'bottom-shadow']
    .filter(Boolean)
    .join(' ');
  return (
    <ShadowedModal getContainer={dialogLayer} {...rest} open={open} className={classes}>
      <ScrollArea style={{ maxHeight: 'calc(100vh - 300px)' }} scrollableNodeProps={{ ref }}>
        <div className="scroll-shadow-modal__content">{children}</div>
      </ScrollArea>
    </ShadowedModal>
  );
}
