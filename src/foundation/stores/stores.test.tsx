// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { signOut } from '../signOut';
import { resetAllStores } from '../testing';
import { layoutStore } from './layoutStore';
import { networkStore, useOnlineWatcher } from './networkStore';
import { preferencesStore } from './preferencesStore';
import { themeStore } from './themeStore';
import { settle } from '../../../tests/support/testUtil';

describe('themeStore.setScheme', () => {
  it.each([
    ['auto', 'dark', 'light', { scheme: 'auto', theme: 'dark' }],
    ['auto', undefined, 'dark', { scheme: 'auto', theme: 'dark' }],
    ['dark', 'light', 'light', { scheme: 'dark', theme: 'dark' }],
    ['light', 'dark', 'dark', { scheme: 'light', theme: 'light' }],
    [undefined, 'dark', 'light', { scheme: 'auto', theme: 'dark' }],
  ] as const)('scheme %s with window theme %s (was %s)', (scheme, windowTheme, was, expected) => {
    themeStore.setState({ theme: was });
    themeStore.getState().setScheme(scheme, windowTheme);
    expect(themeStore.getState()).toMatchObject(expected);
  });
});

describe('persisted page-wide stores', () => {
  it('save only their chosen fields and survive sign-out', async () => {
    themeStore.getState().setScheme('dark');
    preferencesStore.getState().set({ invertColor: true, collapsedGroups: ['g1'] });
    layoutStore.getState().set({ siderCollapsed: true, detailOpened: true });
    await settle(1);
    expect(JSON.parse(localStorage.getItem('theme')!)).toEqual({ state: { scheme: 'dark' }, version: 0 });
    expect(JSON.parse(localStorage.getItem('settings')!)).toEqual({
      state: { invertColor: true, collapsedGroups: ['g1'] },
      version: 0,
    });
    expect(JSON.parse(localStorage.getItem('layout')!)).toEqual({
      state: { siderCollapsed: true },
      version: 0,
    });
    await signOut();
    expect(themeStore.getState().scheme).toBe('dark');
    expect(preferencesStore.getState().invertColor).toBe(true);
    expect(layoutStore.getState().siderCollapsed).toBe(true);
  });

  it('resetAllStores puts every store back and leaves local storage empty', async () => {
    layoutStore.getState().set({ siderCollapsed: true });
    networkStore.getState().set({ online: false });
    await settle(1);
    await resetAllStores();
    expect(layoutStore.getState().siderCollapsed).toBe(false);
    expect(networkStore.getState().online).toBe(true);
    expect(typeof layoutStore.getState().set).toBe('function');
    expect(localStorage.length).toBe(0);
  });
});

describe('useOnlineWatcher', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('follows the browser flag at mount, on events and every 5 s, and stops on unmount', () => {
    vi.useFakeTimers();
    let onLine = false;
    vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => onLine);
    const removed = vi.spyOn(window, 'removeEventListener');
    const { unmount } = renderHook(() => useOnlineWatcher());
    expect(networkStore.getState().online).toBe(false);

    onLine = true;
    window.dispatchEvent(new Event('online'));
    expect(networkStore.getState().online).toBe(true);

    // A failed request sets the flag false while the browser still has a network.
    networkStore.getState().set({ online: false });
    vi.advanceTimersByTime(4_999);
    expect(networkStore.getState().online).toBe(false);
    vi.advanceTimersByTime(1);
    expect(networkStore.getState().online).toBe(true);

    unmount();
    expect(removed.mock.calls.map((c) => c[0]).sort()).toEqual(['offline', 'online']);
    onLine = false;
    window.dispatchEvent(new Event('offline'));
    vi.advanceTimersByTime(10_000);
    expect(networkStore.getState().online).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });
});
