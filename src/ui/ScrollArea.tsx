// A scroll area with thin overlay scroll bars, and a hook that reports scroll positions.
import { forwardRef, useEffect, useRef, type DependencyList, type RefObject } from 'react';
import SimpleBar, { type Props as SimpleBarProps } from 'simplebar-react';
import type SimpleBarCore from 'simplebar-core';
import styled from 'styled-components';

// simplebar's own style sheet, scoped to the area.
const Area = styled(SimpleBar)`
  position: relative;
  width: 100%;
  height: 100%;
  flex-direction: column;
  flex-wrap: wrap;
  justify-content: flex-start;
  align-content: flex-start;
  align-items: flex-start;

  .simplebar-wrapper {
    overflow: hidden;
    width: inherit;
    height: inherit;
    max-width: inherit;
    max-height: inherit;
  }
  .simplebar-mask {
    direction: inherit;
    position: absolute;
    overflow: hidden;
    padding: 0;
    margin: 0;
    left: 0;
    top: 0;
    bottom: 0;
    right: 0;
    width: auto !important;
    height: auto !important;
    z-index: 0;
  }
  .simplebar-offset {
    direction: inherit !important;
    box-sizing: inherit !important;
    resize: none !important;
    position: absolute;
    top: 0;
    left: 0;
    bottom: 0;
    right: 0;
    padding: 0;
    margin: 0;
  }
  .simplebar-content-wrapper {
    direction: inherit;
    box-sizing: border-box !important;
    position: relative;
    display: block;
    height: 100%;
    width: auto;
    max-width: 100%;
    max-height: 100%;
    overflow: auto;
    scrollbar-width: none;
  }
  .simplebar-content-wrapper::-webkit-scrollbar {
    display: none;
    width: 0;
    height: 0;
  }
  .simplebar-content::before,
  .simplebar-content::after {
    content: ' ';
    display: table;
  }
  .simplebar-placeholder {
    max-height: 100%;
    max-width: 100%;
    width: 100%;
    pointer-events: none;
  }
  .simplebar-height-auto-observer-wrapper {
    box-sizing: inherit !important;
    height: 100%;
    width: 100%;
    max-width: 1px;
    position: relative;
    float: left;
    max-height: 1px;
    overflow: hidden;
    z-index: -1;
    padding: 0;
    margin: 0;
    pointer-events: none;
    flex-grow: inherit;
    flex-shrink: 0;
    flex-basis: 0;
  }
  .simplebar-height-auto-observer {
    box-sizing: inherit;
    display: block;
    opacity: 0;
    position: absolute;
    top: 0;
    left: 0;
    height: 1000%;
    width: 1000%;
    min-height: 1px;
    min-width: 1px;
    overflow: hidden;
    pointer-events: none;
    z-index: -1;
  }
  .simplebar-track {
    z-index: 1;
    position: absolute;
    right: 0;
    bottom: 0;
    pointer-events: none;
    overflow: hidden;
  }
  &.simplebar-dragging,
  &.simplebar-dragging .simplebar-content {
    pointer-events: none;
    user-select: none;
  }
  &.simplebar-dragging .simplebar-track {
    pointer-events: all;
  }
  .simplebar-scrollbar {
    position: absolute;
    left: 0;
    right: 0;
    min-height: 10px;
  }
  .simplebar-scrollbar::before {
    position: absolute;
    content: '';
    background: black;
    border-radius: 7px;
    top: 2px;
    bottom: 2px;
    left: 2px;
    right: 2px;
    opacity: 0;
    transition: opacity 0.2s 0.5s linear;
  }
  .simplebar-scrollbar.simplebar-visible::before {
    opacity: 0.5;
    transition-delay: 0s;
    transition-duration: 0s;
  }
  .simplebar-track.simplebar-vertical {
    top: 0;
    width: 11px;
  }
  .simplebar-track.simplebar-horizontal {
    left: 0;
    height: 11px;
  }
  .simplebar-track.simplebar-horizontal .simplebar-scrollbar {
    right: auto;
    left: 0;
    top: 0;
    bottom: 0;
    min-height: 0;
    min-width: 10px;
    width: auto;
  }
`;

type ScrollAreaProps = SimpleBarProps;

/** A SimpleBar area filling its parent; reach the scrolling element through `scrollableNodeProps`. */
export const ScrollArea = forwardRef<SimpleBarCore | null, ScrollAreaProps>(function ScrollArea(props, ref) {
  return <Area {...props} ref={ref} />;
});

interface ScrollPosition {
  scrollTop: number;
  scrollHeight: number;
  offsetHeight: number;
}

/**
 * Reports the scroll position of the element the returned ref is attached to: once from a
 * zero-delay timer each time `deps` change (after every render without `deps`), then on every
 * scroll.
 */
export function useScrollPosition<T extends HTMLElement = HTMLElement>(
  onScroll: (position: ScrollPosition) => void,
  deps?: DependencyList,
): [RefObject<T>] {
  const ref = useRef<T>(null);
  const callback = useRef(onScroll);
  callback.current = onScroll;
  useEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const report = () =>
      callback.current({
        scrollTop: element.scrollTop,
        scrollHeight: element.scrollHeight,
        offsetHeight: element.offsetHeight,
      });
    const timer = setTimeout(report, 0);
    element.addEventListener('scroll', report, { passive: true });
    return () => {
      clearTimeout(timer);
      element.removeEventListener('scroll', report);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return [ref];
}
