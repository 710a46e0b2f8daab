// The databases whose items are coming in answer page by answer page, for the views that
// draw them: they may draw a growing list less often while it streams.

const streaming = new Map<string, number>();
const watchers = new Set<(databaseId: string) => void>();

/** Whether a fetch of the database's items is under way and has more pages to come. */
export function itemsStreaming(databaseId: string): boolean {
  return (streaming.get(databaseId) ?? 0) > 0;
}

/** Calls `watch` with the database each time a stream of its items starts or ends. */
export function watchItemStreams(watch: (databaseId: string) => void): () => void {
  watchers.add(watch);
  return () => void watchers.delete(watch);
}

function tell(databaseId: string): void {
  for (const watch of [...watchers]) watch(databaseId);
}

/** Runs `fetch` with the database's items counted as streaming until it settles. */
export async function streamItems<T>(databaseId: string, fetch: () => Promise<T>): Promise<T> {
  streaming.set(databaseId, (streaming.get(databaseId) ?? 0) + 1);
  tell(databaseId);
  try {
    return await fetch();
  } finally {
    const left = (streaming.get(databaseId) ?? 1) - 1;
    if (left > 0) streaming.set(databaseId, left);
    else streaming.delete(databaseId);
    tell(databaseId);
  }
}
