import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router-dom';
import { accountInfoStore } from '../account/accountInfoStore';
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
import { askWindowThemeEarly } from './firstPaint';
import { appRouter } from './routes';
import { loadSignedInPageRead, preloadStartScreen } from './screens';

/** Reports a failed write of a persisted store; the store keeps its state in memory. */
export function reportStorageError(error: unknown, key: string): void {
  reportError(error, { storageKey: key });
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
      // The frame opens the last list at once (asking again for a screen already asked for fetches nothing).
      preloadStartScreen(window.location.hash, page.connectedBlockStore.getState().lastViewBlockId);
    }
  }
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
