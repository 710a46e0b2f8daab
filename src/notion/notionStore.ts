// Minimal stand-in until the full module lands.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { registerReset } from '../foundation/signOut';
import { persistOptions } from '../foundation/storage';
import { registerStore } from '../foundation/testing';

export interface NotionStoreState {
  databaseInfoMap: Record<string, any>;
  reset: () => void;
}

export const notionStore = registerStore(
  create<NotionStoreState>()(
    persist(
      (set) => ({
        databaseInfoMap: {},
        reset: () => set({ databaseInfoMap: {} }),
      }),
      persistOptions<NotionStoreState, Pick<NotionStoreState, 'databaseInfoMap'>>('notion', (s) => ({
        databaseInfoMap: s.databaseInfoMap,
      })),
    ),
  ),
);

registerReset(() => notionStore.getState().reset());
