// The page-wide activities that run as long as the page, signed in or not. The root mounts this
// once; nothing else starts them.
import { useEffect } from 'react';
import { signOutGuard, useSignOutWatcher } from '../account/signOutWatch';
import { setSignOutGuard } from '../foundation/signOut';
import { useOnlineWatcher } from '../foundation/stores/networkStore';
import { useFirstPaint } from './firstPaint';
import { loadSignedInPage, withModule } from './screens';

const FULL_REFRESH_MS = 600_000;

/**
 * The synchronisation loop and the listeners of what it reports, from mount on or once the
 * signed-in stores have loaded (a page that starts signed out has nothing to send before), and
 * the full refresh every 10 minutes from mount. Unmounting stops the listeners and the refresh.
 */
export function useBackgroundSync(): void {
  useEffect(() => {
    let active = true;
    let stop: (() => void) | undefined;
    const start = (stores: Awaited<ReturnType<typeof loadSignedInPage>>) => {
      if (!active) return;
      void stores.backgroundSync.sync();
      stop = stores.listenToSyncEvents();
    };
    const loaded = loadSignedInPage.loaded();
    if (loaded) start(loaded);
    else void loadSignedInPage.whenLoaded().then(start);
    const timer = setInterval(
      () => withModule(loadSignedInPage, (stores) => void stores.backgroundSync.intervalBackgroundSync()),
      FULL_REFRESH_MS,
    );
    return () => {
      active = false;
      stop?.();
      clearInterval(timer);
    };
  }, []);
}

/**
 * Installs the sign-out guard, then starts, in this order: the first paint, the online watcher,
 * the synchronisation loop with its refresh timer and the event-bus listeners, and the sign-out
 * watcher.
 */
export function usePageEffects(): void {
  useEffect(() => {
    setSignOutGuard(signOutGuard);
  }, []);
  useFirstPaint();
  useOnlineWatcher();
  useBackgroundSync();
  useSignOutWatcher();
}
