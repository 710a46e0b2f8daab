import { apiClient } from '../foundation/api';
import { noteAppended, settle } from '../foundation/lastList';
import type { SyncBlock, SyncPage } from './types';

const seg = (id: string) => encodeURIComponent(id);

/** Query parameters without the absent ones. */
function query(params: Record<string, string | null | undefined>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(params))
    if (value !== undefined && value !== null) out[key] = value;
  return out;
}

/** People values go as the ids of the people alone. */
function reducePeople(properties: Record<string, unknown> | undefined): Record<string, unknown> | undefined {
  if (!properties) return properties;
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(properties)) {
    const v = value as { type?: unknown; people?: unknown } | null;
    if (v && typeof v === 'object' && v.type === 'people' && Array.isArray(v.people)) {
      out[key] = { ...v, people: v.people.map((p: { id?: unknown }) => ({ id: p?.id })) };
    } else {
      out[key] = value;
    }
  }
  return out;
}

interface ItemPage<P> {
  results?: P[];
  next_cursor?: string | null;
  has_more?: boolean;
}

export const blockRestApi = {
  fetchConnectedBlockList: <B extends SyncBlock = SyncBlock>() => apiClient.get<B[]>('/api/connected'),

  createConnectedBlocks: <B extends SyncBlock>(blocks: B[]) =>
    apiClient.post<B[]>('/api/connected', {
      data: { blocks: blocks.map(({ _id, ...rest }) => rest) },
    }),

  updateConnectedBlock: <B extends SyncBlock = SyncBlock>(blockId: string, data: Partial<B>) =>
    apiClient.patch<B>(`/api/connected/${seg(blockId)}`, { data }),

  removeConnectedBlock: (blockId: string) => apiClient.delete<unknown>(`/api/connected/${seg(blockId)}`),
};

const itemPath = (databaseId: string) => `/api/connected/notion/${seg(databaseId)}/item`;

export const pageRestApi = {
  /**
   * With `onProgress`, the next page is asked for before the items so far are handed on, so
   * that the service works on it meanwhile; `beforeNext`, given, runs first and may throw to
   * stop there, before anything more is sent. The lists handed on, and the list answered after
   * them, are settled (`foundation/lastList.ts`): each is noted as going on from the one before,
   * and no one may change them.
   */
  async fetchDatabaseItemList<P extends SyncPage = SyncPage>(
    databaseId: string,
    workspaceId: string,
    onProgress?: (items: P[]) => void,
    beforeNext?: () => void,
  ): Promise<P[]> {
    const page = (cursor?: string) =>
      apiClient.get<ItemPage<P>>(itemPath(databaseId), {
        params: query({ workspaceId, startCursor: cursor }),
      });
    const items: P[] = [];
    // The list last handed on: each one handed on goes on from it.
    let handed: P[] | undefined;
    let next = page();
    for (;;) {
      const answer = await next;
      const results = answer?.results ?? [];
      items.push(...results);
      // Without a cursor the next request would start over; that would never end.
      if (answer?.has_more !== true || !answer.next_cursor) {
        // The whole list, the last one handed on followed by the last answer's items.
        if (handed) noteAppended(handed, items, results);
        return items;
      }
      beforeNext?.();
      next = page(answer.next_cursor);
      if (!onProgress) continue;
      try {
        // The items so far, while more follow: the last page's are the answer itself.
        const copy = items.slice();
        if (handed) noteAppended(handed, copy, results);
        else settle(copy);
        handed = copy;
        onProgress(copy);
      } catch (error) {
        // The page asked for is not waited for.
        next.catch(() => undefined);
        throw error;
      }
    }
  },

  createDatabaseItem: <P extends SyncPage>(databaseId: string, workspaceId: string, page: Partial<P>) => {
    const { id: _id, ...rest } = page;
    return apiClient.post<P>(itemPath(databaseId), {
      params: query({ workspaceId }),
      data: { ...rest, ...(rest.properties ? { properties: reducePeople(rest.properties) } : {}) },
    });
  },

  updateDatabaseItem: <P extends SyncPage = SyncPage>(
    databaseId: string,
    workspaceId: string,
    pageId: string,
    data: Record<string, unknown>,
  ) =>
    apiClient.patch<P>(`${itemPath(databaseId)}/${seg(pageId)}`, {
      params: query({ workspaceId }),
      data: {
        ...data,
        properties: reducePeople(data.properties as Record<string, unknown> | undefined) ?? {},
      },
    }),

  removeDatabaseItem: (databaseId: string, workspaceId: string, pageId: string) =>
    pageRestApi.updateDatabaseItem(databaseId, workspaceId, pageId, { in_trash: true }),
};
