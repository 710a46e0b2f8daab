// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { notionStore } from './notionStore';
import type { NotionPage } from './types';
import { useRelationOptions } from './useRelationOptions';

vi.mock('../sync/localFirstApi', () => ({ localFirstBlockApi: {}, localFirstPageApi: {} }));

const titled = (id: string, title?: string): NotionPage => ({
  id,
  properties: title === undefined ? {} : { Name: { type: 'title', title: [{ plain_text: title }] } },
});

beforeEach(() => {
  notionStore.setState({
    databaseInfoMap: {
      tasks: {
        id: 'tasks',
        properties: {
          Project: { id: 'proj', name: 'Project', type: 'relation', relation: { database_id: 'pro-jects' } },
          Parent: { id: 'par', name: 'Parent', type: 'relation', relation: { database_id: 'tasks' } },
          Elsewhere: {
            id: 'far',
            name: 'Elsewhere',
            type: 'relation',
            relation: { database_id: 'not-connected' },
          },
        },
      },
    },
  });
});

describe('useRelationOptions', () => {
  it('gives the related items by relation property, and nothing for lists not loaded', () => {
    notionStore.getState().setDatabaseItemList('tasks', [titled('t1', 'Write'), titled('t2')]);
    const { result } = renderHook(() => useRelationOptions('tasks'));
    expect(result.current).toEqual({
      proj: undefined,
      par: [
        { id: 't1', name: 'Write' },
        { id: 't2', name: undefined },
      ],
      far: undefined,
    });

    act(() => {
      notionStore
        .getState()
        .setDatabaseItemList('projects', [titled('p1', ' Launch '), titled('p2', 'Docs')]);
      notionStore.setState((state) => ({
        databaseItemIdListMap: { ...state.databaseItemIdListMap, projects: ['p2', 'gone', 'p1'] },
      }));
    });
    expect(result.current.proj).toEqual([
      { id: 'p2', name: 'Docs' },
      { id: 'p1', name: 'Launch' },
    ]);
  });

  it('gives an empty map while the database is not loaded', () => {
    const { result } = renderHook(() => useRelationOptions('unknown'));
    expect(result.current).toEqual({});
  });

  it('keeps its answer, and draws nothing again, while the options say the same', () => {
    notionStore.getState().setDatabaseItemList('tasks', [titled('t1', 'Write')]);
    let renders = 0;
    const { result } = renderHook(() => {
      renders++;
      return useRelationOptions('tasks');
    });
    const first = result.current;
    const drawn = renders;
    act(() => {
      // Items of a list it does not relate to, and the same titles again under new objects.
      notionStore.getState().setDatabaseItemList('other', [titled('x', 'X')]);
      notionStore.getState().setDatabaseItemList('tasks', [titled('t1', 'Write')]);
    });
    expect(result.current).toBe(first);
    expect(renders).toBe(drawn);
    act(() => notionStore.getState().setDatabaseItemList('tasks', [titled('t1', 'Rewrite')]));
    expect(result.current.par).toEqual([{ id: 't1', name: 'Rewrite' }]);
  });
});
