// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { notionStore } from '../notion/notionStore';
import type { NotionPage } from '../notion/types';
import { streamItems } from '../sync/itemStreams';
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

  it('while the list streams in, pages that only add items are drawn together; any other change and the end draw in the next frame', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const frames: FrameRequestCallback[] = [];
    const request = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => frames.push(fn));
    const cancel = vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => undefined);
    const runFrames = () => act(() => frames.splice(0).forEach((fn) => fn(0)));
    const ids = () => result.current.list.map((row) => ('id' in row ? row.id : row.type));
    const list = [item('a', false), item('b', true)];
    notionStore.getState().setDatabaseItemList('db', list);
    const { result } = renderHook(() => useChecklistByFrame('db'));
    let end!: () => void;
    const stream = streamItems('db', () => new Promise<void>((resolve) => (end = resolve)));
    const add = (id: string, done = false) => {
      list.push(item(id, done));
      act(() => notionStore.getState().setDatabaseItemList('db', list.slice()));
    };

    // The first page added is drawn in the next frame; the next ones wait for a later drawing.
    add('c');
    runFrames();
    expect(ids()).toEqual(['title', 'a', 'c', 'done', 'b', 'placeholder']);
    add('d');
    runFrames();
    add('e');
    runFrames();
    expect(ids()).toEqual(['title', 'a', 'c', 'done', 'b', 'placeholder']);
    act(() => vi.advanceTimersByTime(1000));
    runFrames();
    expect(ids()).toEqual(['title', 'a', 'c', 'd', 'e', 'done', 'b', 'placeholder']);

    // A change of a drawn item does not wait, and takes the pages added meanwhile along.
    add('f');
    runFrames();
    expect(ids()).not.toContain('f');
    act(() => {
      list[0] = item('a', true);
      notionStore.getState().setDatabaseItem(list[0]);
    });
    runFrames();
    expect(ids()).toEqual(['title', 'c', 'd', 'e', 'f', 'done', 'a', 'b', 'placeholder']);

    // Nor does the stream's end. (The page after the change is compared whole, and drawn.)
    add('g');
    runFrames();
    add('h');
    runFrames();
    expect(ids()).not.toContain('h');
    end();
    await act(() => stream);
    runFrames();
    expect(ids()).toEqual(['title', 'c', 'd', 'e', 'f', 'g', 'h', 'done', 'a', 'b', 'placeholder']);

    // Without a stream, every added page is drawn in the next frame.
    add('i');
    runFrames();
    expect(ids()).toContain('i');
    request.mockRestore();
    cancel.mockRestore();
    vi.useRealTimers();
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
