import { memo } from 'react';
import { Skeleton } from 'antd';

/** A plain list row; with `loading` it shows a one-line skeleton. */
export const PlaceholderRow = memo(function PlaceholderRow({ loading }: { loading?: boolean }) {
  return (
    <div style={{ height: 50, borderBottom: '2px solid rgba(110, 110, 110, .1)', margin: '0 10px' }}>
      {loading ? <Skeleton active title paragraph={false} /> : null}
    </div>
  );
});
