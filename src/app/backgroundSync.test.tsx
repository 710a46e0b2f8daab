// @vitest-environment jsdom
import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeService } from '../../tests/support/fakeService';

beforeEach(() => {
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function freshPage() {
  vi.resetModules();
  const service = new FakeService();
  const api = await import('../foundation/api');
  const storage = await import('../foundation/storage');
  storage.deferredStorage.resolve({ getItem: () => null, setItem: () => {}, removeItem: () => {} });
  api.setApiConfig({
    baseURL: 'http://service.test',
    headers: { Authorization: 'Bearer t1' },
    adapter: service.adapter,
  });
  return {
    service,
    ...(await import('./backgroundSync')),
    ...(await import('./usePageEffects')),
    loadSignedInPage: (await import('./screens')).loadSignedInPage,
    ...(await import('../sync/localFirstApi')),
    eventBus: (await import('../foundation/eventBus')).eventBus,
    networkStore: (await import('../foundation/stores/networkStore')).networkStore,
    appStateStore: (await import('../foundation/appStateStore')).appStateStore,
    connectedBlockStore: (await import('../lists/connectedBlockStore')).connectedBlockStore,
    notionStore: (await import('../notion/notionStore')).notionStore,
    localPageStore: (await import('../sync/localPageStore')).localPageStore,
    refreshDatabase: (await import('../lists/refreshDatabase')).refreshDatabase,
    accountInfoStore: (await import('../account/accountInfoStore')).accountInfoStore,
    accountSettingsStore: (await import('../nav/accountSettingsStore')).accountSettingsStore,
    signOut: await import('../foundation/signOut'),
  };
}

describe('the loop', () => {
  it('runs a cycle at most once a second while online and looks at the flag every 5 s while offline', async () => {
    vi.useFakeTimers();
    const page = await freshPage();
    void page.backgroundSync.sync();
    expect(page.backgroundSync.started).toBe(true);
    await expect(page.backgroundSync.sync()).resolves.toBeUndefined();

    await page.localFirstBlockApi.fetchConnectedBlockList();
    await vi.advanceTimersByTimeAsync(999);
    expect(page.service.log).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(page.service.log).toHaveLength(1);

    page.networkStore.getState().set({ online: false });
    await page.localFirstBlockApi.fetchConnectedBlockList();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(page.service.log).toHaveLength(1);
    // Offline since the cycle that ended at 2 s: the flag is read at 7 s, 12 s, 17 s, 22 s.
    page.networkStore.getState().set({ online: true });
    await vi.advanceTimersByTimeAsync(999);
    expect(page.service.log).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(page.service.log).toHaveLength(2);
  });
  it("a list page's refresh sends its item request without waiting for the loop's next turn; offline it stays queued", async () => {
    vi.useFakeTimers();
    const page = await freshPage();
    page.service.items.set('db', [{ id: 'p1', properties: {} }]);
    page.connectedBlockStore.setState({
      blockIdList: ['db'],
      blockMap: { db: { blockId: 'db', workspaceId: 'w' } } as never,
    });
    const itemRequests = () =>
      page.service.log.filter((r) => r.method === 'get' && r.url === '/api/connected/notion/db/item');
    void page.backgroundSync.sync();
    await vi.advanceTimersByTimeAsync(0);

    // The loop's turn has begun and waits its second: only the refresh can have sent this.
    await page.refreshDatabase('db');
    await vi.advanceTimersByTimeAsync(0);
    expect(itemRequests()).toHaveLength(1);
    expect(itemRequests()[0].params).toEqual({ workspaceId: 'w' });
    expect(page.localPageStore.getState().remotePageIdListMap.db).toEqual(['p1']);

    page.networkStore.getState().set({ online: false });
    await page.refreshDatabase('db');
    await vi.advanceTimersByTimeAsync(0);
    expect(itemRequests()).toHaveLength(1);
    page.networkStore.getState().set({ online: true });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(itemRequests()).toHaveLength(2);
  });
});

describe('the hooks', () => {
  it('useBackgroundSync: full refresh every 10 minutes from mount, none at start; unmount stops it and the error handling', async () => {
    vi.useFakeTimers();
    const page = await freshPage();
    page.connectedBlockStore.setState({
      blockIdList: ['a', 'b'],
      blockMap: { a: { blockId: 'a', workspaceId: 'w' }, b: { blockId: 'b' } } as never,
    });
    const calls: string[] = [];
    page.accountInfoStore.setState({
      fetchProfile: async () => {
        calls.push('profile');
        return 'received' as const;
      },
    });
    page.accountSettingsStore.setState({
      fetchAcountSettings: async () => {
        calls.push('settings');
        throw new Error('x');
      },
    });
    page.connectedBlockStore.setState({ fetchBlockList: async () => void calls.push('lists') });
    page.notionStore.setState({
      fetchDatabasesInfo: async (ids: string[]) => void calls.push(`info ${ids}`),
      fetchDatabaseItemList: async (id: string, ws: string) => {
        calls.push(`items ${id} ${ws}`);
        throw new Error('y');
      },
    });
    // Signed-in start: the stores are there before the first render.
    await page.loadSignedInPage();
    const hook = renderHook(() => page.useBackgroundSync());
    expect(page.backgroundSync.started).toBe(true);
    await vi.advanceTimersByTimeAsync(599_999);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(['profile', 'settings', 'lists', 'info a,b', 'items a w']);
    expect(console.log).toHaveBeenCalledWith('start interval background sync');
    expect(console.log).toHaveBeenCalledWith(
      expect.stringMatching(/^finish interval background sync, spend \d+ ms$/),
    );

    page.eventBus.trigger('actionRequestError', {
      action: {},
      error: Object.assign(new Error('Network Error'), { isAxiosError: true }),
    });
    expect(page.networkStore.getState().online).toBe(false);
    page.networkStore.getState().set({ online: true });

    hook.unmount();
    expect(page.eventBus.listenerMapping.get('actionRequestError')).toEqual([]);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(calls).toHaveLength(5);
  });

  it('useBackgroundSync mounted before the stores load listens once they have: results go into the stores, and the open item follows its new id', async () => {
    const page = await freshPage();
    vi.spyOn(page.backgroundSync, 'sync').mockResolvedValue();
    const hook = renderHook(() => page.useBackgroundSync());
    expect(page.backgroundSync.sync).not.toHaveBeenCalled();
    expect(page.eventBus.listenerMapping.get('fetchConnectedBlockListSuccess') ?? []).toEqual([]);
    await page.loadSignedInPage();
    await waitFor(() => expect(page.backgroundSync.sync).toHaveBeenCalledTimes(1));
    page.eventBus.trigger('fetchConnectedBlockListSuccess', { blockList: [{ blockId: 'b' }] });
    expect(page.connectedBlockStore.getState().blockIdList).toEqual(['b']);
    page.eventBus.trigger('fetchNotionPageListSuccess', { blockId: 'b', pageList: [{ id: 'p1' }] });
    expect(page.notionStore.getState().databaseItemIdListMap.b).toEqual(['p1']);
    page.eventBus.trigger('updateNotionPageSuccess', { page: { id: 'p1', url: 'u' } });
    expect(page.notionStore.getState().databaseItemMap.get('p1')).toEqual({ id: 'p1', url: 'u' });

    page.appStateStore.getState().set({ currentPageId: 'R-1' });
    page.eventBus.trigger('notionPageLocalIdSwitchToRemoteId', { localId: 'R-2', remoteId: 'p2' });
    expect(page.appStateStore.getState().currentPageId).toBe('R-1');
    page.eventBus.trigger('notionPageLocalIdSwitchToRemoteId', { localId: 'R-1', remoteId: 'p1' });
    expect(page.appStateStore.getState().currentPageId).toBe('p1');

    hook.unmount();
    for (const name of [
      'actionRequestError',
      'fetchConnectedBlockListSuccess',
      'fetchNotionPageListSuccess',
      'updateNotionPageSuccess',
      'notionPageLocalIdSwitchToRemoteId',
    ]) {
      expect(page.eventBus.listenerMapping.get(name)).toEqual([]);
    }
  });

  it('a 401 signs out only when the request carried the token in use now', async () => {
    const page = await freshPage();
    // A queued action is sent by a signed-in page, whose stores have loaded.
    await page.loadSignedInPage();
    const reset = vi.fn();
    page.signOut.registerReset(reset);
    const error = (token: string) =>
      Object.assign(new Error('401'), {
        isAxiosError: true,
        response: { status: 401 },
        config: { headers: { Authorization: `Bearer ${token}` } },
      });
    vi.useFakeTimers();
    page.handleActionRequestError({ action: {}, error: error('t0') });
    await vi.runAllTimersAsync();
    expect(reset).not.toHaveBeenCalled();
    page.handleActionRequestError({ action: {}, error: error('t1') });
    await vi.runAllTimersAsync();
    expect(reset).toHaveBeenCalledTimes(1);
    expect(page.networkStore.getState().online).toBe(true);
  });
});
