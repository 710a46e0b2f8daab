import { useSyncExternalStore } from 'react';

// Whether the list page's hidden copies of the UI library's components have built every kind's
// styles under the theme in force. Other drawings ahead that use these components wait for it:
// drawn before, one would build the library's styles in its own turn.
let allBuilt = false;
const listeners = new Set<() => void>();
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

/** Set by the hidden copies as they finish building, or are taken down or built anew. */
export function setStylesBuilt(built: boolean): void {
  if (built === allBuilt) return;
  allBuilt = built;
  for (const listener of listeners) listener();
}

/** Whether the hidden copies have built every kind's styles under the theme in force. */
export function useStylesBuilt(): boolean {
  return useSyncExternalStore(subscribe, () => allBuilt);
}
