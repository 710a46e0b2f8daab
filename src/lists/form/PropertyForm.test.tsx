// @vitest-environment jsdom
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import dayjs from 'dayjs';
import { installMatchMedia } from '../../../tests/support/domShims';
import { richText } from '../../../tests/service/fixtures/notionShapes';
import { peopleStore } from '../../notion/peopleStore';
import type { NotionProperty, PropertyValueRecord, RelationOption } from '../../notion/types';
import { PropertyForm, editorRegistry, type ChangeMap } from './PropertyForm';
import {
  commitRichText,
  hasTime,
  isEditableRichText,
  pickRange,
  pickStart,
  sortedSchemaEntries,
  writeMoment,
} from './model';

const openUrl = vi.hoisted(() => vi.fn(() => Promise.resolve()));
vi.mock('../../foundation/shell', async (original) => ({ ...(await original<object>()), openUrl }));

beforeAll(() => installMatchMedia());
beforeEach(() => openUrl.mockClear());
afterEach(() => cleanup());

const prop = (name: string, type: string, extra: Record<string, unknown> = {}): NotionProperty => ({
  id: `id-${name}`,
  name,
  type,
  [type]: {},
  ...extra,
});
const schemaOf = (...props: NotionProperty[]) => Object.fromEntries(props.map((p) => [p.name, p]));
const stored = (p: NotionProperty, value: unknown): PropertyValueRecord => ({
  id: p.id,
  type: p.type,
  [p.type]: value,
});

/** Renders a form over a schema; `calls` gets every change map the form reports. */
function renderForm(
  properties: Record<string, NotionProperty>,
  basedValue: Record<string, PropertyValueRecord> = {},
  keepMap = false,
  relationOptionsMap?: Record<string, RelationOption[]>,
) {
  const calls: ChangeMap[] = [];
  function Host() {
    const [map, setMap] = useState<ChangeMap>({});
    return (
      <PropertyForm
        properties={properties}
        widgets={editorRegistry}
        workspaceId="ws"
        basedValue={basedValue}
        changedValue={keepMap ? map : {}}
        relationOptionsMap={relationOptionsMap}
        onChange={(next) => {
          calls.push(next);
          setMap(next);
        }}
      />
    );
  }
  const view = render(<Host />);
  return { ...view, calls };
}

const textArea = (container: HTMLElement, index = 0) =>
  container.querySelectorAll('textarea')[index] as HTMLTextAreaElement;
function type(element: HTMLElement, text: string) {
  fireEvent.focus(element);
  fireEvent.change(element, { target: { value: text } });
  fireEvent.blur(element);
}

describe('rows', () => {
  it('puts the title first and the audit fields last, keeps schema order otherwise, and skips unknown types', () => {
    const properties = schemaOf(
      prop('Creator', 'created_by'),
      prop('Count', 'number'),
      prop('Edited', 'last_edited_time'),
      prop('Name', 'title'),
      prop('Press', 'button'),
      prop('Notes', 'rich_text'),
      prop('Sum', 'rollup'),
    );
    expect(sortedSchemaEntries(properties).map(([key]) => key)).toEqual([
      'Name',
      'Count',
      'Press',
      'Notes',
      'Sum',
      'Edited',
      'Creator',
    ]);
    const { container } = renderForm(properties);
    const labels = [...container.querySelectorAll('.ant-form-item-label')].map((l) => l.textContent);
    // The title row has no label; the button gets no row at all.
    expect(labels).toEqual(['Count', 'Notes', 'Sum', 'Edited', 'Creator']);
    expect(screen.getByText('Not Supported')).toBeTruthy();
  });

  it('shows a unique id as prefix and number, and "Not set" for an item made offline', () => {
    const id = prop('Ticket', 'unique_id');
    const a = renderForm(schemaOf(id), { Ticket: stored(id, { prefix: 'TK', number: 7 }) });
    expect(a.container.querySelector('.display-field')?.textContent).toBe('TK-7');
    cleanup();
    const b = renderForm(schemaOf(id), {});
    expect(b.container.querySelector('.display-field')?.textContent).toBe('Not set');
  });
});

