// @vitest-environment jsdom
import { act } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { installStandIn } from '../../tests/support/installStandIn';
import { getApiConfig } from '../foundation/api';
import { SERVICE_BASE_URL } from '../foundation/config';
import { boot } from './boot';

beforeAll(() => {
  installStandIn();
});

describe('boot', () => {
  it.each([
    ['a stored token', 'tok-1', 'Bearer tok-1'],
    ['no token', null, 'Bearer null'],
  ])('configures the client with %s and renders the root', async (_n, token, header) => {
    if (token) localStorage.setItem('code', token);
    document.body.innerHTML = '<div id="root"></div>';
    await act(async () => boot());
    expect(getApiConfig()).toEqual({ baseURL: SERVICE_BASE_URL, headers: { Authorization: header } });
    expect(document.getElementById('root')!.textContent).toContain('Tovemark');
  });
});
