import { StrictMode } from 'react';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { setApiConfig } from '../foundation/api';
import { SERVICE_BASE_URL } from '../foundation/config';
import { deferredStorage, localStorageAdapter, setStorageReporter } from '../foundation/storage';
import { message } from 'antd';
import { onUnsavedChanges } from '../sync/persist';
import { reportError } from './errorCapture';
import { Root } from './Root';

/** Reports a failed write of a persisted store; the store keeps its state in memory. */
export function reportStorageError(error: unknown, key: string): void {
  reportError(error, { storageKey: key });
}

export function boot(): ReactRoot {
  setStorageReporter(reportStorageError);
  onUnsavedChanges(() => {
    void message.warning({
      key: 'unsaved-changes',
      content: 'Your latest changes could not be saved on this device: its storage is full. They are sent while Tovemark stays open.',
      duration: 8,
    });
  });
  deferredStorage.resolve(localStorageAdapter(window.localStorage, reportStorageError));
  setApiConfig({
    baseURL: SERVICE_BASE_URL,
    headers: { Authorization: `Bearer ${window.localStorage.getItem('code')}` },
  });
  const root = createRoot(document.getElementById('root')!);
  root.render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
  return root;
}
