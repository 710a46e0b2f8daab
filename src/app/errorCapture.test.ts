// @vitest-environment jsdom
import * as Sentry from '@sentry/browser';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installStandIn, type StandInControl } from '../../tests/support/installStandIn';
import { MemoryStorage } from '../../tests/support/memoryStorage';
import { startService, type StandInService } from '../../tests/service/server';
import { apiClient, setApiConfig } from '../foundation/api';
import { localStorageAdapter } from '../foundation/storage';
import { reportStorageError } from './boot';
import { initErrorCapture } from './errorCapture';

const TOKEN = 'secret-token-4f9a2c';
let shell: StandInControl;
let service: StandInService;

beforeAll(async () => {
  shell = installStandIn();
  service = await startService();
  initErrorCapture();
});
afterAll(() => service.close());
beforeEach(() => {
  shell.state.sentryEvents.length = 0;
  shell.state.breadcrumbs.length = 0;
  localStorage.setItem('code', TOKEN);
});

const until = async (check: () => boolean) => {
  for (let i = 0; i < 100 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
  expect(check()).toBe(true);
};

describe('error capture', () => {
  it('is the global Sentry and sends nothing itself', () => {
    expect(window.Sentry?.setContext).toBe(Sentry.setContext);
    expect(window.Sentry?.captureException).toBe(Sentry.captureException);
    expect(Sentry.isInitialized()).toBe(true);
  });

  it('hands a real request error to the shell without the token or the sign-in code', async () => {
    setApiConfig({ baseURL: service.url, headers: { Authorization: `Bearer ${TOKEN}` } });
    const error: any = await apiClient
      .get('/api/user/profile', { params: { next: 'tovemark://auth?code=abc123' } })
      .catch((e) => e);
    expect(error.response.status).toBe(401);
    const quiet = vi.spyOn(console, 'error');
    console.error('Request failed', error, { config: error.config });
    quiet.mockRestore();
    Sentry.captureException(error);
    Sentry.captureMessage('opened tovemark://auth?code=abc123&state=1');
    await until(() => shell.state.sentryEvents.length === 2);

    const everything = JSON.stringify([shell.state.sentryEvents, shell.state.breadcrumbs]);
    expect(shell.state.breadcrumbs.some((b: any) => b.category === 'console')).toBe(true);
    expect(everything).not.toContain(TOKEN);
    expect(everything).not.toContain('abc123');
    expect(everything).toContain('[Filtered]');

    for (const event of shell.state.sentryEvents) {
      for (const field of ['sdk', 'breadcrumbs', 'environment', 'sdkProcessingMetadata'])
        expect(event).not.toHaveProperty(field);
      expect(Object.keys(event.request?.headers ?? {}).map((h) => h.toLowerCase())).not.toContain(
        'user-agent',
      );
    }
  });

  it('sends no report of the events it handed over, not even when the page is hidden', async () => {
    const send = vi.spyOn(Sentry.getClient()!.getTransport()!, 'send').mockResolvedValue({});
    Sentry.captureMessage('handed to the shell');
    await until(() => shell.state.sentryEvents.length === 1);
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    await Sentry.flush(100);
    delete (document as { visibilityState?: unknown }).visibilityState;
    expect(send).not.toHaveBeenCalled();
    send.mockRestore();
  });

  it("keeps the bridge's own requests out of the breadcrumbs", async () => {
    Sentry.addBreadcrumb({
      category: 'fetch',
      data: { url: 'ipc://localhost/plugin%3Aapp%7Cname', method: 'POST' },
    });
    Sentry.addBreadcrumb({ category: 'fetch', data: { url: 'http://ipc.localhost/plugin%3Aapp%7Cname' } });
    Sentry.addBreadcrumb({ category: 'fetch', data: { url: 'https://tovemark.com/api/connected' } });
    await until(() => shell.state.breadcrumbs.length >= 1);
    expect(shell.state.breadcrumbs.map((b: any) => b.data.url)).toEqual([
      'https://tovemark.com/api/connected',
    ]);
  });

  it('reports a write that a full storage refuses', async () => {
    const full = new MemoryStorage(50);
    localStorageAdapter(full, reportStorageError).setItem('actions', 'x'.repeat(100));
    await until(() => shell.state.sentryEvents.length === 1);
    const [event] = shell.state.sentryEvents;
    expect(event.exception.values[0].type).toBe('QuotaExceededError');
    expect(event.extra).toEqual({ storageKey: 'actions' });
  });
});
