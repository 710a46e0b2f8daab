import { StrictMode } from 'react';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router-dom';
import { accountInfoStore } from '../account/accountInfoStore';
import { applyToken, TOKEN_KEY } from '../account/signIn';
import { deferredStorage, localStorageAdapter } from '../foundation/storage';
import { reportError } from './errorCapture';
import { appRouter } from './routes';

/** Reports a failed write of a persisted store; the store keeps its state in memory. */
export function reportStorageError(error: unknown, key: string): void {
  reportError(error, { storageKey: key });
}

export function boot(): ReactRoot {
  deferredStorage.resolve(localStorageAdapter(window.localStorage, reportStorageError));
  const token = window.localStorage.getItem(TOKEN_KEY);
  applyToken(token);
  // Without a stored token there is nobody to ask the service about: the sign-in page shows at
  // once, before any request.
  if (token === null) accountInfoStore.setState({ signInStatus: 'signedOut' });
  const root = createRoot(document.getElementById('root')!);
  root.render(
    <StrictMode>
      <RouterProvider router={appRouter} />
    </StrictMode>,
  );
  return root;
}
