// The stand-in service, driven through the page's own client.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient, errorStatus, setApiConfig } from '../../src/foundation/api';
import { ServiceControl, startService, type StandInService } from '../service/server';
import { ALL_TYPES_DB, TASKS_DB, TEST_TOKEN, WORKSPACE_ID } from '../service/fixtures/index';

let service: StandInService;
beforeAll(async () => {
  service = await startService();
});
afterAll(() => service.close());
beforeEach(() => {
  service.reset();
  setApiConfig({ baseURL: service.url, headers: { Authorization: `Bearer ${TEST_TOKEN}` } });
});

const items = (db: string, startCursor?: string) =>
  apiClient.get<any>(`/api/connected/notion/${db}/item`, {
    params: { workspaceId: WORKSPACE_ID, startCursor },
  });

describe('stand-in service', () => {
  it('pages the items of a database with next_cursor until has_more is false', async () => {
    const pages = [await items(TASKS_DB)];
    while (pages.at(-1).has_more) pages.push(await items(TASKS_DB, pages.at(-1).next_cursor));
    expect(pages.map((p) => p.results.length)).toEqual([100, 100, 50]);
    expect(pages.at(-1).next_cursor).toBeNull();
    expect(new Set(pages.flatMap((p) => p.results.map((r: any) => r.id))).size).toBe(250);
    expect(
      service.requests('GET', `/api/connected/notion/${TASKS_DB}/item`).map((r) => r.query.startCursor),
    ).toEqual([undefined, '100', '200']);
  });

  it('answers 401 to a missing or unknown token, "Bearer null" included', async () => {
    for (const headers of [{}, { Authorization: 'Bearer null' }, { Authorization: 'Bearer nope' }]) {
      setApiConfig({ baseURL: service.url, headers });
      expect(errorStatus(await apiClient.get('/api/user/profile').catch((e) => e))).toBe(401);
    }
  });

  it('writes items: people given by id come back whole, trashed items leave the list', async () => {
    const created = await apiClient.post<any>(`/api/connected/notion/${ALL_TYPES_DB}/item`, {
      params: { workspaceId: WORKSPACE_ID },
      data: { properties: { Assignee: { id: 'p-people', type: 'people', people: [{ id: 'user-2' }] } } },
    });
    expect(created.properties.Assignee.people[0]).toMatchObject({ id: 'user-2', name: 'Grace Hopper' });
    await apiClient.patch(`/api/connected/notion/${ALL_TYPES_DB}/item/${created.id}`, {
      params: { workspaceId: WORKSPACE_ID },
      data: { in_trash: true, properties: {} },
    });
    const ids = (await items(ALL_TYPES_DB)).results.map((r: any) => r.id);
    expect(ids).toEqual(['item-full', 'item-empty']);
  });

  it('keeps one connection per list: connecting a connected list again replaces its connection', async () => {
    const before: any[] = await apiClient.get('/api/connected');
    const [first] = before;
    const [again]: any[] = await apiClient.post('/api/connected', {
      data: {
        blocks: [{ blockId: first.blockId, workspaceId: WORKSPACE_ID, blockType: 'database', type: 'todo' }],
      },
    });
    expect(again._id).not.toBe(first._id);
    const after: any[] = await apiClient.get('/api/connected');
    expect(after.map((b) => b.blockId).sort()).toEqual(before.map((b) => b.blockId).sort());
    expect(after.find((b) => b.blockId === first.blockId)).toEqual(again);
  });

  it('injects error answers, dropped connections and held answers', async () => {
    service.inject({ path: '/api/user/profile', status: 500, times: 1 });
    expect(errorStatus(await apiClient.get('/api/user/profile').catch((e) => e))).toBe(500);
    expect(await apiClient.get<any>('/api/user/profile')).toMatchObject({ email: 'ada@example.test' });

    service.inject({ path: '/api/connected*', drop: true, times: 1 });
    const dropped: any = await apiClient.get('/api/connected').catch((e) => e);
    expect(dropped.isAxiosError && errorStatus(dropped)).toBe(undefined);

    service.inject({ method: 'GET', path: '/api/user/settings', hold: true, times: 1 });
    let settled = false;
    const pending = apiClient.get<any>('/api/user/settings').then((v) => ((settled = true), v));
    await vi.waitFor(() => expect(service.heldCount).toBe(1));
    expect(settled).toBe(false);
    service.release();
    expect((await pending).navList).toHaveLength(3);
  });

  it('allows credentialed cross-origin calls and can be steered from another process', async () => {
    const pre = await fetch(`${service.url}/api/user/profile`, {
      method: 'OPTIONS',
      headers: {
        Origin: 'app://localhost',
        'Access-Control-Request-Method': 'GET',
        'Access-Control-Request-Headers': 'authorization',
      },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers.get('access-control-allow-origin')).toBe('app://localhost');
    expect(pre.headers.get('access-control-allow-credentials')).toBe('true');
    expect(pre.headers.get('access-control-allow-headers')).toBe('authorization');

    const control = new ServiceControl(service.url);
    await control.inject({ path: '/api/connected', status: 401, times: 1 });
    expect(errorStatus(await apiClient.get('/api/connected').catch((e) => e))).toBe(401);
    expect((await control.log()).map((r) => r.path)).toEqual(['/api/connected']);
    await control.reset();
    expect(service.log).toEqual([]);
  });

  it('answers 404 for unknown databases and paths, 400 without a workspace', async () => {
    expect(
      errorStatus(
        await apiClient
          .get('/api/connected/notion/nope', { params: { workspaceId: WORKSPACE_ID } })
          .catch((e) => e),
      ),
    ).toBe(404);
    expect(errorStatus(await apiClient.get(`/api/connected/notion/${TASKS_DB}`).catch((e) => e))).toBe(400);
    expect(errorStatus(await apiClient.get('/api/nothing').catch((e) => e))).toBe(404);
    const info = await apiClient.get<any>(`/api/connected/notion/${ALL_TYPES_DB}`, {
      params: { workspaceId: WORKSPACE_ID },
    });
    expect(Object.values(info.properties).map((p: any) => p.type)).toContain('unique_id');
    expect(typeof info.request_id).toBe('string');
  });
});

describe("the stand-in's Notion ids", () => {
  it('answers a database asked for by its id with or without dashes, and names it dashed as Notion does', async () => {
    const dashed = `${TASKS_DB.slice(0, 8)}-${TASKS_DB.slice(8, 12)}-${TASKS_DB.slice(12, 16)}-${TASKS_DB.slice(16, 20)}-${TASKS_DB.slice(20)}`;
    expect(TASKS_DB).toMatch(/^[0-9a-f]{32}$/);
    const search = await apiClient.get<any>('/api/connected/notion', {
      params: { workspaceId: WORKSPACE_ID },
    });
    expect(search.results.map((d: any) => d.id)).toContain(dashed);
    for (const id of [TASKS_DB, dashed]) {
      const info = await apiClient.get<any>(`/api/connected/notion/${id}`, {
        params: { workspaceId: WORKSPACE_ID },
      });
      expect(info.id).toBe(dashed);
      expect((await items(id)).results.length).toBeGreaterThan(0);
    }
    const created = await apiClient.post<any>(`/api/connected/notion/${TASKS_DB}/item`, {
      data: { properties: {} },
      params: { workspaceId: WORKSPACE_ID },
    });
    expect(created.parent.database_id).toBe(dashed);
  });
});

describe('stand-in service options', () => {
  it('takes extra endpoints and a changed dataset that survives a reset', async () => {
    const extra = await startService({
      routes: [
        ['GET', /^\/api\/echo\/([^/]+)$/, (c) => ({ echoed: c.params[0], ws: c.query.workspaceId ?? null })],
      ],
      dataset: (d) => {
        d.profile.name = 'Grace';
      },
    });
    try {
      setApiConfig({ baseURL: extra.url, headers: { Authorization: `Bearer ${TEST_TOKEN}` } });
      expect(await apiClient.get('/api/echo/a%20b', { params: { workspaceId: 'w' } })).toEqual({
        echoed: 'a b',
        ws: 'w',
      });
      extra.reset();
      expect(await apiClient.get<any>('/api/user/profile')).toMatchObject({ name: 'Grace' });
    } finally {
      await extra.close();
    }
  });
});
