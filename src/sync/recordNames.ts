/**
 * The records of the action queue, the overlays that show its changes and the changes kept for
 * a signed-out account, which are saved together.
 */
export const queueRecords = {
  localBlocks: 'local-connected-block',
  localPages: 'local-notion-page',
  unsentChanges: 'unsent-changes',
  actions: 'actions',
} as const;
