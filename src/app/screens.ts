// The screens' code, loaded when a screen is first shown. A page that opens on a list starts
// loading that screen's code with the entry instead of once the frame has been drawn.

export const loadHomePage = () => import('../settings/HomePage');
export const loadConnectedPage = () => import('../listPage/ConnectedPage');
export const loadSettingsPage = () => import('../settings/SettingsPage');

/** Where a list's screen is, before its id. */
export const LIST_ROUTE = '/connected/';

/** Whether the page opens on a list: `hash` names one, or the page starts at its last list. */
export function opensOnList(hash: string, lastList?: string): boolean {
  const path = hash.replace(/^#/, '') || '/';
  return path.startsWith(LIST_ROUTE) || (path === '/' && !!lastList);
}

/** Starts loading a list's screen when the page opens on one. */
export function preloadStartScreen(hash: string, lastList?: string): void {
  // A failure shows when the screen itself loads.
  if (opensOnList(hash, lastList)) loadConnectedPage().catch(() => {});
}
