// What an item row is drawn with, drawn once unseen while a list waits for its items: the first
// rows then find the UI library's styles made, its code run and the row's fonts loaded, instead
// of paying for all that in the frame that should show them.
import { memo } from 'react';
import { Typography } from 'antd';
import { ListRow } from '../../ui/ListRow';
import { RoundCheckbox } from '../../ui/RoundCheckbox';

const hidden = {
  position: 'absolute',
  top: 0,
  left: 24,
  right: 24,
  height: 0,
  overflow: 'hidden',
  visibility: 'hidden',
  pointerEvents: 'none',
} as const;

export const RowWarmUp = memo(function RowWarmUp({ primaryColor }: { primaryColor: string }) {
  return (
    <div aria-hidden="true" className="row-warm-up" style={hidden}>
      {[false, true].map((ticked) => (
        <ListRow
          key={String(ticked)}
          icon={<RoundCheckbox size={22} checked={ticked} primaryColor={primaryColor} tabIndex={-1} />}
          title={
            <Typography.Text
              className="item-row__title"
              style={{ color: 'inherit', textDecoration: ticked ? 'line-through' : undefined }}
              type={ticked ? 'secondary' : undefined}
            >
              Item
            </Typography.Text>
          }
        />
      ))}
    </div>
  );
});
