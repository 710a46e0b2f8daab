import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { apiClient, errorStatus, getApiConfig, holdRequestsUntil, isRequestError, setApiConfig } from './api';

let server: Server;
let base = '';
let seen: IncomingMessage[] = [];
// Whether the hold of each request seen had been released when it arrived.
let released = true;
let arrivedReleased: boolean[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    seen.push(req);
    arrivedReleased.push(released);
    if (req.url?.startsWith('/status/')) {
      res.writeHead(Number(req.url.slice(8)), { 'content-type': 'application/json' });
      res.end('{"message":"no"}');
    } else if (req.url === '/drop') {
      req.socket.destroy();
    } else {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ method: req.method, url: req.url }));
    }
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((r) => server.close(() => r())));
beforeEach(() => {
  seen = [];
  arrivedReleased = [];
  setApiConfig({ baseURL: base, headers: { Authorization: 'Bearer tok', 'X-Global': 'g' } });
});

describe('apiClient', () => {
  it('resolves with the body alone, for every method', async () => {
    for (const m of ['get', 'post', 'put', 'patch', 'delete'] as const) {
      expect(await apiClient[m]('/api/x', { params: { a: 1 } })).toEqual({
        method: m.toUpperCase(),
        url: '/api/x?a=1',
      });
    }
    expect(await apiClient.head('/api/x')).toBe('');
  });

  it.each([
    ['no call headers', undefined, { authorization: 'Bearer tok', 'x-global': 'g' }],
    [
      'other call headers',
      { 'X-Call': 'c' },
      { authorization: 'Bearer tok', 'x-global': 'g', 'x-call': 'c' },
    ],
    [
      'its own Authorization',
      { Authorization: 'Bearer other' },
      { authorization: 'Bearer other', 'x-global': 'g' },
    ],
  ])('merges headers with %s', async (_n, headers, expected) => {
    await apiClient.get('/api/h', headers ? { headers } : undefined);
    expect(seen[0].headers).toMatchObject(expected);
  });

  it('replaces the configuration whole and reads it at the moment of each call', async () => {
    setApiConfig({ baseURL: base });
    expect(getApiConfig()).toEqual({ baseURL: base });
    await apiClient.get('/api/h');
    expect(seen[0].headers.authorization).toBeUndefined();
    expect(seen[0].headers['x-global']).toBeUndefined();
  });

  it('tells an error status from no answer from a fault of the page', async () => {
    const e401 = await apiClient.get('/status/401').catch((e) => e);
    const e500: any = await apiClient.get('/status/500').catch((e) => e);
    const dropped = await apiClient.get('/drop').catch((e) => e);
    expect([isRequestError(e401), errorStatus(e401)]).toEqual([true, 401]);
    expect([isRequestError(e500), errorStatus(e500)]).toEqual([true, 500]);
    expect(e500.response.data).toEqual({ message: 'no' });
    expect([isRequestError(dropped), errorStatus(dropped)]).toEqual([true, undefined]);
    const own = new Error('bug');
    expect([isRequestError(own), errorStatus(own)]).toEqual([false, undefined]);
  });
});

describe('holdRequestsUntil', () => {
  it.each([
    ['resolves', true],
    ['fails', false],
  ])('holds every request until the promise %s, then sends them in their order', async (_n, ok) => {
    let release!: () => void;
    released = false;
    holdRequestsUntil(
      new Promise<void>((resolve, reject) => {
        release = () => {
          released = true;
          if (ok) resolve();
          else reject(new Error('never shown'));
        };
      }),
    );
    const answers = [apiClient.get('/api/first'), apiClient.post('/api/second')];
    // A request of its own that went and came back: the held ones would have arrived by then.
    await fetch(`${base}/ping`);
    expect(seen.map((r) => r.url)).toEqual(['/ping']);
    release();
    expect(await Promise.all(answers)).toEqual([
      { method: 'GET', url: '/api/first' },
      { method: 'POST', url: '/api/second' },
    ]);
    expect(seen.map((r) => r.url)).toEqual(['/ping', '/api/first', '/api/second']);
    expect(arrivedReleased).toEqual([false, true, true]);
    // Released: later requests go at once.
    released = false;
    expect(await apiClient.get('/api/later')).toEqual({ method: 'GET', url: '/api/later' });
    released = true;
  });
});