describe('values written back', () => {
  it.each<[string, NotionProperty, unknown, string, unknown]>([
    ['a url emptied is null', prop('Link', 'url'), 'https://a.example.test', '', null],
    ['an e-mail emptied is null', prop('Mail', 'email'), 'a@example.test', '', null],
    ['a phone number emptied is ""', prop('Phone', 'phone_number'), '123', '', ''],
    ['a phone number as typed', prop('Phone', 'phone_number'), null, ' +1 (2) ', ' +1 (2) '],
    ['a url as typed', prop('Link', 'url'), null, 'https://b.example.test', 'https://b.example.test'],
  ])('%s', (_name, p, before, typed, written) => {
    const { container, calls } = renderForm(schemaOf(p), { [p.name]: stored(p, before) });
    type(textArea(container), typed);
    expect(calls).toEqual([{ [p.name]: { id: p.id, type: p.type, [p.type]: written } }]);
  });

  it('writes nothing when a text or number field is left unchanged', () => {
    const link = prop('Link', 'url');
    const count = prop('Count', 'number', { number: { format: 'number' } });
    const { container, calls } = renderForm(schemaOf(link, count), {
      Link: stored(link, null),
      Count: stored(count, 3),
    });
    const area = textArea(container);
    fireEvent.focus(area);
    fireEvent.blur(area);
    const input = container.querySelector('.ant-input-number-input') as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.blur(input);
    expect(calls).toEqual([]);
  });

  it.each<[string, string, number | null, string, number | null | 'none']>([
    ['a plain number', 'number', 3, '12', 12],
    ['a cleared number is null', 'number', 3, '', null],
    ['text that is no number writes nothing', 'number', 3, 'abc', 'none'],
    ['a percentage keeps its fraction', 'percent', 0.5, '12.5%', 0.125],
    ['a dollar amount with grouping', 'dollar', 1, '$1,234.5', 1234.5],
  ])('number: %s', (_name, format, before, typed, written) => {
    const count = prop('Count', 'number', { number: { format } });
    const { container, calls } = renderForm(schemaOf(count), { Count: stored(count, before) });
    const input = container.querySelector('.ant-input-number-input') as HTMLInputElement;
    type(input, typed);
    if (written === 'none') expect(calls).toEqual([]);
    else expect(calls).toEqual([{ Count: { id: count.id, type: 'number', number: written } }]);
  });

  it('shows a stored percentage formatted', () => {
    const count = prop('Share', 'number', { number: { format: 'percent' } });
    const { container } = renderForm(schemaOf(count), { Share: stored(count, 0.07) });
    expect((container.querySelector('.ant-input-number-input') as HTMLInputElement).value).toBe('7%');
  });

  it('a checkbox writes its new state on every click', () => {
    const done = prop('Done', 'checkbox');
    const { container, calls } = renderForm(schemaOf(done), { Done: stored(done, false) });
    fireEvent.click(container.querySelector('input[type=checkbox]')!);
    expect(calls).toEqual([{ Done: { id: done.id, type: 'checkbox', checkbox: true } }]);
  });

  it('reports the map it was given plus the new record: editing A then B gives both', () => {
    const a = prop('A', 'rich_text');
    const b = prop('B', 'url');
    const { container, calls } = renderForm(schemaOf(a, b), {}, true);
    type(textArea(container, 0), 'one');
    type(textArea(container, 1), 'https://two.example.test');
    expect(calls).toHaveLength(2);
    expect(Object.keys(calls[1])).toEqual(['A', 'B']);
    expect(calls[1].A).toEqual(calls[0].A);
  });
});

describe('rich text and titles', () => {
  const bold = {
    type: 'text',
    text: { content: 'old', link: { url: 'https://l.example.test' } },
    plain_text: 'old',
    annotations: {
      bold: true,
      italic: false,
      strikethrough: false,
      underline: false,
      code: false,
      color: 'red',
    },
    href: 'https://l.example.test',
  };
  const mention = { type: 'mention', mention: { type: 'user', user: { id: 'u' } }, plain_text: '@Ada' };
  const equation = { type: 'equation', equation: { expression: 'E=mc^2' }, plain_text: 'E=mc^2', href: null };

  it.each<[string, unknown, boolean]>([
    ['no runs', [], true],
    ['one text run', [bold], true],
    ['two text runs', [bold, bold], false],
    ['a mention alone', [mention], false],
    ['text then a mention', [bold, mention], false],
    ['an equation alone', [equation], false],
    ['text then an equation', [bold, equation], false],
  ])('%s is editable: %s', (_name, value, editable) => {
    expect(isEditableRichText(value)).toBe(editable);
  });

  it('an edit of one styled run keeps its style and link; an empty value becomes one plain run', () => {
    expect(commitRichText([bold], 'new')).toEqual([
      { ...bold, plain_text: 'new', text: { ...bold.text, content: 'new' } },
    ]);
    expect(commitRichText([], 'x')).toEqual([richText('x')]);
  });

  it('a rich value of two runs is read-only and explains why after a click', async () => {
    const notes = prop('Notes', 'rich_text');
    const { container, calls } = renderForm(schemaOf(notes), {
      Notes: stored(notes, [bold, { ...bold, plain_text: '!' }]),
    });
    expect(container.querySelector('textarea')).toBeNull();
    const shown = container.querySelector('.display-field') as HTMLElement;
    expect(shown.textContent).toBe('old!');
    fireEvent.click(shown);
    await screen.findByText(
      'Sorry, Tovemark does not support Mention, Equation and complex text editing yet.',
    );
    expect(calls).toEqual([]);
  });

  it('a title of one styled run is edited in place; a title with a mention is read-only', () => {
    const name = prop('Name', 'title');
    const a = renderForm(schemaOf(name), { Name: stored(name, [bold]) });
    const area = textArea(a.container);
    expect(area.placeholder).toBe('Untitled');
    type(area, 'Buy milk');
    expect(a.calls).toEqual([
      {
        Name: {
          id: name.id,
          type: 'title',
          title: [{ ...bold, plain_text: 'Buy milk', text: { ...bold.text, content: 'Buy milk' } }],
        },
      },
    ]);
    cleanup();
    const b = renderForm(schemaOf(name), { Name: stored(name, [bold, mention]) });
    expect(b.container.querySelector('textarea')).toBeNull();
    expect(b.container.textContent).toContain('old@Ada');
  });
});

