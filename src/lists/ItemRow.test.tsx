// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { installStandIn } from '../../tests/support/installStandIn';
import { installMatchMedia } from '../../tests/support/domShims';
import { appStateStore } from '../foundation/appStateStore';
import { notionStore } from '../notion/notionStore';
import { peopleStore } from '../notion/peopleStore';
import type { NotionPage, PropertyValueRecord } from '../notion/types';
import { DisplayType as D, ItemScheme, PositionType as P, SizeType } from '../notion/vocabulary';
import { FieldRenderer } from './FieldRenderer';
import { ItemRow, type ItemRowProps } from './ItemRow';
import { avatarSizes, dotColor, dotSizes, fallbackLetter, sized, textScales } from './itemRowModel';
import type { ItemLayout } from './types';

const openUrl = vi.hoisted(() => vi.fn(() => Promise.resolve()));
vi.mock('../foundation/shell', async (original) => ({ ...(await original<object>()), openUrl }));

beforeAll(() => installMatchMedia());
beforeEach(() => {
  openUrl.mockClear();
  appStateStore.setState({ primaryColor: 'rgb(82, 158, 114)' });
  peopleStore.setState({ userMap: { u1: { id: 'u1', name: 'Ada', avatar_url: null } } });
});
afterEach(() => cleanup());

const v = (type: string, value: unknown, id = 'p'): PropertyValueRecord => ({ id, type, [type]: value });
const el = (displayType: D, extra: Partial<ItemLayout> = {}): ItemLayout => ({
  field: 'p',
  positionType: P.BODY,
  displayType,
  ...extra,
});

describe('size tables and colours', () => {
  it.each<[string, () => unknown, unknown]>([
    ['an element without size is medium: 36 px avatars', () => sized(avatarSizes, {}), 36],
    ['medium dots are 8 px', () => sized(dotSizes, {}), 8],
    ['medium text is 1 em', () => sized(textScales, {}), 1],
    ['large avatars are 48 px', () => sized(avatarSizes, { size: SizeType.SIZE_LARGE }), 48],
    ['small dots are 6 px', () => sized(dotSizes, { size: SizeType.SIZE_SMALL }), 6],
    ['an unknown size is medium', () => sized(dotSizes, { size: 'huge' as SizeType }), 8],
    ['a palette name gives its colour', () => dotColor('red'), 'rgb(223, 84, 82)'],
    ['no colour gives "default"', () => dotColor(undefined), 'rgb(190, 190, 190)'],
    ['a colour value is kept', () => dotColor('rgb(82, 158, 114)'), 'rgb(82, 158, 114)'],
    ['secondary is always "default"', () => dotColor('rgb(82, 158, 114)', true), 'rgb(190, 190, 190)'],
    ['the fallback letter is the first character in upper case', () => fallbackLetter('éclair'), 'É'],
    ['an empty title has no letter', () => fallbackLetter(''), undefined],
  ])('%s', (_name, actual, expected) => {
    expect(actual()).toEqual(expected);
  });
});

