// The in-page event bus and the events the page sends over it.

interface PageEvents {
  fetchConnectedBlockListSuccess: { blockList: unknown[] };
  fetchNotionPageListSuccess: { pageList: unknown[]; blockId: string };
  updateNotionPageSuccess: { page: unknown };
  notionPageLocalIdSwitchToRemoteId: { localId: string; remoteId: string };
  actionRequestError: { action: unknown; error: unknown };
}

// Each listener names its own payload type.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Listener = (payload: any) => void;

export class EventBus<M extends object = Record<string, unknown>> {
  readonly listenerMapping = new Map<string, Listener[]>();

  on<K extends keyof M & string>(event: K, listener: (payload: M[K]) => void): () => void;
  on(event: unknown, listener: Listener): () => void;
  on(event: unknown, listener: Listener): () => void {
    const key = String(event);
    this.listenerMapping.set(key, [...(this.listenerMapping.get(key) ?? []), listener]);
    return () => this.off(key, listener);
  }

  off<K extends keyof M & string>(event: K, listener: (payload: M[K]) => void): void;
  off(event: unknown, listener: Listener): void;
  off(event: unknown, listener: Listener): void {
    const key = String(event);
    const list = this.listenerMapping.get(key);
    if (!list) return;
    this.listenerMapping.set(
      key,
      list.filter((l) => l !== listener),
    );
  }

  trigger<K extends keyof M & string>(event: K, payload: M[K]): void;
  trigger(event: unknown, payload?: unknown): void;
  trigger(event: unknown, payload?: unknown): void {
    const list = this.listenerMapping.get(String(event));
    if (!list) return;
    for (const listener of [...list]) listener(payload);
  }
}

export const eventBus = new EventBus<PageEvents>();
