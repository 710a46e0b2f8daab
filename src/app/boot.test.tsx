// @vitest-environment jsdom
import { act, waitFor } from '@testing-library/react';
import type { Root as ReactRoot } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { TEST_TOKEN } from '../../tests/service/fixtures/index';
import { startService, type StandInService } from '../../tests/service/server';
import { installStandIn } from '../../tests/support/installStandIn';

// The page is built against the stand-in service here, so nothing it sends leaves the machine.
let service: StandInService;
let page: {
  boot: typeof import('./boot').boot;
  getApiConfig: typeof import('../foundation/api').getApiConfig;
  resetRevealForTests: typeof import('./firstPaint').resetRevealForTests;
  accountSettingsStore: typeof import('../nav/accountSettingsStore').accountSettingsStore;
};
beforeAll(async () => {
  // A shell where deep links work: the sign-in page's question answers.
  installStandIn().setOverride('plugin:deep-link|get_current', { result: null });
  service = await startService();
  vi.stubEnv('VITE_SERVICE_BASE_URL', service.url);
  vi.resetModules();
  page = {
    boot: (await import('./boot')).boot,
    getApiConfig: (await import('../foundation/api')).getApiConfig,
    resetRevealForTests: (await import('./firstPaint')).resetRevealForTests,
    accountSettingsStore: (await import('../nav/accountSettingsStore')).accountSettingsStore,
  };
}, 60_000); // loading the whole page can take a while on a busy machine
afterAll(async () => {
  vi.unstubAllEnvs();
  await service?.close();
});

// The rendered page is unmounted before the next case, so none of its timers outlive the DOM, and
// its settings requests, which go one after another, are answered before the service goes.
let mounted: ReactRoot | undefined;
afterEach(async () => {
  act(() => mounted?.unmount());
  mounted = undefined;
  await page.accountSettingsStore.getState().fetchAcountSettings().catch(() => undefined);
  service.reset();
});

describe('boot', () => {
  it.each([
    ['a stored token', TEST_TOKEN, { headers: { Authorization: `Bearer ${TEST_TOKEN}` } }, 'Sign out'],
    // Nobody to ask the service about: signed out at once, without a request.
    ['no token', null, {}, 'Connect to Notion'],
  ])('configures the client with %s and renders the root', async (_n, token, config, shown) => {
    if (token) localStorage.setItem('code', token);
    document.body.innerHTML = '<div id="root"></div>';
    document.documentElement.classList.add('first-screen');
    page.resetRevealForTests();
    await act(async () => {
      mounted = page.boot();
    });
    expect(page.getApiConfig()).toEqual({ baseURL: service.url, ...config });
    expect(document.getElementById('root')!.textContent).toContain(shown);
    // With a token the root asks for the profile with it; without one it asks nothing.
    if (token) {
      await waitFor(() =>
        expect(service.requests('GET', '/api/user/profile').map((r) => r.headers.authorization)).toContain(`Bearer ${token}`),
      );
    }
    // Let the reveal finish inside the test, so it never runs after the page is torn down.
    await waitFor(() => expect(document.documentElement.classList.contains('first-screen')).toBe(false), {
      timeout: 3_000,
    });
    if (!token) expect(service.requests()).toEqual([]);
  });
});
