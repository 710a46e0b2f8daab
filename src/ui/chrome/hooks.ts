// Window-wide rules of the frame: width and full screen.
import { useEffect, useState } from 'react';
import { appWindow } from '../../foundation/shell';
import { layoutStore } from '../../foundation/stores/layoutStore';

/** Below this width the item detail floats in a drawer. */
const DOCK_DETAIL_MIN_WIDTH = 1000;
/** Above this width the side bar stays open after a navigation. */
const KEEP_SIDER_MIN_WIDTH = 800;

export function applyWidthRule(width: number): void {
  layoutStore.getState().set({
    floatDetail: width < DOCK_DETAIL_MIN_WIDTH,
    openSiderWithShrink: width > KEEP_SIDER_MIN_WIDTH,
  });
}

/** Keeps `floatDetail` and `openSiderWithShrink` in step with the window's width. */
export function useResizeRule(): void {
  useEffect(() => {
    const onResize = () => applyWidthRule(window.innerWidth);
    onResize();
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
}

/** Whether the window is in full screen: asked at mount and after every resize. */
export function useIsFullscreen(): boolean {
  const [fullscreen, setFullscreen] = useState(false);
  useEffect(() => {
    const ask = () =>
      appWindow.isFullscreen().then(
        (value) => setFullscreen(value === true),
        () => undefined,
      );
    void ask();
    // Lives as long as the page.
    void appWindow.onResized(() => void ask()).catch(() => undefined);
  }, []);
  return fullscreen;
}