describe('FieldRenderer', () => {
  const draw = (data: PropertyValueRecord | undefined, layout: ItemLayout, title?: string) =>
    render(<FieldRenderer data={data} layout={layout} title={title} itemId="item-1" />).container;

  it.each<
    [
      string,
      PropertyValueRecord | undefined,
      ItemLayout,
      string | undefined,
      (c: HTMLElement) => unknown,
      unknown,
    ]
  >([
    ['no value draws nothing', undefined, el(D.TEXT), undefined, (c) => c.innerHTML, ''],
    [
      'text at 1 em',
      v('rich_text', [{ plain_text: 'hi' }]),
      el(D.TEXT),
      undefined,
      (c) => (c.querySelector('span') as HTMLElement).style.fontSize,
      '1em',
    ],
    [
      'secondary text',
      v('email', 'a@b'),
      el(D.TEXT, { secondary: true }),
      undefined,
      (c) => !!c.querySelector('.ant-typography-secondary'),
      true,
    ],
    [
      'a ticked checkbox dot has the primary colour',
      v('checkbox', true),
      el(D.DOT),
      undefined,
      (c) => getComputedStyle(c.firstElementChild!).backgroundColor,
      'rgb(82, 158, 114)',
    ],
    [
      'an unticked checkbox dot is grey',
      v('checkbox', false),
      el(D.DOT),
      undefined,
      (c) => getComputedStyle(c.firstElementChild!).backgroundColor,
      'rgb(190, 190, 190)',
    ],
    [
      'a secondary ticked dot is grey',
      v('checkbox', true),
      el(D.DOT, { secondary: true }),
      undefined,
      (c) => getComputedStyle(c.firstElementChild!).backgroundColor,
      'rgb(190, 190, 190)',
    ],
    [
      'a medium dot is 8 px',
      v('select', { id: 'o', name: 'A', color: 'red' }),
      el(D.DOT),
      undefined,
      (c) => getComputedStyle(c.firstElementChild!).width,
      '8px',
    ],
    [
      'no people without placeholder draw nothing',
      v('people', [{ id: 'u1' }]),
      el(D.AVATAR_GROUP),
      'Buy',
      (c) => c.innerHTML,
      '',
    ],
    [
      'with placeholder: one avatar with the title letter',
      v('people', [{ id: 'u1' }]),
      el(D.AVATAR_GROUP, { placeholder: true }),
      'buy',
      (c) => [c.querySelectorAll('.ant-avatar').length, c.textContent],
      [1, 'B'],
    ],
    [
      'an empty title shows no letter',
      v('people', [{ id: 'u1' }]),
      el(D.AVATAR_GROUP, { placeholder: true }),
      '',
      (c) => [c.querySelectorAll('.ant-avatar').length, c.textContent],
      [1, ''],
    ],
    [
      'an empty multi-select with placeholder: one grey dot',
      v('multi_select', []),
      el(D.DOT_LIST, { placeholder: true }),
      undefined,
      (c) => [c.children.length, getComputedStyle(c.firstElementChild!).backgroundColor],
      [1, 'rgb(190, 190, 190)'],
    ],
    [
      'a medium avatar is 36 px',
      v('created_by', { id: 'u1' }),
      el(D.AVATAR),
      'x',
      (c) => (c.querySelector('.ant-avatar') as HTMLElement).style.width,
      '36px',
    ],
    ['checkbox and star draw nothing', v('checkbox', true), el(D.STAR), undefined, (c) => c.innerHTML, ''],
    [
      'tags in order',
      v('multi_select', [
        { id: 'a', name: 'A', color: 'red' },
        { id: 'b', name: 'B', color: 'blue' },
      ]),
      el(D.TAG_LIST),
      undefined,
      (c) => [...c.querySelectorAll('.ant-tag')].map((t) => t.textContent),
      ['A', 'B'],
    ],
  ])('%s', (_name, data, layout, title, probe, expected) => {
    expect(probe(draw(data, layout, title))).toEqual(expected);
  });

  it('opens a file through the guarded helper, never a script address, and the click stops there', () => {
    const files = v('files', [
      { name: 'good.pdf', type: 'external', external: { url: 'https://x.test/good.pdf' } },
      { name: 'bad', type: 'external', external: { url: 'javascript:alert(1)' } },
      { name: 'none', type: 'other' },
    ]);
    const rowClick = vi.fn();
    const { container } = render(
      <div onClick={rowClick}>
        <FieldRenderer data={files} layout={el(D.FILE_LIST)} itemId="i" />
      </div>,
    );
    const tags = [...container.querySelectorAll('.ant-tag')] as HTMLElement[];
    expect(tags.map((t) => t.style.cursor)).toEqual(['pointer', 'pointer', '']);
    tags.forEach((tag) => fireEvent.click(tag));
    expect(openUrl.mock.calls).toEqual([['https://x.test/good.pdf']]);
    expect(rowClick).toHaveBeenCalledTimes(1); // only the file without an address lets the click through
  });
});

