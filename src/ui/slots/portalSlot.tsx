// Portal slots: a page renders a `Source` anywhere, and its content shows in the slot's
// `Target`, placed elsewhere (the title bar). The newest source shows; the one it displaced comes
// back when it goes.
import {
  createElement,
  useLayoutEffect,
  useState,
  type ComponentPropsWithoutRef,
  type ElementType,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';

type Show = (element: HTMLElement | null) => void;

interface PortalSlot {
  Source: (props: {
    children?: ReactNode | ((target: HTMLElement) => ReactNode);
  }) => ReturnType<typeof createPortal> | null;
  Target: <T extends ElementType = 'div'>(
    props: { as?: T } & ComponentPropsWithoutRef<T>,
  ) => ReturnType<typeof createElement>;
  useTargetRef: () => (element: HTMLElement | null) => void;
}

export function createPortalSlot(multiSources = false): PortalSlot {
  const holder: { element: HTMLElement | null; active: Show | null } = { element: null, active: null };
  const mounted = new Set<Show>();

  const targetRef = (element: HTMLElement | null) => {
    holder.element = element;
    holder.active?.(element);
  };

  function Target<T extends ElementType = 'div'>({ as, ...props }: { as?: T } & ComponentPropsWithoutRef<T>) {
    return createElement(as ?? 'div', { ...props, ref: targetRef });
  }

  function Source({ children }: { children?: ReactNode | ((target: HTMLElement) => ReactNode) }) {
    const [element, setElement] = useState<HTMLElement | null>(null);
    useLayoutEffect(() => {
      const show: Show = setElement;
      const previous = holder.active;
      if (previous && !multiSources) previous(null);
      mounted.add(show);
      holder.active = show;
      show(holder.element);
      return () => {
        mounted.delete(show);
        if (holder.active !== show) return;
        holder.active = null;
        if (previous && mounted.has(previous)) {
          holder.active = previous;
          previous(holder.element);
        }
      };
    }, []);
    if (!element) return null;
    return createPortal(typeof children === 'function' ? children(element) : children, element);
  }

  return { Source, Target, useTargetRef: () => targetRef };
}

/** The part of the title bar that takes the free width: the page heading. */
export const titleSlot = createPortalSlot();
/** Right after the heading: the page's action buttons. */
export const actionsSlot = createPortalSlot();
/** At the right end of the title bar: the docked item detail's header buttons. */
export const detailHeaderSlot = createPortalSlot();
/** Where the item detail shows: docked beside the body, or in the bottom drawer. */
export const detailSlot = createPortalSlot();
