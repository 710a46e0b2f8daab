import { appStateStore } from '../../foundation/appStateStore';
import { themeStore } from '../../foundation/stores/themeStore';
import { notionStore } from '../../notion/notionStore';
import { darkSurfaceColor, lightSurfaceColor } from '../../ui/theme';
import { momentCounter } from '../listPageModel';
import { useInvertColor } from '../useInvertColor';

/** The moment check's count, shown in place of the quick-add bar. */
export function MomentCheckCounter({ blockId }: { blockId: string }) {
  const ids = notionStore((s) => s.databaseItemIdListMap[blockId]);
  const moment = appStateStore((s) => s.momentCheckMap[blockId]);
  const primaryColor = appStateStore((s) => s.primaryColor);
  const dark = themeStore((s) => s.theme === 'dark');
  const invert = useInvertColor();
  return (
    <div
      className="moment-check-counter"
      style={{
        display: 'flex',
        justifyContent: 'center',
        padding: '16px 24px',
        background: dark ? darkSurfaceColor : invert ? primaryColor : lightSurfaceColor,
      }}
    >
      <div style={{ textAlign: 'center', fontSize: 30, color: invert ? '#fff' : primaryColor }}>
        {momentCounter(moment, ids)}
      </div>
    </div>
  );
}