describe('cached pictures', () => {
  it("are named after the item, so two items never show each other's picture; people after their id", async () => {
    const shell = installStandIn();
    // No picture is downloaded; every attempt ends (and says so) before the test does.
    shell.setOverride('plugin:http|fetch_send', { error: 'offline in tests' });
    const log = vi.spyOn(console, 'log');
    onTestFinished(() => {
      log.mockRestore();
      shell.setOverride('plugin:http|fetch_send', null);
    });
    const photo = (url: string) =>
      v('files', [{ name: 'photo.png', type: 'external', external: { url } }], 'files');
    render(
      <>
        <FieldRenderer
          data={photo('https://a.test/1.png')}
          layout={el(D.IMAGE_LIST, { field: 'files' })}
          itemId="item-a"
        />
        <FieldRenderer
          data={photo('https://a.test/2.png')}
          layout={el(D.AVATAR_GROUP, { field: 'files' })}
          itemId="item-b"
        />
        <FieldRenderer
          data={photo('https://a.test/3.png')}
          layout={el(D.IMAGE_CAROUSEL, { field: 'files' })}
          itemId="item-c"
        />
        <FieldRenderer
          data={v('people', [{ id: 'u9', name: 'Guest', avatar_url: 'https://a.test/g.png' }])}
          layout={el(D.AVATAR_GROUP)}
          itemId="item-d"
        />
      </>,
    );
    const paths = () =>
      [
        ...new Set(shell.calls.filter((c) => c.cmd === 'plugin:fs|exists').map((c) => c.args.path as string)),
      ].sort();
    await waitFor(() => expect(paths()).toHaveLength(4));
    expect(paths()).toEqual([
      'cache/item-a-files-0-photo%2Epng.png',
      'cache/item-b-files-0-photo%2Epng.png',
      'cache/item-c-files-0-photo%2Epng.png',
      'cache/people-u9.png',
    ]);
    await waitFor(() =>
      expect(log.mock.calls.filter(([what]) => what === 'Error caching image:')).toHaveLength(4),
    );
  });
});

