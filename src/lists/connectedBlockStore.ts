import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { sameIds } from '../foundation/lastList';
import { registerAccountStore } from '../foundation/signOut';
import { persistOptions } from '../foundation/storage';
import { registerStore } from '../foundation/testing';
import { hasOwn } from '../notion/recordFields';
import { jsonEqual } from '../notion/jsonEqual';
import { notionStore } from '../notion/notionStore';
import { localFirstBlockApi } from '../sync/localFirstApi';
import type { ConnectedBlock } from './types';

interface ConnectedBlockData {
  blockIdList: string[];
  blockMap: Record<string, ConnectedBlock>;
  lastViewBlockId?: string;
}

interface ConnectedBlockState extends ConnectedBlockData {
  setLastViewBLockId(blockId: string | undefined): void;
  setBlockList(blocks: ConnectedBlock[]): void;
  fetchBlockList(): Promise<void>;
  connectBlocks(blocks: ConnectedBlock[]): Promise<void>;
  updateBlock(blockId: string, patch: Partial<ConnectedBlock>): Promise<void>;
  disconnectBlock(blockId: string): Promise<void>;
  reset(): void;
}

export const connectedBlockStore = registerStore(
  create<ConnectedBlockState>()(
    persist(
      (set, get) => ({
        blockIdList: [],
        blockMap: {},
        lastViewBlockId: undefined,

        setLastViewBLockId(blockId) {
          set({ lastViewBlockId: blockId });
        },

        setBlockList(blocks) {
          const { blockIdList: storedIds, blockMap: storedMap } = get();
          const given = blocks.filter(
            (block): block is ConnectedBlock => !!block && typeof block.blockId === 'string',
          );
          const ids = [...new Set(given.map((block) => block.blockId))];
          const map: Record<string, ConnectedBlock> = {};
          for (const block of given) map[block.blockId] = block;
          let changed = Object.keys(storedMap).length !== ids.length;
          for (const id of ids) {
            const stored = hasOwn(storedMap, id) ? storedMap[id] : undefined;
            if (stored !== undefined && (stored === map[id] || jsonEqual(stored, map[id]))) map[id] = stored;
            else changed = true;
          }
          const keepIds = sameIds(storedIds, ids);
          if (keepIds && !changed) return;
          set({ blockIdList: keepIds ? storedIds : ids, blockMap: changed ? map : storedMap });
        },

        async fetchBlockList() {
          const blocks = await localFirstBlockApi.fetchConnectedBlockList<ConnectedBlock>();
          get().setBlockList(blocks);
        },

        async connectBlocks(blocks) {
          // A database is connected once: skip those already connected and repeats in the batch.
          const known = new Set(get().blockIdList);
          const fresh: ConnectedBlock[] = [];
          for (const block of blocks) {
            if (!block || known.has(block.blockId)) continue;
            known.add(block.blockId);
            fresh.push(block);
          }
          if (fresh.length === 0) return;
          const created = await localFirstBlockApi.createConnectedBlocks(fresh);
          set((state) => ({
            blockMap: {
              ...state.blockMap,
              ...Object.fromEntries(created.map((block) => [block.blockId, block])),
            },
            blockIdList: [...new Set([...state.blockIdList, ...created.map((block) => block.blockId)])],
          }));
        },

        async updateBlock(blockId, patch) {
          const shown = await localFirstBlockApi.updateConnectedBlock<ConnectedBlock>(blockId, patch);
          if (!shown) return;
          set((state) => ({ blockMap: { ...state.blockMap, [shown.blockId]: shown } }));
        },

        async disconnectBlock(blockId) {
          await localFirstBlockApi.removeConnectedBlock(blockId);
          const { blockMap, blockIdList, lastViewBlockId } = get();
          const remaining = blockIdList.filter((id) => id !== blockId);
          const map = { ...blockMap };
          delete map[blockId];
          set({
            blockMap: map,
            blockIdList: remaining,
            lastViewBlockId: remaining.length === 0 ? undefined : lastViewBlockId,
          });
          console.log('disconnectBlock', remaining);
          notionStore.getState().cleanDataForBlockId(blockId);
        },

        reset() {
          set({ blockIdList: [], blockMap: {}, lastViewBlockId: undefined });
        },
      }),
      persistOptions<ConnectedBlockState, ConnectedBlockData>('connected-block', (state) => ({
        lastViewBlockId: state.lastViewBlockId,
        blockIdList: state.blockIdList,
        blockMap: state.blockMap,
      })),
    ),
  ),
);

registerAccountStore(connectedBlockStore);
