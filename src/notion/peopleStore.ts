import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { registerAccountStore } from '../foundation/signOut';
import { persistOptions, refetchableRecords } from '../foundation/storage';
import { registerStore } from '../foundation/testing';
import { fetchWorkspaceUsers } from './api';
// Sign-out resets the Notion data before the users: load that store first.
import './notionStore';
import type { NotionUser } from './types';

interface PeopleData {
  userListMap: Record<string, string[]>;
  userMap: Record<string, NotionUser>;
}

interface PeopleState extends PeopleData {
  reset(): void;
  syncUsers(workspaceId: string): Promise<void>;
}

export const peopleStore = registerStore(
  create<PeopleState>()(
    persist(
      (set, get) => ({
        userListMap: {},
        userMap: {},

        reset() {
          set({ userListMap: {}, userMap: {} });
        },

        async syncUsers(workspaceId) {
          const fetchedIds: string[] = [];
          let cursor: string | undefined;
          for (;;) {
            const remembered = get().userListMap[workspaceId] ?? [];
            const answer = await fetchWorkspaceUsers(workspaceId, cursor);
            const users = (Array.isArray(answer?.results) ? answer.results : []).filter(
              (user): user is NotionUser => !!user && typeof user.id === 'string',
            );
            fetchedIds.push(...users.map((user) => user.id));
            cursor = answer?.next_cursor ?? undefined;
            set((state) => ({
              userListMap: {
                ...state.userListMap,
                [workspaceId]: [...new Set([...fetchedIds, ...remembered])],
              },
              userMap: { ...state.userMap, ...Object.fromEntries(users.map((user) => [user.id, user])) },
            }));
            // A "more" answer without a cursor would fetch the first page again forever.
            if (answer?.has_more !== true || !cursor) break;
          }
        },
      }),
      persistOptions<PeopleState, PeopleData>(refetchableRecords.people, (state) => ({
        userListMap: state.userListMap,
        userMap: state.userMap,
      })),
    ),
  ),
);

registerAccountStore(peopleStore);