describe('ItemRow', () => {
  const item = (properties: Record<string, PropertyValueRecord>, id = 'item-1'): NotionPage => ({
    id,
    properties,
  });
  const base = item({
    Name: v('title', [{ plain_text: 'Buy milk' }], 'title'),
    Link: v('url', 'https://shop.test/milk', 'l'),
    Empty: v('rich_text', [], 'e'),
  });
  const props = (extra: Partial<ItemRowProps> = {}): ItemRowProps => ({
    blockId: 'b',
    data: base,
    checked: false,
    active: false,
    hasStatus: true,
    isUrl: false,
    urlKey: 'Link',
    ...extra,
  });
  const titleOf = (c: HTMLElement) => c.querySelector('.list-item__title')!.textContent;
  const custom = (...layouts: ItemLayout[]) => ({ scheme: ItemScheme.CUSTOM, layouts });

  it.each<[string, Partial<ItemRowProps>, (c: HTMLElement) => unknown, unknown]>([
    [
      'scheme "none" shows the title and the tick box',
      { displayConfig: { scheme: 'none', layouts: [el(D.TEXT, { field: 'e', positionType: P.TITLE })] } },
      (c) => [titleOf(c), c.querySelectorAll('.ant-checkbox').length],
      ['Buy milk', 1],
    ],
    [
      'not checkable: no tick box',
      { hasStatus: false },
      (c) => c.querySelectorAll('.ant-checkbox').length,
      0,
    ],
    [
      'a TITLE element that draws nothing leaves the title empty',
      { displayConfig: custom(el(D.TEXT, { field: 'e', positionType: P.TITLE })) },
      titleOf,
      '',
    ],
    [
      'a TITLE element replaces the title',
      { displayConfig: custom(el(D.TEXT, { field: 'l', positionType: P.TITLE })) },
      titleOf,
      'https://shop.test/milk',
    ],
    [
      'elements are found by property id, then by name',
      { displayConfig: custom(el(D.TEXT, { field: 'Link', positionType: P.BODY })) },
      (c) => c.querySelector('.list-item__desc')!.textContent,
      'https://shop.test/milk',
    ],
    [
      'a done item is ticked and struck through in secondary',
      { checked: true },
      (c) => [
        !!c.querySelector('.ant-checkbox-checked'),
        (c.querySelector('.item-row__title') as HTMLElement).style.textDecoration,
        !!c.querySelector('.ant-typography-secondary'),
      ],
      [true, 'line-through', true],
    ],
    [
      'a link row carries the address',
      { isUrl: true },
      (c) => c.querySelector('a')?.getAttribute('href'),
      'https://shop.test/milk',
    ],
    [
      'a script address never reaches the element',
      {
        isUrl: true,
        data: item({ Name: v('title', [{ plain_text: 'x' }]), Link: v('url', 'javascript:alert(1)') }),
      },
      (c) => c.querySelector('a')?.hasAttribute('href'),
      false,
    ],
    [
      'the active row is outlined',
      { active: true },
      (c) => (c.querySelector('.item-row') as HTMLElement).style.outline,
      '2px solid rgb(82, 158, 114)',
    ],
  ])('%s', (_name, extra, probe, expected) => {
    notionStore.setState({ databaseFieldIdToFieldKeyMap: { b: { title: 'Name', l: 'Link', e: 'Empty' } } });
    expect(probe(render(<ItemRow {...props(extra)} />).container)).toEqual(expected);
  });

  it('a click on a link title opens the address and neither navigates nor opens the detail', () => {
    const onClick = vi.fn();
    const { container } = render(<ItemRow {...props({ isUrl: true, onClick })} />);
    const link = container.querySelector('a')!;
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(openUrl.mock.calls).toEqual([['https://shop.test/milk']]);
    expect(onClick).not.toHaveBeenCalled();
  });

  it('during a moment check: ticks in the check, never in Notion; excluded rows stay as they are', () => {
    const onCheckChange = vi.fn();
    const onClick = vi.fn();
    appStateStore.getState().setMomentCheck('b', { enabled: true, checked: new Set(), excluded: new Set() });
    const { container, rerender } = render(
      <ItemRow {...props({ checked: true, isUrl: true, onCheckChange, onClick })} />,
    );
    // The done item shows an empty box, and its link is plain text.
    expect(container.querySelector('.ant-checkbox-checked')).toBeNull();
    expect(container.querySelector('a')).toBeNull();
    fireEvent.click(container.querySelector('.item-row__title')!);
    expect([...appStateStore.getState().momentCheckMap.b.checked]).toEqual(['item-1']);
    rerender(<ItemRow {...props({ checked: true, isUrl: true, onCheckChange, onClick })} />);
    expect(container.querySelector('.ant-checkbox-checked')).not.toBeNull();
    expect(container.querySelector('.item-row__exclude')).toBeNull();
    fireEvent.click(container.querySelector('.item-row')!);
    expect(appStateStore.getState().momentCheckMap.b.checked.size).toBe(0);

    fireEvent.click(container.querySelector('.item-row__exclude')!);
    const excluded = appStateStore.getState().momentCheckMap.b.excluded;
    expect([...excluded]).toEqual(['item-1']);
    expect((container.querySelector('.item-row') as HTMLElement).style.opacity).toBe('0.5');
    expect(container.querySelector('.anticon-plus-circle')).not.toBeNull();
    fireEvent.click(container.querySelector('.item-row')!);
    fireEvent.click(container.querySelector('.ant-checkbox-input')!);
    expect(appStateStore.getState().momentCheckMap.b.checked.size).toBe(0);
    expect(appStateStore.getState().momentCheckMap.b.excluded).toBe(excluded);
    expect(onCheckChange).not.toHaveBeenCalled();
    expect(onClick).not.toHaveBeenCalled();
  });

  it('outside a moment check the tick box calls onCheckChange and the row onClick', () => {
    const onCheckChange = vi.fn();
    const onClick = vi.fn();
    const { container } = render(<ItemRow {...props({ onCheckChange, onClick })} />);
    fireEvent.click(container.querySelector('.ant-checkbox-input')!);
    expect(onCheckChange.mock.calls).toEqual([[true]]);
    expect(onClick).not.toHaveBeenCalled();
    fireEvent.click(container.querySelector('.item-row')!);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
