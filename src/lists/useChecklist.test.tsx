// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { notionStore } from '../notion/notionStore';
import type { NotionPage } from '../notion/types';
import { connectedBlockStore } from './connectedBlockStore';
import { useChecklistByFrame } from './useChecklist';

vi.mock('../sync/localFirstApi', () => ({ localFirstBlockApi: {}, localFirstPageApi: {} }));

const item = (id: string, done: boolean): NotionPage => ({
  id,
  properties: { Done: { id: 'c', type: 'checkbox', checkbox: done } },
});

beforeEach(() => {
  connectedBlockStore.setState({
    blockIdList: ['db'],
    blockMap: { db: { blockId: 'db', workspaceId: 'w', _id: 's', blockType: 'database', type: 'todo' } },
  });
  notionStore.setState({
    databaseInfoMap: { db: { id: 'db', properties: { Done: { id: 'c', name: 'Done', type: 'checkbox' } } } },
  });
  notionStore.getState().setDatabaseItemList('db', [item('a', false), item('b', true)]);
});

describe('useChecklistByFrame', () => {
  it('keeps its rows while unrelated data changes and rebuilds them when an item changes', () => {
    // Each frame runs as soon as it is asked for.
    const request = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => (fn(0), 0));
    const { result } = renderHook(() => useChecklistByFrame('db'));
    const first = result.current;
    expect(first.list.map((row) => ('id' in row ? row.id : row.type))).toEqual([
      'title',
      'a',
      'done',
      'b',
      'placeholder',
    ]);

    act(() => {
      notionStore.getState().setDatabaseItemList('other', [item('x', false)]);
      notionStore.getState().setDatabaseItemList('db', [item('a', false), item('b', true)]);
      connectedBlockStore.getState().setLastViewBLockId('db');
      notionStore.setState({ databaseSearchResults: { w: [] } });
    });
    // The item map changed for the other list, so the rows are rebuilt, but with equal content.
    expect(result.current.list).toEqual(first.list);

    const settled = result.current;
    act(() => {
      notionStore.setState({ databaseSearchResults: { w2: [] } });
      connectedBlockStore.getState().setLastViewBLockId(undefined);
    });
    expect(result.current).toBe(settled);

    act(() => notionStore.getState().setDatabaseItem(item('a', true)));
    expect(result.current.list.map((row) => ('id' in row ? row.id : row.type))).toEqual([
      'title',
      'done',
      'a',
      'b',
      'placeholder',
    ]);
    request.mockRestore();
  });

  it('by frame: shows the rows of the moment at mount, then those of the stores in the frame after a change, once for all of its changes', () => {
    const frames: FrameRequestCallback[] = [];
    const request = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => frames.push(fn));
    const cancel = vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => undefined);
    const ids = () => result.current.list.map((row) => ('id' in row ? row.id : row.type));
    let renders = 0;
    const { result } = renderHook(() => {
      renders++;
      return useChecklistByFrame('db');
    });
    expect(ids()).toEqual(['title', 'a', 'done', 'b', 'placeholder']);
    const drawn = renders;
    act(() => {
      notionStore.getState().setDatabaseItemList('db', [item('a', false), item('b', true), item('c', false)]);
      notionStore
        .getState()
        .setDatabaseItemList('db', [item('a', false), item('b', true), item('c', false), item('d', true)]);
      notionStore.setState({ databaseSearchResults: { w: [] } });
    });
    // Nothing is drawn before the frame; one frame is asked for.
    expect(renders).toBe(drawn);
    expect(frames).toHaveLength(1);
    act(() => frames.shift()!(0));
    expect(ids()).toEqual(['title', 'a', 'c', 'done', 'b', 'd', 'placeholder']);
    expect(renders).toBe(drawn + 1);
    // A change of nothing it reads asks for no frame.
    act(() => notionStore.setState({ databaseSearchResults: { w2: [] } }));
    expect(frames).toHaveLength(0);
    request.mockRestore();
    cancel.mockRestore();
  });

  it('by frame: another list is drawn with its own rows at once, without waiting for a frame', () => {
    const request = vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 1);
    connectedBlockStore.setState({
      blockIdList: ['db', 'db2'],
      blockMap: {
        ...connectedBlockStore.getState().blockMap,
        db2: { blockId: 'db2', workspaceId: 'w', _id: 's2', blockType: 'database', type: 'todo' },
      },
    });
    notionStore.setState({
      databaseInfoMap: {
        ...notionStore.getState().databaseInfoMap,
        db2: notionStore.getState().databaseInfoMap.db,
      },
    });
    notionStore.getState().setDatabaseItemList('db2', [item('x', false)]);
    const ids = () => result.current.list.map((row) => ('id' in row ? row.id : row.type));
    const seen: string[][] = [];
    const { result, rerender } = renderHook(
      ({ id }) => {
        const checklist = useChecklistByFrame(id);
        seen.push(checklist.list.map((row) => ('id' in row ? row.id : row.type)));
        return checklist;
      },
      { initialProps: { id: 'db' } },
    );
    expect(ids()).toContain('a');
    seen.length = 0;
    rerender({ id: 'db2' });
    expect(ids()).toEqual(['title', 'x', 'placeholder0']);
    // No render of the new list hands back the rows of the last one.
    expect(seen.filter((list) => list.includes('a'))).toEqual([]);
    request.mockRestore();
  });
});
