import { apiClient } from '../foundation/api';
import type { NotionDatabase, NotionUser, PagedAnswer } from './types';

/** The last database search of a workspace. */
export function searchWorkspaceDatabases(workspaceId: string): Promise<{ results: NotionDatabase[] }> {
  return apiClient.get('/api/connected/notion', { params: { workspaceId } });
}

/** One page of a workspace's users; without a cursor no `startCursor` is sent. */
export function fetchWorkspaceUsers(
  workspaceId: string,
  startCursor?: string | null,
): Promise<PagedAnswer<NotionUser>> {
  const params: Record<string, string> = { workspaceId };
  if (startCursor) params.startCursor = startCursor;
  return apiClient.get('/api/connected/notion/user', { params });
}

export const databaseInfoApi = {
  fetchDatabaseInfo(databaseId: string, workspaceId: string): Promise<NotionDatabase> {
    return apiClient.get(`/api/connected/notion/${encodeURIComponent(databaseId)}`, {
      params: { workspaceId },
    });
  },
};
