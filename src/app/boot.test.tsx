// @vitest-environment jsdom
import { act, waitFor } from '@testing-library/react';
import type { Root as ReactRoot } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { installStandIn } from '../../tests/support/installStandIn';
import { getApiConfig } from '../foundation/api';
import { SERVICE_BASE_URL } from '../foundation/config';
import { boot } from './boot';
import { resetRevealForTests } from './firstPaint';

beforeAll(() => {
  installStandIn();
});

// The rendered page is unmounted before the next case, so none of its timers outlive the DOM.
let mounted: ReactRoot | undefined;
afterEach(() => {
  act(() => mounted?.unmount());
  mounted = undefined;
});

describe('boot', () => {
  it.each([
    ['a stored token', 'tok-1', { headers: { Authorization: 'Bearer tok-1' } }, 'Sign out'],
    // Nobody to ask the service about: signed out at once, without a request.
    ['no token', null, {}, 'Connect to Notion'],
  ])('configures the client with %s and renders the root', async (_n, token, config, shown) => {
    if (token) localStorage.setItem('code', token);
    document.body.innerHTML = '<div id="root"></div>';
    document.documentElement.classList.add('first-screen');
    resetRevealForTests();
    await act(async () => {
      mounted = boot();
    });
    expect(getApiConfig()).toEqual({ baseURL: SERVICE_BASE_URL, ...config });
    expect(document.getElementById('root')!.textContent).toContain(shown);
    // Let the reveal finish inside the test, so it never runs after the page is torn down.
    await waitFor(() => expect(document.documentElement.classList.contains('first-screen')).toBe(false), {
      timeout: 3_000,
    });
  });
});
