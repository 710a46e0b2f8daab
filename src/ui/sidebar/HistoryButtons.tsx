import { useEffect, useState } from 'react';
import { useLocation, useNavigate, useNavigationType } from 'react-router-dom';
import { Tooltip } from 'antd';
import { ArrowLeftOutlined, ArrowRightOutlined } from '@ant-design/icons';
import { TitleBarButton } from '../slots/TitleBarButton';

interface HistoryState {
  canGoBack: boolean;
  canGoForward: boolean;
}

/**
 * The router's index of the last entry ahead that this page load knows of: a push ends the
 * history at the new entry; going back or forward keeps the furthest one reached.
 */
export function lastIndexReached(last: number, idx: number, pushed: boolean): number {
  return pushed ? idx : Math.max(last, idx);
}

/**
 * Where the router's index stands in the browser history. The index counts from this page
 * load's first entry, while the history's length also counts the entries before it (a page
 * loaded again after its web process ended), so only entries this load reached count as ahead.
 */
export function historyStateOf(state: unknown, length: number, last = Infinity): HistoryState {
  const idx = (state as { idx?: unknown } | null)?.idx;
  if (typeof idx !== 'number') return { canGoBack: false, canGoForward: false };
  return { canGoBack: idx > 0, canGoForward: idx < Math.min(length - 1, last) };
}

// For the life of the page load.
let lastIndex = -1;

export function useHistoryState(): HistoryState {
  const location = useLocation();
  const type = useNavigationType();
  const [state, setState] = useState<HistoryState>({ canGoBack: true, canGoForward: true });
  useEffect(() => {
    const update = () => {
      const idx = (window.history.state as { idx?: unknown } | null)?.idx;
      if (typeof idx === 'number') lastIndex = lastIndexReached(lastIndex, idx, type === 'PUSH');
      setState(historyStateOf(window.history.state, window.history.length, lastIndex));
    };
    update();
    window.addEventListener('popstate', update);
    return () => window.removeEventListener('popstate', update);
  }, [location, type]);
  return state;
}

/** Back and Forward in the title bar. */
export function HistoryButtons() {
  const navigate = useNavigate();
  const { canGoBack, canGoForward } = useHistoryState();
  return (
    <div className="history-buttons" style={{ display: 'flex', alignItems: 'center', gap: 4 }}>
      <Tooltip title="Back">
        <TitleBarButton
          className="need-invert-btn"
          aria-label="Back"
          icon={<ArrowLeftOutlined />}
          disabled={!canGoBack}
          onClick={() => navigate(-1)}
        />
      </Tooltip>
      <Tooltip title="Forward">
        <TitleBarButton
          className="need-invert-btn"
          aria-label="Forward"
          icon={<ArrowRightOutlined />}
          disabled={!canGoForward}
          onClick={() => navigate(1)}
        />
      </Tooltip>
    </div>
  );
}
