// Minimal stand-in until the full module lands.
import { create } from 'zustand';
import { localFirstBlockApi } from '../sync/localFirstApi';

interface ConnectedBlockStandIn {
  blockIdList: string[];
  blockMap: Record<string, any>;
  setBlockList: (blocks: any[]) => void;
  fetchBlockList: () => Promise<void>;
}

export const connectedBlockStore = create<ConnectedBlockStandIn>()((set, get) => ({
  blockIdList: [],
  blockMap: {},
  setBlockList: (blocks) => set({ blockIdList: blocks.map((b) => b.blockId), blockMap: Object.fromEntries(blocks.map((b) => [b.blockId, b])) }),
  fetchBlockList: async () => get().setBlockList(await localFirstBlockApi.fetchConnectedBlockList()),
}));
