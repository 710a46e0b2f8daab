// Store registry for tests: every store joins it, so a test can put all of them back.

export interface ResettableStore {
  getInitialState?: () => unknown;
  getState: () => unknown;
  // Every store's own state type.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  setState: (state: any, replace?: boolean) => void;
}

const stores: Array<{ store: ResettableStore; initial: unknown }> = [];

/** Joins a store to the registry; its state at this moment is what a reset restores. */
export function registerStore<T extends ResettableStore>(store: T): T {
  const initial = store.getInitialState ? store.getInitialState() : store.getState();
  stores.push({ store, initial });
  return store;
}

/** Every store joined so far, in the order they joined. */
export function registeredStores(): ResettableStore[] {
  return stores.map(({ store }) => store);
}

function clearLocalStorage(): void {
  if (typeof localStorage !== 'undefined') localStorage.clear();
}

/**
 * Puts every registered store back to its initial state and clears local storage.
 * Persisted stores write their record on a reset; awaiting this lets those writes land first.
 */
export async function resetAllStores(): Promise<void> {
  clearLocalStorage();
  for (const { store, initial } of stores) store.setState(initial, true);
  // The writes wait on a few promise turns only, so this also works under fake timers.
  for (let i = 0; i < 10; i++) await Promise.resolve();
  clearLocalStorage();
}
