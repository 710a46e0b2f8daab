import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { message } from 'antd';
import { RouterProvider } from 'react-router-dom';
import { accountInfoStore } from '../account/accountInfoStore';
import { applyToken, TOKEN_KEY } from '../account/signIn';
import { connectedBlockStore } from '../lists/connectedBlockStore';
import {
  deferredStorage,
  hydrationSettled,
  openRecordStorage,
  readRecordVault,
  setStorageReporter,
  type OpenedVault,
} from '../foundation/storage';
import { onUnsavedChanges } from '../sync/persist';
import { themeStore } from '../foundation/stores/themeStore';
import { reportError } from './errorCapture';
import { askWindowThemeEarly } from './firstPaint';
import { appRouter } from './routes';
import { loadSignedInFrame, preloadStartScreen } from './screens';

/** Reports a failed write of a persisted store; the store keeps its state in memory. */
export function reportStorageError(error: unknown, key: string): void {
  reportError(error, { storageKey: key });
}

/** Hands the stores their storage (once the records database is read), configures the client, renders. */
export async function boot(records: Promise<OpenedVault | null> = readRecordVault()): Promise<ReactRoot> {
  performance.mark('boot: entry evaluated');
  setStorageReporter(reportStorageError);
  onUnsavedChanges(() => {
    void message.warning({
      key: 'unsaved-changes',
      content:
        'Your latest changes could not be saved on this device: its storage is full. Changes to existing items are sent while Tovemark stays open; new items and lists wait until there is room to save them.',
      duration: 8,
    });
  });
  deferredStorage.resolve(
    await openRecordStorage(window.localStorage, [TOKEN_KEY], reportStorageError, records),
  );
  performance.mark('boot: records read');
  await hydrationSettled(themeStore.persist.getOptions().name!);
  askWindowThemeEarly();
  const token = window.localStorage.getItem(TOKEN_KEY);
  applyToken(token);
  // Without a stored token there is nobody to ask the service about: the sign-in page shows at
  // once, before any request.
  if (token === null) accountInfoStore.setState({ signInStatus: 'signedOut' });
  else {
    // The frame opens the last list at once (asking again for a screen already asked for fetches nothing).
    preloadStartScreen(window.location.hash, connectedBlockStore.getState().lastViewBlockId);
    // The first frame shown to a signed-in user has its side bar.
    await loadSignedInFrame().catch(() => undefined);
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
