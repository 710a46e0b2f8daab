import type { HTMLAttributes, ReactNode } from 'react';
import styled from 'styled-components';

const Row = styled.div`
  display: flex;
  flex-direction: column;
  justify-content: center;
  gap: 4px;
  padding: 10px 16px;
  border-radius: 10px;
  min-height: 50px;
  margin-bottom: 2px;
  background: #fff;
  .theme--dark & {
    background: #333;
  }
  .list-item__main {
    display: flex;
    flex-direction: row;
    align-items: center;
    gap: 12px;
  }
  .list-item__body {
    flex: 1;
    min-width: 0;
  }
  .list-item__desc {
    margin-top: 4px;
    display: flex;
    flex-direction: column;
    align-items: flex-start;
  }
  .list-item__header,
  .list-item__footer,
  .list-item__extra {
    display: flex;
    flex-wrap: wrap;
    gap: 4px;
    align-items: center;
  }
  .list-item__header:empty,
  .list-item__footer:empty,
  .list-item__extra:empty,
  .list-item__desc:empty {
    display: none;
  }
`;

interface ListRowProps extends Omit<HTMLAttributes<HTMLDivElement>, 'title'> {
  icon?: ReactNode;
  title?: ReactNode;
  body?: ReactNode;
  extra?: ReactNode;
  header?: ReactNode;
  cover?: ReactNode;
  footer?: ReactNode;
}

/** The row of every list, settings page and form. */
export function ListRow({ icon, title, body, extra, header, cover, footer, ...rest }: ListRowProps) {
  return (
    <Row {...rest}>
      {header != null ? <div className="list-item__header">{header}</div> : null}
      {cover != null ? <div className="list-item__cover">{cover}</div> : null}
      <div className="list-item__main">
        {icon}
        <div className="list-item__body">
          <div className="list-item__title">{title}</div>
          {body != null ? <div className="list-item__desc">{body}</div> : null}
        </div>
        <div className="list-item__extra">{extra}</div>
      </div>
      {footer != null ? <div className="list-item__footer">{footer}</div> : null}
    </Row>
  );
}
