// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { Checkbox, ConfigProvider, Typography, theme } from 'antd';
import { installMatchMedia } from '../../tests/support/domShims';
import { RowLookProvider, RowText, RowTickBox } from './rowLook';

beforeAll(() => installMatchMedia());
afterEach(() => cleanup());

const classesOf = (e: Element | null) => [...(e?.classList ?? [])].sort();

describe('the rows’ look', () => {
  // The library's own components beside the row's, in each theme: the same classes, so the
  // same style sheets draw them.
  it.each([
    ['light', theme.defaultAlgorithm],
    ['dark', theme.darkAlgorithm],
  ])('draws tick boxes and texts with the classes of the library’s own (%s)', (_, algorithm) => {
    const { container } = render(
      <ConfigProvider theme={{ algorithm }}>
        <div className="own">
          <Checkbox checked onChange={() => undefined} />
          <Typography.Text type="secondary">own</Typography.Text>
          <Typography.Link href="https://shop.test/">link</Typography.Link>
        </div>
        <RowLookProvider>
          <div className="row">
            <RowTickBox checked size={22} primaryColor="#f00" onChange={() => undefined} />
            <RowText secondary>row</RowText>
            <RowText link href="https://shop.test/">link</RowText>
          </div>
        </RowLookProvider>
      </ConfigProvider>,
    );
    const own = container.querySelector('.own')!;
    const row = container.querySelector('.row')!;
    const pick = (root: Element) => [
      classesOf(root.querySelector('label')).filter((c) => !c.startsWith('sc-') && !/^[a-zA-Z]{6}$/.test(c)),
      classesOf(root.querySelector('.ant-checkbox')).filter((c) => c !== 'ant-wave-target'),
      classesOf(root.querySelector('span.ant-typography')),
      classesOf(root.querySelector('a.ant-typography')),
    ];
    expect(pick(row)).toEqual(pick(own));
    expect(pick(row)[2].some((c) => c.startsWith('css-'))).toBe(true);
  });

  it('a tick box reports the new state and shows the state it is given', () => {
    const onChange = vi.fn();
    const { container, rerender } = render(<RowTickBox checked={false} size={22} primaryColor="#f00" onChange={(e) => onChange(e.target.checked)} />);
    fireEvent.click(container.querySelector('input')!);
    expect(onChange).toHaveBeenCalledWith(true);
    expect(container.querySelector('.ant-checkbox-checked')).toBeNull();
    rerender(<RowTickBox checked size={22} primaryColor="#f00" onChange={() => undefined} />);
    expect([!!container.querySelector('.ant-checkbox-checked'), !!container.querySelector('.ant-checkbox-wrapper-checked')]).toEqual([true, true]);
  });
});
