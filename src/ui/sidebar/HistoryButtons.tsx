import { useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { Tooltip } from 'antd';
import { ArrowLeftOutlined, ArrowRightOutlined } from '@ant-design/icons';
import { TitleBarButton } from '../slots/TitleBarButton';

export interface HistoryState {
  canGoBack: boolean;
  canGoForward: boolean;
}

/** Where the router's index stands in the browser history. */
export function historyStateOf(state: unknown, length: number): HistoryState {
  const idx = (state as { idx?: unknown } | null)?.idx;
  if (typeof idx !== 'number') return { canGoBack: false, canGoForward: false };
  return { canGoBack: idx > 0, canGoForward: idx < length - 1 };
}

export function useHistoryState(): HistoryState {
  const location = useLocation();
  const [state, setState] = useState<HistoryState>({ canGoBack: true, canGoForward: true });
  useEffect(() => {
    const update = () => setState(historyStateOf(window.history.state, window.history.length));
    update();
    window.addEventListener('popstate', update);
    return () => window.removeEventListener('popstate', update);
  }, [location]);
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
