// @vitest-environment jsdom
import { act, waitFor } from '@testing-library/react';
import type { Root as ReactRoot } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi, type MockInstance } from 'vitest';

import { installStandIn, type StandInControl } from '../../tests/support/installStandIn';
import { installMatchMedia } from '../../tests/support/domShims';
import { startService, type StandInService } from '../../tests/service/server';
import { getApiConfig } from '../foundation/api';

// The page's requests go to the stand-in service, never to the real host.
let service: StandInService;
let boot: () => Promise<ReactRoot>;
let SERVICE_BASE_URL: string;
let shell: StandInControl;
let log: MockInstance<typeof console.log>;
beforeAll(async () => {
  // Images the fixtures name are never fetched from the network.
  shell = installStandIn();
  shell.setOverride('plugin:http|fetch_send', { error: 'offline in tests' });
  installMatchMedia();
  log = vi.spyOn(console, 'log');
  service = await startService();
  vi.stubEnv('VITE_SERVICE_BASE_URL', service.url);
  // The endless sync loop (tested on its own) would go on past the file's end.
  const { backgroundSync } = await import('./backgroundSync');
  vi.spyOn(backgroundSync, 'sync').mockResolvedValue();
  ({ boot } = await import('./boot'));
  ({ SERVICE_BASE_URL } = await import('../foundation/config'));
}, 60_000);
afterAll(async () => {
  vi.unstubAllEnvs();
  await service.close();
});

// The rendered page is unmounted before the next case, so none of its timers outlive the DOM.
// A picture's download goes on when its row has gone: each one has ended before the next case.
let mounted: ReactRoot | undefined;
afterEach(async () => {
  act(() => mounted?.unmount());
  mounted = undefined;
  const downloads = () => shell.calls.filter((c) => c.cmd === 'plugin:http|fetch_send').length;
  const ended = () =>
    log.mock.calls.filter(([what]) => /^(Error caching image|Image cached successfully):$/.test(String(what)))
      .length;
  await waitFor(() => expect(ended()).toBe(downloads()), { timeout: 5_000 });
  shell.calls.length = 0;
  log.mockClear();
});

describe('boot', () => {
  it.each([
    // Nobody to ask the service about: signed out at once, without a request. (First, so that
    // no late request of another case is counted.)
    ['no token', null, {}, '.sign-in'],
    ['a stored token', 'test-token', { headers: { Authorization: 'Bearer test-token' } }, '.sider'],
  ])('configures the client with %s and renders the frame', async (_n, token, config, shown) => {
    if (token) localStorage.setItem('code', token);
    document.body.innerHTML = '<div id="root"></div>';
    document.documentElement.classList.add('first-screen');
    const before = service.requests().length;
    await act(async () => {
      mounted = await boot();
    });
    expect(getApiConfig()).toEqual({ baseURL: SERVICE_BASE_URL, ...config });
    // The first render already shows it: no answer of the service is waited for.
    expect(document.querySelector(shown)).not.toBeNull();
    // Let the reveal finish inside the test, so it never runs after the page is torn down.
    await waitFor(() => expect(document.documentElement.classList.contains('first-screen')).toBe(false), {
      timeout: 3_000,
    });
    if (!token) expect(service.requests().slice(before)).toEqual([]);
  });

  it("has run the first screen's effects when it returns, so the reveal's waits have begun", async () => {
    localStorage.setItem('code', 'test-token');
    document.body.innerHTML = '<div id="root"></div>';
    const html = document.documentElement;
    html.classList.add('first-screen');
    html.classList.remove('theme--light', 'theme--dark');
    // Read as the boot returns, before act runs what is left: the effects must not wait for that.
    let themed = false;
    await act(async () => {
      mounted = await boot();
      themed = html.classList.contains('theme--light') || html.classList.contains('theme--dark');
    });
    expect(themed).toBe(true);
    await waitFor(() => expect(html.classList.contains('first-screen')).toBe(false), { timeout: 3_000 });
  });
});
