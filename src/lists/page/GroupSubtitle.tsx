// A group's heading: its value (user names with their pictures) and its total.
import { memo, useMemo } from 'react';
import { peopleStore } from '../../notion/peopleStore';
import type { NotionProperty, RelationOption } from '../../notion/types';
import { CachedAvatar } from '../../ui/CachedImage';
import { TitleBarButton } from '../../ui/slots/TitleBarButton';
import { groupHeadingParts } from '../groupHeading';
import type { GroupHeadingRow } from '../types';
import { useHeadingColor } from './useHeadingColor';

export const GroupSubtitle = memo(function GroupSubtitle({
  row,
  extra,
  scheme,
  relationNames,
}: {
  row: Pick<GroupHeadingRow, 'text' | 'values' | 'entry'>;
  extra?: string;
  scheme?: NotionProperty;
  relationNames?: Record<string, RelationOption>;
}) {
  const color = useHeadingColor();
  const userMap = peopleStore((s) => s.userMap);
  const parts = useMemo(
    () => groupHeadingParts(row, scheme, userMap, relationNames),
    [row, scheme, userMap, relationNames],
  );
  return (
    <div className="group-subtitle" style={{ padding: '20px 0 8px' }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <TitleBarButton isActive style={{ color, opacity: 1 }}>
          <span style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
            {parts.map((part) =>
              part.userId ? (
                <span key={part.key} style={{ display: 'flex', alignItems: 'center', gap: 4 }}>
                  <CachedAvatar
                    size={20}
                    src={part.avatarUrl}
                    cacheName={`people-${part.userId}`}
                    style={{ width: 20, height: 20 }}
                  >
                    {Array.from(part.text)[0]?.toUpperCase()}
                  </CachedAvatar>
                  {part.text}
                </span>
              ) : (
                <span key={part.key}>{part.text}</span>
              ),
            )}
            {extra !== undefined ? <span style={{ color }}>({extra})</span> : null}
          </span>
        </TitleBarButton>
      </div>
    </div>
  );
});
