export { localBlockStore } from './localBlockStore';
export type { LocalBlockFields, LocalBlockState } from './localBlockStore';
export { localPageStore, recentRemoteIds, rememberRemoteId, resolvePageId } from './localPageStore';
export type { LocalPageFields, LocalPageState } from './localPageStore';