describe('choices', () => {
  const openSelect = (container: HTMLElement, index = 0) =>
    fireEvent.mouseDown(container.querySelectorAll('.ant-select-selector')[index]);
  const pick = async (title: string) => {
    const option = await waitFor(() => {
      const found = [...document.querySelectorAll('.ant-select-item-option')].find((o) =>
        o.textContent?.endsWith(title),
      );
      if (!found) throw new Error(`no option ${title}`);
      return found;
    });
    fireEvent.click(option);
  };

  it('a select writes the chosen option record', async () => {
    const options = [
      { id: 'o1', name: 'Produce', color: 'green' },
      { id: 'o2', name: 'Dairy', color: 'blue' },
    ];
    const aisle = prop('Aisle', 'select', { select: { options } });
    const { container, calls } = renderForm(schemaOf(aisle), { Aisle: stored(aisle, options[0]) });
    openSelect(container);
    await pick('Dairy');
    expect(calls).toEqual([{ Aisle: { id: aisle.id, type: 'select', select: options[1] } }]);
  });

  it('a status option is drawn in its group colour, not its own', async () => {
    const status = prop('Stage', 'status', {
      status: {
        options: [{ id: 's1', name: 'Doing', color: 'red' }],
        groups: [{ id: 'g1', name: 'In progress', color: 'blue', option_ids: ['s1', 'missing'] }],
      },
    });
    const { container, calls } = renderForm(schemaOf(status), {});
    openSelect(container);
    await pick('Doing');
    const tag = [...document.querySelectorAll('.ant-select-item-option .ant-tag')].find(
      (t) => t.textContent === 'Doing',
    ) as HTMLElement;
    expect(tag.style.backgroundColor).toBe('rgb(94, 135, 201)');
    expect(calls[0].Stage.status).toEqual({ id: 's1', name: 'Doing', color: 'red' });
  });

  it('people writes records with name, id and avatar; a created-by row shows its creator and is disabled', async () => {
    peopleStore.setState({
      userListMap: { ws: ['u1', 'u2', 'gone'] },
      userMap: {
        u1: { id: 'u1', name: 'Ada', avatar_url: 'https://a.example.test/a.png' },
        u2: { id: 'u2', name: 'Bo', avatar_url: null },
      },
    });
    const owner = prop('Owner', 'people');
    const creator = prop('Creator', 'created_by');
    const { container, calls } = renderForm(schemaOf(owner, creator), {
      Owner: stored(owner, []),
      Creator: stored(creator, { id: 'guest', name: 'Guest Gil', object: 'user' }),
    });
    openSelect(container);
    await pick('Bo');
    expect(calls).toEqual([
      { Owner: { id: owner.id, type: 'people', people: [{ name: 'Bo', id: 'u2', avatar: null }] } },
    ]);
    const selects = container.querySelectorAll('.ant-select');
    expect(selects[1].classList.contains('ant-select-disabled')).toBe(true);
    expect(selects[1].textContent).toContain('Guest Gil');
  });
});

