// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { installMatchMedia } from '../../../tests/support/domShims';
import type { NotionPage } from '../../notion/types';
import { LazyItemRow } from './LazyItemRow';

beforeAll(() => installMatchMedia());
afterEach(() => cleanup());

const item = (id: string, title: string): NotionPage => ({
  id,
  properties: { Name: { id: 'title', type: 'title', title: [{ plain_text: title }] } },
});

describe('LazyItemRow', () => {
  // The list page hands a row's holder on to another item as the list scrolls: the row then
  // draws that item, and a tick made on the item before, not yet written, is not shown on it.
  it('shows a tick at once for the item ticked only, also when the row is drawn for another', () => {
    const draw = (data: NotionPage, checked = false) => (
      <LazyItemRow
        blockId="b"
        data={data}
        checked={checked}
        active={false}
        hasStatus
        isUrl={false}
        urlKey=""
      />
    );
    const { container, rerender } = render(draw(item('a', 'Apples')));
    const ticked = () => container.querySelectorAll('.ant-checkbox-checked').length;
    fireEvent.click(container.querySelector('.item-row__check input')!);
    expect(ticked()).toBe(1);
    rerender(draw(item('b', 'Bread')));
    expect(container.querySelector('.item-row')!.getAttribute('data-item-id')).toBe('b');
    expect(ticked()).toBe(0);
    rerender(draw(item('a', 'Apples')));
    expect(ticked()).toBe(1);
  });
});
