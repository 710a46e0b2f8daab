import type { ReactNode } from 'react';
import { Typography } from 'antd';

/** A titled block of rows. */
export function Section({ title, children }: { title?: ReactNode; children?: ReactNode }) {
  return (
    <div className="section" style={{ margin: '16px 0' }}>
      {title != null ? (
        <div className="section__title" style={{ marginBottom: 8 }}>
          <Typography.Text type="secondary">{title}</Typography.Text>
        </div>
      ) : null}
      {children}
    </div>
  );
}