describe('chosen values that are no choice', () => {
  const related = prop('Related', 'relation');
  const tags = prop('Tags', 'multi_select', {
    multi_select: { options: [{ id: 'm1', name: 'Home', color: 'red' }] },
  });
  const aisle = prop('Aisle', 'select', {
    select: { options: [{ id: 's1', name: 'Dairy', color: 'blue' }] },
  });
  const owner = prop('Owner', 'people');
  const relationOptions = { [related.id]: [{ id: 'r1', name: 'Task one' }] };
  beforeEach(() =>
    peopleStore.setState({ userListMap: { ws: ['u1'] }, userMap: { u1: { id: 'u1', name: 'Ada' } } }),
  );

  it.each<[string, NotionProperty, unknown, string[], string]>([
    [
      'a related item not loaded',
      related,
      [{ id: 'r1' }, { id: 'r-gone' }],
      ['Task one', 'Not loaded'],
      'r-gone',
    ],
    [
      'an option a stale schema lacks',
      tags,
      [
        { id: 'm1', name: 'Home', color: 'red' },
        { id: 'm-old', name: 'Old tag', color: 'blue' },
      ],
      ['Home', 'Old tag'],
      'm-old',
    ],
    [
      'a single option a stale schema lacks',
      aisle,
      { id: 's-old', name: 'Frozen', color: 'gray' },
      ['Frozen'],
      's-old',
    ],
    [
      'a user not in the workspace, without name',
      owner,
      [{ object: 'user', id: 'u-far' }],
      ['Not loaded'],
      'u-far',
    ],
  ])('%s is shown by its name or as not loaded, never by its id', (_name, property, value, shown, id) => {
    const { container } = renderForm(
      schemaOf(property),
      { [property.name]: stored(property, value) },
      false,
      relationOptions,
    );
    const field = container.querySelector('.ant-select') as HTMLElement;
    for (const text of shown) expect(field.textContent).toContain(text);
    expect(field.textContent).not.toContain(id);
  });

  it('closing one related item keeps those not loaded', () => {
    const { container, calls } = renderForm(
      schemaOf(related),
      { Related: stored(related, [{ id: 'r1' }, { id: 'r-gone' }]) },
      false,
      relationOptions,
    );
    const item = [...container.querySelectorAll('.ant-select-selection-item')].find((e) =>
      e.textContent?.includes('Task one'),
    ) as HTMLElement;
    fireEvent.click(item.querySelector('.ant-select-selection-item-remove')!);
    expect(calls).toEqual([{ Related: { id: related.id, type: 'relation', relation: [{ id: 'r-gone' }] } }]);
  });
});

describe('files', () => {
  it('opens a file through the guarded link helper, and refuses a link that is no web address', async () => {
    const files = prop('Files', 'files');
    renderForm(schemaOf(files), {
      Files: stored(files, [
        { name: 'plan.pdf', type: 'file', file: { url: 'https://files.example.test/plan.pdf' } },
        { name: 'evil', type: 'external', external: { url: 'file:///etc/passwd' } },
      ]),
    });
    await act(async () => fireEvent.click(screen.getByText('plan.pdf')));
    await act(async () => fireEvent.click(screen.getByText('evil')));
    expect(openUrl.mock.calls).toEqual([['https://files.example.test/plan.pdf']]);
  });
});

describe('dates', () => {
  it.each<[string, string, boolean]>([
    ['a plain date', '2024-05-01', false],
    ['a time with an offset', '2024-05-01T09:30:00.000+02:00', true],
  ])('%s opens with "Include time" %s', (_name, start, on) => {
    expect(hasTime(start)).toBe(on);
    const due = prop('Due', 'date');
    const { container } = renderForm(schemaOf(due), { Due: stored(due, { start, end: null }) });
    // The picker shows the time only with "Include time" on.
    const input = container.querySelector('.ant-picker input') as HTMLInputElement;
    expect(input.value.includes(':')).toBe(on);
  });

  it('a pick writes UTC with milliseconds or the local date; a range keeps the other fields; a single pick keeps the end', () => {
    const moment = dayjs('2024-05-01T10:20:30.456Z');
    expect(writeMoment(moment, true)).toBe('2024-05-01T10:20:30.456Z');
    expect(writeMoment(dayjs('2024-05-01'), false)).toBe('2024-05-01');
    const stored = { start: '2024-01-01', end: '2024-01-03', time_zone: 'Europe/Berlin' };
    expect(pickRange(stored, [dayjs('2024-02-01'), dayjs('2024-02-05')], false)).toEqual({
      start: '2024-02-01',
      end: '2024-02-05',
      time_zone: 'Europe/Berlin',
    });
    expect(pickRange(stored, [dayjs('2024-02-01'), null], false)).toEqual({
      start: '2024-02-01',
      time_zone: 'Europe/Berlin',
    });
    expect(pickStart(stored, dayjs('2024-03-01'), false)).toEqual({ ...stored, start: '2024-03-01' });
    expect(pickStart(stored, null, false)).toBeNull();
    expect(pickRange(stored, null, false)).toBeNull();
  });
});
