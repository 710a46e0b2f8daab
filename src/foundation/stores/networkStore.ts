import { useEffect } from 'react';
import { create } from 'zustand';
import { registerStore } from '../testing';

interface NetworkState {
  online: boolean;
  set: (fields: Partial<Pick<NetworkState, 'online'>>) => void;
}

export const networkStore = registerStore(
  create<NetworkState>()((set) => ({
    online: true,
    set: (fields) => set(fields),
  })),
);

const ONLINE_POLL_MS = 5_000;

/** Keeps `online` equal to the browser's flag: at mount, on "online"/"offline" and every 5 s. */
export function useOnlineWatcher(): void {
  useEffect(() => {
    const update = () => networkStore.getState().set({ online: navigator.onLine });
    update();
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    const timer = setInterval(update, ONLINE_POLL_MS);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
      clearInterval(timer);
    };
  }, []);
}
