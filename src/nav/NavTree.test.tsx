// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation, useNavigate } from 'react-router-dom';
import { message } from 'antd';
import { AxiosError } from 'axios';
import { preferencesStore } from '../foundation/stores/preferencesStore';
import { connectedBlockStore } from '../lists/connectedBlockStore';
import { notionStore } from '../notion/notionStore';
import type { NotionDatabase } from '../notion/types';
import { settingsApi } from './settingsApi';
import { accountSettingsStore } from './accountSettingsStore';
import { NavTree, RENAME_FAILED } from './NavTree';
import { installMatchMedia } from '../../tests/support/domShims';

beforeAll(() => {
  installMatchMedia();
});

const db = (id: string, title: string): NotionDatabase => ({
  id,
  title: [{ plain_text: title }] as NotionDatabase['title'],
  properties: {},
});

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function Back() {
  const navigate = useNavigate();
  return <button onClick={() => navigate(-1)}>Back</button>;
}

function renderTree(onClick = vi.fn(), from = '/') {
  render(
    <MemoryRouter initialEntries={[from]}>
      <NavTree onClick={onClick} />
      <Where />
      <Back />
    </MemoryRouter>,
  );
  return onClick;
}

beforeEach(() => {
  connectedBlockStore.setState({ blockIdList: ['a1', 'b2'], blockMap: {} });
  notionStore.setState({ databaseInfoMap: { a1: db('a1', 'Alpha'), b2: db('b2', 'Beta') } });
  accountSettingsStore.setState({
    navList: [
      { id: 'g', type: 'group', title: 'Home' },
      { id: 'a1', type: 'connectedBlock', parentId: 'g' },
      { id: 'b2', type: 'connectedBlock' },
    ],
  });
});
afterEach(() => {
  // A toast closes on a timer that would outlive the test's DOM.
  act(() => message.destroy());
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('NavTree', () => {
  it('starts with groups expanded and keeps a collapsed group as a preference', async () => {
    renderTree();
    expect(screen.getByText('Alpha')).toBeTruthy();
    fireEvent.click(screen.getByText('Home'));
    await waitFor(() => expect(preferencesStore.getState().collapsedGroups).toEqual(['g']));
    expect(screen.queryByText('Alpha')).toBeNull();
    fireEvent.click(screen.getByText('Home'));
    await waitFor(() => expect(preferencesStore.getState().collapsedGroups).toEqual([]));
  });

  it('puts no tooltip over the entries: no node repeats its name in a title', () => {
    renderTree();
    expect(screen.getByText('Beta')).toBeTruthy();
    const titled = [...document.querySelectorAll('.nav-tree [title]')].map((e) => e.getAttribute('title'));
    expect(titled.filter(Boolean)).toEqual([]);
  });

  it('selecting a list calls onClick first, shows it selected at once and opens it shortly after', async () => {
    const onClick = renderTree();
    const selected = () =>
      [...document.querySelectorAll('.ant-tree-treenode-selected')].map((n) => n.textContent);
    expect(selected()).toEqual([]);
    fireEvent.click(screen.getByText('Beta'));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('where').textContent).toBe('/');
    expect(selected()).toEqual(['Beta']);
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/connected/b2'));
    expect(selected()).toEqual(['Beta']);
    // Then another list: the selection moves with the pick, ahead of the navigation.
    fireEvent.click(screen.getByText('Alpha'));
    expect(selected()).toEqual(['Alpha']);
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/connected/a1'));
    expect(selected()).toEqual(['Alpha']);
  });

  it('back on the entry a list was picked from, the list of that entry is selected', async () => {
    renderTree(vi.fn(), '/connected/a1');
    const selected = () =>
      [...document.querySelectorAll('.ant-tree-treenode-selected')].map((n) => n.textContent);
    expect(selected()).toEqual(['Alpha']);
    fireEvent.click(screen.getByText('Beta'));
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/connected/b2'));
    fireEvent.click(screen.getByText('Back'));
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/connected/a1'));
    expect(selected()).toEqual(['Alpha']);
  });

  it('rename: blanks cannot be saved, a refusal keeps the dialog open with the error', async () => {
    const patch = vi
      .spyOn(settingsApi, 'patchSettings')
      .mockRejectedValueOnce(
        new AxiosError('no', 'ERR_BAD_RESPONSE', undefined, undefined, { status: 500 } as never),
      )
      .mockImplementation(async (body) => ({ navList: body.navList ?? [] }));
    renderTree();
    fireEvent.mouseEnter(screen.getByLabelText('Group menu'));
    fireEvent.click(await screen.findByText('Rename'));
    // The dialog's code loads on first use: on a busy machine that alone can take seconds.
    const input = (await screen.findByDisplayValue('Home', {}, { timeout: 15_000 })) as HTMLInputElement;
    const ok = screen.getByRole('button', { name: 'OK' }) as HTMLButtonElement;
    fireEvent.change(input, { target: { value: '   ' } });
    expect(ok.disabled).toBe(true);
    fireEvent.change(input, { target: { value: '  Work ' } });
    await act(async () => fireEvent.click(ok));
    expect(await screen.findByText(RENAME_FAILED)).toBeTruthy();
    expect(screen.getByText('Rename group')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'OK' })));
    await waitFor(() => expect(screen.queryByText('Rename group')).toBeNull());
    expect(patch).toHaveBeenLastCalledWith({
      navList: [
        { id: 'g', type: 'group', title: 'Work' },
        { id: 'a1', type: 'connectedBlock', parentId: 'g' },
        { id: 'b2', type: 'connectedBlock' },
      ],
    });
    expect(screen.getByText('Work')).toBeTruthy();
  });
});
