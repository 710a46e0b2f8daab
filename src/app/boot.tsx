import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router-dom';
import { accountInfoStore } from '../account/accountInfoStore';
import { holdRequestsUntil } from '../foundation/api';
import { applyToken } from '../account/signIn';
import {
  deferredStorage,
  hydrationSettled,
  openRecordStorage,
  readRecordVault,
  setStorageReporter,
  type OpenedVault,
} from '../foundation/storage';
import { themeStore } from '../foundation/stores/themeStore';
import { TOKEN_KEY } from '../foundation/token';
import { reportError } from './errorCapture';
import { askWindowThemeEarly, earlyThemeSettled, shownAsked } from './firstPaint';
import { appRouter } from './routes';
import { LIST_ROUTE, loadConnectedPage, loadSignedInPageRead, opensOnList } from './screens';

/** Reports a failed write of a persisted store; the store keeps its state in memory. */
export function reportStorageError(error: unknown, key: string): void {
  reportError(error, { storageKey: key });
}

/**
 * A page that opens on a list draws it in its first render, with the frame: the list's code (asked
 * for with the entry) is awaited, and the last list, which the root layout opens at mount, is
 * opened before the render instead, replacing the history entry as the root layout would.
 */
async function openStartList(last: string | undefined): Promise<void> {
  if (!opensOnList(window.location.hash, last)) return;
  // Without its code the list is drawn once the code comes, as on any later visit.
  await loadConnectedPage().catch(() => undefined);
  const to = `${LIST_ROUTE}${last}`;
  if (last && appRouter.state.location.pathname !== to) await appRouter.navigate(to, { replace: true });
  performance.mark('boot: start list opened');
}

/** Hands the stores their storage (once the records database is read), configures the client, renders. */
export async function boot(records: Promise<OpenedVault | null> = readRecordVault()): Promise<ReactRoot> {
  performance.mark('boot: entry evaluated');
  setStorageReporter(reportStorageError);
  deferredStorage.resolve(
    await openRecordStorage(window.localStorage, [TOKEN_KEY], reportStorageError, records),
  );
  performance.mark('boot: records read');
  await hydrationSettled(themeStore.persist.getOptions().name!);
  askWindowThemeEarly();
  const token = window.localStorage.getItem(TOKEN_KEY);
  applyToken(token);
  // Without a stored token there is nobody to ask the service about: the sign-in page shows at
  // once, before any request, and the signed-in page's code loads on sign-in.
  if (token === null) accountInfoStore.setState({ signInStatus: 'signedOut' });
  else {
    // Loading since the entry began: the first frame shown to a signed-in user has its side bar
    // and shows the stores' records.
    const page = await loadSignedInPageRead().catch(() => undefined);
    if (page) {
      performance.mark('boot: signed-in stores read');
      await openStartList(page.connectedBlockStore.getState().lastViewBlockId);
    }
  }
  await earlyThemeSettled();
  // The first screen's requests go once the window is shown: their answers, and the drawing and
  // storing of what they bring, come after its first frame instead of delaying the reveal.
  holdRequestsUntil(shownAsked);
  performance.mark('boot: render');
  const root = createRoot(document.getElementById('root')!);
  // Drawn at once and its effects run with it: the reveal's waits and the first requests begin
  // before the web view lays the first screen out, not after.
  flushSync(() =>
    root.render(
      <StrictMode>
        <RouterProvider router={appRouter} />
      </StrictMode>,
    ),
  );
  return root;
}
