// Minimal stand-in until the full module lands.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { registerReset } from '../foundation/signOut';
import { persistOptions } from '../foundation/storage';
import { registerStore } from '../foundation/testing';
import '../notion/notionStore';

export interface ConnectedBlockStoreState {
  lastViewBlockId?: string;
  blockIdList: string[];
  blockMap: Record<string, any>;
  reset: () => void;
}

export const connectedBlockStore = registerStore(
  create<ConnectedBlockStoreState>()(
    persist(
      (set) => ({
        blockIdList: [],
        blockMap: {},
        reset: () => set({ blockIdList: [], blockMap: {}, lastViewBlockId: undefined }),
      }),
      persistOptions<ConnectedBlockStoreState, Omit<ConnectedBlockStoreState, 'reset'>>('connected-block', (s) => ({
        lastViewBlockId: s.lastViewBlockId,
        blockIdList: s.blockIdList,
        blockMap: s.blockMap,
      })),
    ),
  ),
);

registerReset(() => connectedBlockStore.getState().reset());
