// The box of the drawn rows, and one row there: placed by its offset, gliding when the list
// changes, growing in when new and shrinking away when it leaves.
import { memo, useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import { Controller, easings } from '@react-spring/web';
import styled from 'styled-components';

export const Rows = styled.div`
  position: relative;
  .js-animated {
    position: absolute;
    left: 24px;
    right: 24px;
    top: 0;
    margin: auto;
    overflow: hidden;
  }
  /* The heading's drop-down opens inside its row: while it shows, that row does not clip it. */
  .js-animated:has(> .connected-detail-title .ant-dropdown:not(.ant-dropdown-hidden)) {
    overflow: visible;
  }
  .row-pending {
    position: absolute;
    left: 24px;
    right: 24px;
    top: 0;
    margin: auto;
    pointer-events: none;
  }
  .row-pending--item::before {
    content: '';
    display: block;
    height: calc(100% - 2px);
    border-radius: 10px;
    background: #fff;
  }
  .theme--dark & .row-pending--item::before {
    background: #333;
  }
  &.hint-will-change .js-animated {
    will-change: transform, height, opacity;
  }
  a:hover {
    text-decoration: underline;
  }
`;

const springConfig = { duration: 300, easing: easings.linear };

interface AnimatedRowProps {
  rowKey: string;
  y: number;
  height: number;
  leaving: boolean;
  /** Read when the row is first drawn: it is new in the list and grows in from nothing. */
  enter: boolean;
  /** The list changed in this drawing: the row moves to its new place over time. */
  moving: boolean;
  zIndex: number;
  maxWidth: number;
  onLeft: (key: string) => void;
  observe: (key: string, element: Element | null) => () => void;
  children: ReactNode;
}

interface Place {
  y: number;
  height: number;
  opacity: number;
}

function setPlace(element: HTMLElement, { y, height, opacity }: Place): void {
  element.style.transform = `translateY(${y}px)`;
  element.style.height = `${height}px`;
  element.style.opacity = String(opacity);
}

export const AnimatedRow = memo(
  function AnimatedRow({
    rowKey: key,
    y,
    height,
    leaving,
    enter,
    moving,
    zIndex,
    maxWidth,
    onLeft,
    observe,
    children,
  }: AnimatedRowProps) {
    const holder = useRef<HTMLDivElement>(null);
    // Where the row was put last; a row new in the list grows in from nothing.
    const place = useRef<Place>({ y, height: enter ? 0 : height, opacity: enter ? 0 : 1 });
    // The springs are made when the row first moves over time: most rows only take their places.
    const springs = useRef<Controller<Place>>();
    // The row the holder shows: scrolling hands a holder on to another row (see `useRowSlots`).
    const shown = useRef(key);
    useLayoutEffect(() => observe(key, holder.current?.firstElementChild ?? null), [key, observe]);
    useLayoutEffect(() => {
      const element = holder.current;
      if (!element) return;
      if (shown.current !== key) {
        // The row shown before stops where it is and the new one starts as a row drawn anew;
        // the focus does not pass on to it, as it would not with a holder of its own.
        shown.current = key;
        springs.current?.stop();
        springs.current = undefined;
        place.current = { y, height: enter ? 0 : height, opacity: enter ? 0 : 1 };
        const focused = document.activeElement;
        if (focused instanceof HTMLElement && element.contains(focused)) focused.blur();
      }
      const glide = (to: Partial<Place>) => {
        if (!springs.current) {
          setPlace(element, place.current);
          springs.current = new Controller<Place>({ ...place.current, config: springConfig });
        }
        return springs.current.start({
          ...to,
          onChange: ({ value }: { value: Place }) => {
            place.current = { ...value };
            setPlace(element, value);
          },
        });
      };
      if (leaving) {
        // The start settles also when there is nothing to animate (a row that left while it still
        // grew in from nothing), which ends no animation and so calls no rest handler: such a row
        // stayed in the list for good, unseen, above the rows of the list shown.
        void glide({ height: 0, opacity: 0 }).then(() => onLeft(key));
        return;
      }
      // A row drawn because it scrolled near, or that a measurement moved, takes its place at
      // once; one that a change of the list moves, or that is still moving, glides there.
      if (moving || enter || (springs.current && !springs.current.idle)) {
        glide({ y, height, opacity: 1 });
        return;
      }
      // The scroll position that holds the rows in place changes in this frame, so the row goes
      // to its place in this one too.
      springs.current?.set({ y, height, opacity: 1 });
      place.current = { y, height, opacity: 1 };
      setPlace(element, place.current);
      // `enter` and `moving` only say how to get to the new place.
      // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [key, y, height, leaving, onLeft]);
    useEffect(() => () => void springs.current?.stop(), []);
    return (
      <div ref={holder} className="js-animated" data-row-key={key} style={{ zIndex, maxWidth }}>
        {children}
      </div>
    );
  },
  // The content is drawn from `contentKey`'s inputs; see `sameContent`.
  (a, b) =>
    a.rowKey === b.rowKey &&
    a.y === b.y &&
    a.height === b.height &&
    a.leaving === b.leaving &&
    a.zIndex === b.zIndex &&
    a.maxWidth === b.maxWidth &&
    a.onLeft === b.onLeft &&
    a.observe === b.observe &&
    sameContent(a.children, b.children),
);

function sameContent(a: ReactNode, b: ReactNode): boolean {
  if (a === b) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object' || !('props' in a) || !('props' in b))
    return false;
  if (a.type !== b.type) return false;
  const pa = a.props as Record<string, unknown>;
  const pb = b.props as Record<string, unknown>;
  const keys = Object.keys(pa);
  return keys.length === Object.keys(pb).length && keys.every((k) => pa[k] === pb[k]);
}
