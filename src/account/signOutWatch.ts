// What sign-out does beyond the store resets: ask first, go back to the start of the history,
// and drop the token once the user is signed out.
import { useEffect } from 'react';
import { pageModal } from '../foundation/pageHandles';
import { accountInfoStore } from './accountInfoStore';
import { applyToken, TOKEN_KEY } from './signIn';

/** The guard in front of sign-out: asks when `confirm` is set; false vetoes the sign-out. */
export async function signOutGuard(confirm: boolean): Promise<boolean> {
  if (confirm) {
    const ok = await new Promise<boolean>((resolve) => {
      pageModal().confirm({
        title: 'Sign out',
        content: 'All your local cache will clean after sign out, please confirm.',
        onOk: () => resolve(true),
        onCancel: () => resolve(false),
      });
    });
    if (!ok) return false;
  }
  backToFirstEntry();
  return true;
}

/**
 * Goes back to the page's first history entry. The router numbers its entries; going back by
 * that number never leaves the page, also when the current entry is not the newest one.
 */
function backToFirstEntry(): void {
  const index = (window.history.state as { idx?: unknown } | null)?.idx;
  const steps = typeof index === 'number' ? index : window.history.length - 1;
  if (steps > 0) window.history.go(-steps);
}

/** Once signed out, the token is removed and no request carries it any more. */
export function useSignOutWatcher(): void {
  useEffect(
    () =>
      accountInfoStore.subscribe((state) => {
        if (state.signInStatus !== 'signedOut') return;
        localStorage.removeItem(TOKEN_KEY);
        applyToken(null);
      }),
    [],
  );
}
