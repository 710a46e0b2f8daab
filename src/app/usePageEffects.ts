// The page-wide activities that run as long as the page, signed in or not. The root mounts this
// once; nothing else starts them.
import { useEffect } from 'react';
import { signOutGuard, useSignOutWatcher } from '../account/signOutWatch';
import { setSignOutGuard } from '../foundation/signOut';
import { useOnlineWatcher } from '../foundation/stores/networkStore';
import { useBackgroundSync, useBlockListEvents, useNotionPageEvents } from './backgroundSync';
import { useFirstPaint } from './firstPaint';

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
  useBlockListEvents();
  useNotionPageEvents();
  useSignOutWatcher();
}
