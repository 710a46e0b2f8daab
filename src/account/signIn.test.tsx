// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render } from '@testing-library/react';
import { getApiConfig, setApiConfig } from '../foundation/api';
import { installStandIn, type StandInControl } from '../../tests/support/installStandIn';
import { freshSignIn } from '../../tests/support/signInStubs';
import { accountInfoStore } from './accountInfoStore';
import { signIn, subscribeSignInUrls } from './signIn';
import { useSignOutWatcher } from './signOutWatch';
import { settingsApi } from '../nav/settingsApi';
import { userApi } from './userApi';
import { settle } from '../../tests/support/testUtil';

let shell: StandInControl;
beforeAll(() => {
  shell = installStandIn();
});

const commands = () => shell.calls.map((c) => c.cmd);

beforeEach(() => {
  freshSignIn(shell);
  setApiConfig({});
});
afterEach(() => vi.restoreAllMocks());

describe('signIn', () => {
  it.each([
    ['sign-in link', 'tovemark://auth?code=T1', 'T1'],
    ['link of the callback page', 'https://tovemark.com/desktop-auth?code=T2', 'T2'],
    ['bare token', 'T3', 'T3'],
    ['token pasted with spaces', '  T4 ', 'T4'],
  ])(
    '%s: stores the token, points the client at it, shows the window and fetches the account',
    async (_n, input, token) => {
      accountInfoStore.setState({ signInStatus: 'signedOut' });
      const navigate = vi.fn();
      await signIn(input, navigate);
      expect(localStorage.getItem('code')).toBe(token);
      expect(getApiConfig().headers).toEqual({ Authorization: `Bearer ${token}` });
      expect(getApiConfig().baseURL).toMatch(/^https?:\/\//);
      expect(commands()).toContain('show_main_window');
      expect(navigate).toHaveBeenCalledWith('/', { replace: true });
      expect(accountInfoStore.getState().signInStatus).toBe('signedIn');
      // Once the account settings' code is there.
      await vi.waitFor(() => expect(settingsApi.getSettings).toHaveBeenCalledTimes(1));
    },
  );

  it.each([
    ['link without code', 'tovemark://auth'],
    ['link with empty code', 'tovemark://auth?code='],
    ['white space', '   '],
  ])('%s: does nothing', async (_n, input) => {
    const navigate = vi.fn();
    await signIn(input, navigate);
    expect(localStorage.getItem('code')).toBeNull();
    expect(getApiConfig()).toEqual({});
    expect(commands()).toEqual([]);
    expect(navigate).not.toHaveBeenCalled();
    expect(userApi.getProfile).not.toHaveBeenCalled();
  });

  it('rejects text that holds "//" but is no URL, and changes nothing', async () => {
    await expect(signIn('abc//def', vi.fn())).rejects.toThrow();
    expect(localStorage.getItem('code')).toBeNull();
    expect(commands()).toEqual([]);
  });
});

describe('subscribeSignInUrls', () => {
  it('hands over the deep links, later deep links and second-launch arguments, until cleaned up', async () => {
    shell.setOverride('plugin:deep-link|get_current', { result: ['tovemark://start?code=S'] });
    const handler = vi.fn();
    const stop = subscribeSignInUrls(handler);
    await vi.waitFor(() => expect(shell.listenerCount('deep-link://new-url')).toBe(1), { timeout: 10_000 });
    expect(shell.listenerCount('single-instance')).toBe(1);
    expect(handler).toHaveBeenNthCalledWith(1, ['tovemark://start?code=S']);
    shell.emit('deep-link://new-url', ['tovemark://new?code=N']);
    await settle();
    shell.secondInstance(['/usr/bin/tovemark', 'tovemark://x?code=X'], '/home');
    await settle();
    expect(handler).toHaveBeenNthCalledWith(2, ['tovemark://new?code=N']);
    expect(handler).toHaveBeenNthCalledWith(3, ['/usr/bin/tovemark', 'tovemark://x?code=X']);
    stop();
    await vi.waitFor(
      () =>
        expect(shell.listenerCount('single-instance') + shell.listenerCount('deep-link://new-url')).toBe(0),
      {
        timeout: 10_000,
      },
    );
    shell.secondInstance(['/usr/bin/tovemark', 'tovemark://y?code=Y']);
    await settle();
    expect(handler).toHaveBeenCalledTimes(3);
  });

  it('removes a listener whose registration completes after the clean-up', async () => {
    const stop = subscribeSignInUrls(vi.fn());
    stop();
    // The stand-in records a call before it has handled it.
    await vi.waitFor(
      () => {
        expect(shell.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(2);
        expect(shell.listenerCount('single-instance')).toBe(0);
        expect(shell.listenerCount('deep-link://new-url')).toBe(0);
      },
      { timeout: 10_000 },
    );
  });
});

describe('useSignOutWatcher', () => {
  function Watcher() {
    useSignOutWatcher();
    return null;
  }

  it('drops the token once signed out, but not for the state found at mount', async () => {
    localStorage.setItem('code', 'T');
    setApiConfig({ baseURL: 'https://s', headers: { Authorization: 'Bearer T' } });
    accountInfoStore.setState({ signInStatus: 'signedOut' });
    const view = render(<Watcher />);
    expect(localStorage.getItem('code')).toBe('T');
    act(() => accountInfoStore.setState({ signInStatus: 'signedIn' }));
    expect(localStorage.getItem('code')).toBe('T');
    act(() => accountInfoStore.getState().reset());
    expect(localStorage.getItem('code')).toBeNull();
    expect(getApiConfig().headers).toBeUndefined();
    view.unmount();
    localStorage.setItem('code', 'U');
    accountInfoStore.getState().reset();
    expect(localStorage.getItem('code')).toBe('U');
  });
});
