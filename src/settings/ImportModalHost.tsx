// The host of the import and create-group modal. The modal and its dialogs load and mount when
// it is first opened (the first screen needs neither) and then stay, so it closes animated.
import { lazy, Suspense, useState } from 'react';
import { appStateStore } from '../foundation/appStateStore';

const ImportModal = lazy(() => import('./ImportModal').then((m) => ({ default: m.ImportModal })));

export function ImportModalHost() {
  const opened = appStateStore((s) => s.importDatabasesOpened);
  const [used, setUsed] = useState(false);
  if (opened && !used) setUsed(true);
  return used ? (
    <Suspense fallback={null}>
      <ImportModal />
    </Suspense>
  ) : null;
}
