import { beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../foundation/api';
import { peopleStore } from './peopleStore';
import type { NotionUser, PagedAnswer } from './types';

vi.mock('../foundation/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../foundation/api')>();
  return { ...original, apiClient: { ...original.apiClient, get: vi.fn() } };
});

const get = vi.mocked(apiClient.get);
const user = (id: string): NotionUser => ({ id, name: id.toUpperCase(), avatar_url: null });
const answer = (ids: string[], next: string | null): PagedAnswer<NotionUser> => ({
  results: ids.map(user),
  next_cursor: next,
  has_more: next !== null,
});

beforeEach(() => {
  get.mockReset();
});

describe('syncUsers', () => {
  it('pages through the users, one update per page, keeping users the service no longer lists last', async () => {
    peopleStore.setState({
      userListMap: { w: ['old', 'u2'], other: ['z'] },
      userMap: { old: user('old'), z: user('z') },
    });
    get
      .mockResolvedValueOnce(answer(['u1', 'u2'], 'c1'))
      .mockResolvedValueOnce(answer(['u3'], 'c2'))
      .mockResolvedValueOnce(answer(['u4'], null));
    const lists: string[][] = [];
    const unsubscribe = peopleStore.subscribe((state) => lists.push(state.userListMap.w));

    await peopleStore.getState().syncUsers('w');
    unsubscribe();

    expect(get.mock.calls).toEqual([
      ['/api/connected/notion/user', { params: { workspaceId: 'w' } }],
      ['/api/connected/notion/user', { params: { workspaceId: 'w', startCursor: 'c1' } }],
      ['/api/connected/notion/user', { params: { workspaceId: 'w', startCursor: 'c2' } }],
    ]);
    expect(lists).toEqual([
      ['u1', 'u2', 'old'],
      ['u1', 'u2', 'u3', 'old'],
      ['u1', 'u2', 'u3', 'u4', 'old'],
    ]);
    const state = peopleStore.getState();
    expect(Object.keys(state.userMap).sort()).toEqual(['old', 'u1', 'u2', 'u3', 'u4', 'z']);
    expect(state.userListMap.other).toEqual(['z']);
  });

  it('keeps the pages already received when a later page fails', async () => {
    const error = Object.assign(new Error('Network Error'), { isAxiosError: true });
    get.mockResolvedValueOnce(answer(['u1'], 'c1')).mockRejectedValueOnce(error);
    await expect(peopleStore.getState().syncUsers('w')).rejects.toBe(error);
    expect(peopleStore.getState().userListMap.w).toEqual(['u1']);
    expect(peopleStore.getState().userMap.u1).toEqual(user('u1'));
  });

  it('stops when the service says there is more but gives no cursor', async () => {
    get.mockResolvedValue({ results: [user('u1')], next_cursor: null, has_more: true });
    await peopleStore.getState().syncUsers('w');
    expect(get).toHaveBeenCalledTimes(1);
  });
});
